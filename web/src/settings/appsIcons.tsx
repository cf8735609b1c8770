// Line icons of the Apps tab's card buttons, drawn in the text colour.
import type { ReactNode } from 'react';
import { LineIcon } from '../components/Icons';

function Icon({ size = 15, children }: { size?: number; children: ReactNode }) {
  return (
    <LineIcon size={size} strokeWidth={1.85}>
      {children}
    </LineIcon>
  );
}

export const RefreshIcon = () => (
  <Icon>
    <path d="M20 11a8 8 0 0 0-14.3-4.9L4 8M4 4v4h4M4 13a8 8 0 0 0 14.3 4.9L20 16M20 20v-4h-4" />
  </Icon>
);

export const UnplugIcon = () => (
  <Icon>
    <path d="M3 21l4-4M17 7l4-4M9 11l-2 2a3.5 3.5 0 0 0 5 5l2-2M15 13l2-2a3.5 3.5 0 0 0-5-5l-2 2M8 3l1 3M3 8l3 1M16 21l-1-3M21 16l-3-1" />
  </Icon>
);

export const PencilIcon = () => (
  <Icon>
    <path d="M4 20h4L19 9l-4-4L4 16v4zM13.5 6.5l4 4" />
  </Icon>
);

export const BinIcon = () => (
  <Icon>
    <path d="M3 6h18M8 6V4h8v2M19 6l-1 14H6L5 6M10 11v6M14 11v6" />
  </Icon>
);
