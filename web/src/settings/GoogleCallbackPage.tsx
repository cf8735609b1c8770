// Where Google sends the browser back: finishes the connection this tab
// started, then returns to the settings with the outcome in the query.
import { useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate, useOutletContext } from 'react-router-dom';
import { formatAppError } from '../platform';
import { exchangeGoogleCallback, takeGoogleConnectRecord } from './googleConnect';
import './settingsPanels.css';

export const GOOGLE_CONNECTION_FAILED = 'Google connection failed.';
export const MISSING_CALLBACK_PARAMETERS = 'Missing Google callback parameters.';

interface CallbackSession {
  accessToken: string | null;
  authReady: boolean;
  isLoggedIn: boolean;
}

const settingsError = (message: string) => `/settings?google=error&message=${encodeURIComponent(message)}`;

export function GoogleCallbackPage() {
  const session = useOutletContext<CallbackSession | undefined>();
  const { search } = useLocation();
  const navigate = useNavigate();
  const [text, setText] = useState('Finishing Google connection…');
  // A code goes to the service once, however often the steps run again.
  const exchanged = useRef<string | null>(null);
  const accessToken = session?.accessToken ?? null;
  const authReady = session?.authReady ?? false;
  const isLoggedIn = session?.isLoggedIn ?? false;

  useEffect(() => {
    if (!authReady) return;
    const replace = (to: string) => void navigate(to, { replace: true });
    if (!isLoggedIn || !accessToken) {
      replace('/?login=1&redirect=%2Fsettings');
      return;
    }
    const query = new URLSearchParams(search);
    const code = query.get('code');
    if (exchanged.current !== null && exchanged.current === code) return;
    const error = query.get('error');
    const state = query.get('state');
    if (error !== null) {
      takeGoogleConnectRecord();
      replace(settingsError(error));
      return;
    }
    if (!code || !state) {
      takeGoogleConnectRecord();
      replace(settingsError(MISSING_CALLBACK_PARAMETERS));
      return;
    }
    // Only a connection this tab started, with its own state, is finished here.
    const record = takeGoogleConnectRecord();
    exchanged.current = code;
    if (record === null || record.state !== state) {
      setText(GOOGLE_CONNECTION_FAILED);
      replace(settingsError(GOOGLE_CONNECTION_FAILED));
      return;
    }
    exchangeGoogleCallback(accessToken, code, state).then(
      () => replace('/settings?google=success'),
      (failure: unknown) => {
        setText(GOOGLE_CONNECTION_FAILED);
        replace(settingsError(formatAppError(failure)));
      },
    );
  }, [accessToken, authReady, isLoggedIn, search, navigate]);

  return (
    <div className="settings-shell">
      <div className="settings-card callback-card">
        <p>{text}</p>
      </div>
    </div>
  );
}
