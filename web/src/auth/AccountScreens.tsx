// The sign-in dialog over the signed-in window and the registration page:
// neither is drawn at start-up, so they load with the screens that show them.
import { useEffect } from 'react';
import { ModalSurface } from '../components/Dialogs';
import { Field } from '../components/Field';
import { BrandMark } from '../components/WindowFrame';
import { ErrorLine, LoginForm, ArrowLeftIcon, EMAIL_PLACEHOLDER, type ScreenProps } from './AuthScreens';

const INVITE_PLACEHOLDER = 'ABCD1234';

export function LoginModal({ auth, busy }: ScreenProps) {
  if (!auth.showLoginModal) return null;
  return (
    // No key closes this dialog: only its close button and the backdrop do.
    <ModalSurface
      label="Log in"
      backdropClassName="modal-backdrop"
      className="login-modal"
      onBackdropClick={auth.closeLoginModal}
    >
      <div className="login-modal-header">
        <h2>Log in</h2>
        <button
          type="button"
          className="modal-close"
          aria-label="Close login modal"
          onClick={auth.closeLoginModal}
        >
          ×
        </button>
      </div>
      <LoginForm auth={auth} busy={busy} waiting={busy} registerClassName="auth-page-link modal-link">
        Register with an approved work email
      </LoginForm>
    </ModalSurface>
  );
}

export function RegisterPage({
  auth,
  busy,
  navigate,
}: ScreenProps & { navigate: (path: string, options?: { replace?: boolean }) => void }) {
  const signedIn = auth.authReady && auth.isLoggedIn;
  useEffect(() => {
    if (signedIn) navigate('/', { replace: true });
  }, [signedIn, navigate]);
  if (signedIn) return null;
  const disabled = !auth.authReady || busy;
  return (
    <div className="auth-page">
      <button
        type="button"
        className="auth-back"
        aria-label="Back to workspace"
        disabled={disabled}
        onClick={() => navigate('/')}
      >
        <ArrowLeftIcon />
      </button>
      <section className="auth-page-card" aria-label="Register">
        <div className="auth-page-text">
          <BrandMark className="auth-page-logo" />
          <p className="auth-page-caption">Account Access</p>
          <h1>Create your workspace account</h1>
          <p>Create your account with the invite code shared by your workspace admin.</p>
          <div className="auth-page-domains">{auth.allowedDomainsLabel}</div>
        </div>
        <form className="auth-page-form" onSubmit={(e) => void auth.submitRegister(e)}>
          <Field
            className="auth-field"
            id="register-full-name"
            label="Full name"
            type="text"
            value={auth.registerFullName}
            onChange={(e) => auth.setRegisterFullName(e.target.value)}
            placeholder="Your name"
            autoComplete="name"
            focusFirst
            disabled={disabled}
          />
          <Field
            className="auth-field"
            id="register-email"
            label="Work email"
            type="email"
            value={auth.registerEmail}
            onChange={(e) => auth.setRegisterEmail(e.target.value)}
            placeholder={EMAIL_PLACEHOLDER}
            autoComplete="email"
            disabled={disabled}
          />
          <Field
            className="auth-field"
            id="register-invite-key"
            label="Invite key"
            type="text"
            value={auth.registerInviteKey}
            onChange={(e) => auth.setRegisterInviteKey(e.target.value.toUpperCase())}
            placeholder={INVITE_PLACEHOLDER}
            autoComplete="off"
            disabled={disabled}
          />
          <Field
            className="auth-field"
            id="register-password"
            label="Password"
            type="password"
            value={auth.registerPassword}
            onChange={(e) => auth.setRegisterPassword(e.target.value)}
            placeholder="Minimum 8 characters"
            autoComplete="new-password"
            disabled={disabled}
          />
          <ErrorLine text={auth.registerError} />
          <div className="auth-page-actions">
            <button type="submit" className="auth-submit" disabled={disabled}>
              Create account
            </button>
          </div>
        </form>
      </section>
    </div>
  );
}
