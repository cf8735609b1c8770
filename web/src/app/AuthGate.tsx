// The session gate: connect, sign-in, registration or the signed-in window.
import type { ReactNode } from 'react';
import { ConnectScreen, SignInScreen, type AuthController } from '../auth';
import { WindowFrame } from '../components/WindowFrame';

export type GateSurface = 'connect' | 'signed-in' | 'register' | 'sign-in';

export function gateSurface(
  auth: Pick<AuthController, 'configuredBaseUrl' | 'authScreenStep' | 'isLoggedIn'>,
  pathname: string,
): GateSurface {
  if (
    auth.configuredBaseUrl === null ||
    auth.authScreenStep === 'connect' ||
    auth.authScreenStep === 'checking_session'
  ) {
    return 'connect';
  }
  if (auth.isLoggedIn) return 'signed-in';
  if (pathname === '/register') return 'register';
  return 'sign-in';
}

function AppErrorLine({ text }: { text: string }) {
  return text === '' ? null : (
    <div className="app-error" role="alert">
      {text}
    </div>
  );
}

export function AuthGate({
  auth,
  busy,
  pathname,
  appError,
  banner,
  registerForm,
  signedInWindow,
}: {
  auth: AuthController;
  busy: boolean;
  pathname: string;
  appError: string;
  banner: ReactNode;
  registerForm: () => ReactNode;
  signedInWindow: () => ReactNode;
}) {
  switch (gateSurface(auth, pathname)) {
    case 'connect':
      return (
        <WindowFrame signIn>
          <ConnectScreen auth={auth} busy={busy} />
          <AppErrorLine text={appError} />
        </WindowFrame>
      );
    case 'signed-in':
      return <WindowFrame signIn={false}>{signedInWindow()}</WindowFrame>;
    case 'register':
      return (
        <WindowFrame signIn>
          <section className="chat-panel" aria-label="Register workspace">
            {/* Registration reads the frame; no signed-in record exists here. */}
            {registerForm()}
          </section>
          {banner}
        </WindowFrame>
      );
    case 'sign-in':
      return (
        <WindowFrame signIn>
          <SignInScreen auth={auth} busy={busy} />
          <AppErrorLine text={appError} />
        </WindowFrame>
      );
  }
}
