// The sign-in dialog over the signed-in window and the registration page:
// neither is drawn at start-up, so they load with the screens that show them.
import { useEffect } from 'react';
import { ModalSurface } from '../components/Dialogs';
import { Field } from '../components/Field';
import { BrandMark } from '../components/WindowFrame';
import type { FormSession } from './authForms';
import { ErrorLine, LoginForm, ArrowLeftIcon, EMAIL_PLACEHOLDER } from './AuthScreens';
import type { AuthController } from './useAuthController';
import { useRegisterForm } from './useRegisterForm';
import { useLoginDialog } from './useSignInForm';

const INVITE_PLACEHOLDER = 'ABCD1234';

export function LoginModal({ session, busy }: { session: FormSession; busy: boolean }) {
  const dialog = useLoginDialog(session);
  if (!dialog.shown) return null;
  return (
    // No key closes this dialog: only its close button and the backdrop do.
    <ModalSurface
      label="Log in"
      backdropClassName="modal-backdrop"
      className="login-modal"
      onBackdropClick={dialog.close}
    >
      <div className="login-modal-header">
        <h2>Log in</h2>
        <button type="button" className="modal-close" aria-label="Close login modal" onClick={dialog.close}>
          ×
        </button>
      </div>
      <LoginForm session={session} busy={busy} waiting={busy} registerClassName="auth-page-link modal-link">
        Register with an approved work email
      </LoginForm>
    </ModalSurface>
  );
}

export function RegisterPage({
  auth,
  busy,
  navigate,
}: {
  auth: Pick<AuthController, 'authReady' | 'isLoggedIn' | 'formSession'>;
  busy: boolean;
  navigate: (path: string, options?: { replace?: boolean }) => void;
}) {
  const form = useRegisterForm(auth.formSession);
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
          <div className="auth-page-domains">{form.domainsLabel}</div>
        </div>
        <form className="auth-page-form" onSubmit={(e) => void form.submit(e)}>
          <Field
            className="auth-field"
            id="register-full-name"
            label="Full name"
            type="text"
            value={form.fields.fullName}
            onChange={(e) => form.setFullName(e.target.value)}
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
            value={form.fields.email}
            onChange={(e) => form.setEmail(e.target.value)}
            placeholder={EMAIL_PLACEHOLDER}
            autoComplete="email"
            disabled={disabled}
          />
          <Field
            className="auth-field"
            id="register-invite-key"
            label="Invite key"
            type="text"
            value={form.fields.inviteKey}
            onChange={(e) => form.setInviteKey(e.target.value)}
            placeholder={INVITE_PLACEHOLDER}
            autoComplete="off"
            disabled={disabled}
          />
          <Field
            className="auth-field"
            id="register-password"
            label="Password"
            type="password"
            value={form.fields.password}
            onChange={(e) => form.setPassword(e.target.value)}
            placeholder="Minimum 8 characters"
            autoComplete="new-password"
            disabled={disabled}
          />
          <ErrorLine text={form.fields.error} />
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
