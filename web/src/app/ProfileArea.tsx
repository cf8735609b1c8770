// The profile area at the foot of the sidebar: the user, the theme switch,
// the profile menu and the sign-out confirmation.
import { useEffect, useRef, useState } from 'react';
import { ModalSurface } from '../components/Dialogs';
import { MoonIcon, SunIcon } from '../components/Icons';
import type { Theme } from './theme';

const ADMIN_ROLES = new Set(['admin', 'super_admin']);

export function ProfileMenu({
  role,
  onUserManagement,
  onSettings,
  onLogOut,
}: {
  role: string;
  onUserManagement: () => void;
  onSettings: () => void;
  onLogOut: () => void;
}) {
  return (
    <div className="profile-menu" role="menu" aria-label="Profile actions">
      {ADMIN_ROLES.has(role) && (
        <button type="button" role="menuitem" className="profile-menu-item" onClick={onUserManagement}>
          User management
        </button>
      )}
      <button type="button" role="menuitem" className="profile-menu-item" onClick={onSettings}>
        Settings
      </button>
      <button type="button" role="menuitem" className="profile-menu-item" onClick={onLogOut}>
        Log out
      </button>
    </div>
  );
}

function LogoutConfirm({
  busy,
  onCancel,
  onConfirm,
}: {
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const cancel = useRef<HTMLButtonElement>(null);
  return (
    <ModalSurface
      label="Confirm log out"
      backdropClassName="modal-backdrop"
      className="login-modal logout-confirm-modal"
      onBackdropClick={onCancel}
      onEscape={onCancel}
      initialFocus={cancel}
    >
      <div className="login-modal-header">
        <h2>Log out?</h2>
        <button
          type="button"
          className="modal-close"
          aria-label="Close logout confirmation"
          onClick={onCancel}
        >
          ×
        </button>
      </div>
      <p>You will need to log in again to access your workspace.</p>
      <div className="logout-confirm-actions">
        <button ref={cancel} type="button" className="auth-button secondary" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="auth-button submit" disabled={busy} onClick={onConfirm}>
          Log out
        </button>
      </div>
    </ModalSurface>
  );
}

export function ProfileArea({
  userName,
  serviceRoot,
  role,
  theme,
  busy,
  onToggleTheme,
  onUserManagement,
  onSettings,
  onLogout,
}: {
  userName: string;
  serviceRoot: string | null;
  role: string;
  theme: Theme;
  busy: boolean;
  onToggleTheme: () => void;
  onUserManagement: () => void;
  onSettings: () => void;
  onLogout: () => void;
}) {
  const [menuOpen, setMenuOpen] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const areaRef = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    if (!menuOpen) return undefined;
    const onPointerDown = (event: PointerEvent) => {
      if (!areaRef.current?.contains(event.target as Node)) setMenuOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setMenuOpen(false);
    };
    document.addEventListener('pointerdown', onPointerDown);
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown);
      document.removeEventListener('keydown', onKeyDown);
    };
  }, [menuOpen]);

  const dark = theme === 'dark';
  return (
    <div className="profile" ref={areaRef}>
      {menuOpen && (
        <ProfileMenu
          role={role}
          onUserManagement={() => {
            setMenuOpen(false);
            onUserManagement();
          }}
          onSettings={() => {
            setMenuOpen(false);
            onSettings();
          }}
          onLogOut={() => {
            setMenuOpen(false);
            setConfirming(true);
          }}
        />
      )}
      <button
        type="button"
        className="profile-trigger"
        aria-haspopup="menu"
        aria-expanded={menuOpen}
        onClick={() => setMenuOpen((open) => !open)}
      >
        <span className="profile-name">{userName}</span>
        {serviceRoot && <span className="profile-root">Root {serviceRoot}</span>}
      </button>
      <button
        type="button"
        className="theme-switcher"
        aria-label={dark ? 'Switch to light mode' : 'Switch to dark mode'}
        title={dark ? 'Switch to light mode' : 'Switch to dark mode'}
        onClick={onToggleTheme}
      >
        {dark ? <SunIcon /> : <MoonIcon />}
      </button>
      {confirming && (
        <LogoutConfirm
          busy={busy}
          onCancel={() => setConfirming(false)}
          onConfirm={() => {
            setConfirming(false);
            onLogout();
          }}
        />
      )}
    </div>
  );
}
