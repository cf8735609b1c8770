import { useEffect, type ReactNode } from 'react';
import type { FormSession } from './authForms';
import type { AuthController } from './useAuthController';
import { useSignInForm, type SignInForm } from './useSignInForm';
import { Field } from '../components/Field';
import { BrandMark } from '../components/WindowFrame';
import './authScreens.css';

export interface ScreenProps {
  auth: AuthController;
  busy: boolean;
}

const URL_PLACEHOLDER = 'https://murtavine.example.com';
export const EMAIL_PLACEHOLDER = 'you@example.com';

export function BusyLabel({ label }: { label: string }) {
  return (
    <span className="button-loading-label">
      {label}
      <span className="typing-dots button-loading-dots" aria-hidden="true">
        <span />
        <span />
        <span />
      </span>
    </span>
  );
}

export function ErrorLine({ text }: { text: string }) {
  return text === '' ? null : <div className="login-error">{text}</div>;
}

export function ArrowLeftIcon() {
  return (
    <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true" focusable="false">
      <path
        d="M19 12H5M12 19l-7-7 7-7"
        fill="none"
        stroke="currentColor"
        strokeWidth="2"
        strokeLinecap="round"
      />
    </svg>
  );
}

// Marks the first paint of the connect screen for start-up measurements. A frame callback runs
// as its frame is made, not shown; the next one waits, in WebKit, until that frame is on screen
// (the first one of a window waits for the window's own first drawing), so the mark goes in a
// timeout queued from the second frame callback.
const CONNECT_PAINTED_MARK = 'connect-screen-painted';
function useMarkFirstPaint() {
  useEffect(() => {
    if (typeof performance === 'undefined' || typeof window.requestAnimationFrame !== 'function') return;
    if (performance.getEntriesByName(CONNECT_PAINTED_MARK).length > 0) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let frame = window.requestAnimationFrame(() => {
      frame = window.requestAnimationFrame(() => {
        timer = setTimeout(() => {
          if (performance.getEntriesByName(CONNECT_PAINTED_MARK).length === 0)
            performance.mark(CONNECT_PAINTED_MARK);
        }, 0);
      });
    });
    return () => {
      window.cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, []);
}

export function ConnectScreen({ auth, busy }: ScreenProps) {
  useMarkFirstPaint();
  const checking = auth.authScreenStep === 'checking_session';
  const urlField = (
    <Field
      className="auth-field"
      id="murtavine-url"
      label="Murtavine URL"
      type="url"
      value={auth.murtavineUrlInput}
      onChange={(e) => auth.setMurtavineUrlInput(e.target.value)}
      placeholder={URL_PLACEHOLDER}
      autoComplete="url"
      focusFirst
      disabled={checking || busy}
      readOnly={checking}
    />
  );
  return (
    <section className="auth-start" aria-label="Connect to Murtavine">
      <div className="auth-start-panel">
        <BrandMark className="auth-start-logo" />
        {checking ? (
          <>
            <div className="auth-start-heading">
              <p className="auth-start-address">{auth.murtavineUrlInput}</p>
              <h1>Checking your session</h1>
              <p>
                {auth.authReady
                  ? 'No saved session found. Sign-in opens next.'
                  : 'Connecting to server and checking for saved session.'}
              </p>
            </div>
            <div className="auth-start-form">
              {urlField}
              <ErrorLine text={auth.murtavineUrlError} />
              <button type="button" className="auth-submit" disabled>
                <BusyLabel label="Checking session" />
              </button>
            </div>
          </>
        ) : (
          <>
            <div className="auth-start-heading">
              <h1>Enter your Murtavine URL</h1>
              <p>Your Admin will provide you with this.</p>
            </div>
            <form className="auth-start-form" onSubmit={(e) => void auth.submitMurtavineUrl(e)}>
              {urlField}
              <ErrorLine text={auth.murtavineUrlError} />
              <button type="submit" className="auth-submit" disabled={busy}>
                {busy ? <BusyLabel label="Connecting" /> : 'Continue'}
              </button>
            </form>
          </>
        )}
      </div>
    </section>
  );
}

export function LoginFields({ form, disabled }: { form: SignInForm; disabled: boolean }) {
  return (
    <>
      <Field
        className="auth-field"
        id="login-email"
        label="Email"
        type="email"
        value={form.fields.email}
        onChange={(e) => form.setEmail(e.target.value)}
        placeholder={EMAIL_PLACEHOLDER}
        autoComplete="email"
        focusFirst
        disabled={disabled}
      />
      <Field
        className="auth-field"
        id="login-password"
        label="Password"
        type="password"
        value={form.fields.password}
        onChange={(e) => form.setPassword(e.target.value)}
        placeholder="Enter your password"
        autoComplete="current-password"
        disabled={disabled}
      />
    </>
  );
}

/** The sign-in form of the sign-in screen and of the dialog; its second button opens registration. */
export function LoginForm({
  session,
  busy,
  waiting,
  registerClassName,
  children,
}: {
  session: FormSession;
  busy: boolean;
  waiting: boolean;
  registerClassName: string;
  children: ReactNode;
}) {
  const form = useSignInForm(session);
  return (
    <form className="auth-start-form" onSubmit={(e) => void form.submit(e)}>
      <LoginFields form={form} disabled={waiting} />
      <ErrorLine text={form.fields.error} />
      <button type="submit" className="auth-submit" disabled={waiting}>
        {waiting ? <BusyLabel label="Signing in" /> : 'Continue'}
      </button>
      <button
        type="button"
        className={registerClassName}
        disabled={busy || !session.configReady}
        onClick={form.openRegisterPage}
      >
        {children}
      </button>
    </form>
  );
}

export function SignInScreen({ auth, busy }: ScreenProps) {
  const waiting = busy || !auth.authReady;
  return (
    <section className="auth-start" aria-label="Sign in to Murtavine">
      <button
        type="button"
        className="auth-back"
        aria-label="Go back"
        disabled={busy}
        onClick={auth.editMurtavineUrl}
      >
        <ArrowLeftIcon />
      </button>
      <div className="auth-start-panel">
        <BrandMark className="auth-start-logo" />
        <div className="auth-start-heading">
          <p className="auth-start-address">{auth.configuredBaseUrl}</p>
          <h1>Sign in to Murtavine</h1>
        </div>
        <LoginForm
          session={auth.formSession}
          busy={busy}
          waiting={waiting}
          registerClassName="auth-secondary"
        >
          Sign up
        </LoginForm>
      </div>
    </section>
  );
}
