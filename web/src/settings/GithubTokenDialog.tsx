// The GitHub token dialog over the settings dialog: the managed GitHub app
// takes a personal access token instead of a sign-in.
import type { MouseEvent } from 'react';
import { createPortal } from 'react-dom';
import { ModalFrame } from '../components/Dialogs';
import { openExternalUrl } from '../platform';

export const GITHUB_TOKEN_CREATE_URL = 'https://github.com/settings/personal-access-tokens/new';
export const GITHUB_TOKEN_DOCS_URL =
  'https://docs.github.com/en/authentication/keeping-your-account-and-data-secure/managing-your-personal-access-tokens';

export interface GithubTokenDialogProps {
  errorText: string;
  githubTokenInput: string;
  githubTokenSaving: boolean;
  setGithubTokenInput: (value: string) => void;
  closeGithubTokenDialog: () => void;
  saveGithubToken: () => void;
}

// The webview never navigates away: the system browser (or a new browsing
// context in a browser) opens the page.
function openOutside(event: MouseEvent<HTMLAnchorElement>, url: string) {
  event.preventDefault();
  void openExternalUrl(url).catch(() => undefined);
}

export function GithubTokenDialog(props: GithubTokenDialogProps) {
  const { closeGithubTokenDialog } = props;

  const blank = props.githubTokenInput.trim() === '';
  return createPortal(
    <ModalFrame
      label="Configure GitHub MCP token"
      title="Connect GitHub"
      description="GitHub MCP uses a personal access token. Murtavine stores it encrypted and sends it as an Authorization header."
      closeLabel="Cancel GitHub token setup"
      onClose={closeGithubTokenDialog}
      backdropClassName="github-token-backdrop"
      className="github-token-modal"
    >
      <form
        className="settings-form github-token-form"
        onSubmit={(event) => {
          event.preventDefault();
          props.saveGithubToken();
        }}
      >
        <div className="github-token-links">
          <a
            href={GITHUB_TOKEN_CREATE_URL}
            target="_blank"
            rel="noopener noreferrer"
            onClick={(event) => openOutside(event, GITHUB_TOKEN_CREATE_URL)}
          >
            Create a GitHub token
          </a>
          <a
            href={GITHUB_TOKEN_DOCS_URL}
            target="_blank"
            rel="noopener noreferrer"
            onClick={(event) => openOutside(event, GITHUB_TOKEN_DOCS_URL)}
          >
            GitHub token docs
          </a>
        </div>
        {props.errorText !== '' && (
          <div className="error-banner settings-panel-notice">{props.errorText}</div>
        )}
        <label>
          <span>Personal access token</span>
          <input
            type="password"
            autoComplete="off"
            placeholder="github_pat_…"
            value={props.githubTokenInput}
            disabled={props.githubTokenSaving}
            onChange={(event) => props.setGithubTokenInput(event.target.value)}
          />
        </label>
        <div className="settings-form-actions">
          <button
            type="button"
            className="setting-btn setting-btn-outline setting-btn-md"
            disabled={props.githubTokenSaving}
            onClick={closeGithubTokenDialog}
          >
            Cancel
          </button>
          <button
            type="submit"
            className="setting-btn setting-btn-primary setting-btn-md"
            disabled={props.githubTokenSaving || blank}
          >
            {props.githubTokenSaving ? 'Saving…' : 'Save token'}
          </button>
        </div>
      </form>
    </ModalFrame>,
    document.body,
  );
}
