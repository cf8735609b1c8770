// The frame's own context for the pieces it draws. Apart from the routed
// screens' record, so that the first script carries no router.
import { createContext, useContext } from 'react';
import type { AuthController } from '../auth';

export interface FrameContextValue {
  auth: AuthController;
  busy: boolean;
  navigate: (path: string, options?: { replace?: boolean }) => void;
}

export const FrameContext = createContext<FrameContextValue | null>(null);

export function useFrame(): FrameContextValue {
  const value = useContext(FrameContext);
  if (!value) throw new Error('The frame context is missing.');
  return value;
}
