// Who can access a secret folder: add people by e-mail with suggestions from
// the workspace's active users, change their roles and remove them.
import { Lock, Trash2, UserPlus } from 'lucide-react';
import { useEffect, useState, type FormEvent } from 'react';
import { ModalFrame } from '../../components/Dialogs';
import {
  folderMemberRoles,
  isOwnMember,
  memberHandle,
  memberLabel,
  memberSuggestions,
  type KnowledgeFolder,
  type KnowledgeFolderMember,
  type SignedInUser,
  type WorkspaceUser,
} from './folders';

/** The filter follows the field this long after its last change. */
export const MEMBER_FILTER_DELAY_MS = 250;
export const OWN_ROLE_REFUSED = 'You cannot change your own access to this folder.';
export const OWN_REMOVAL_REFUSED = 'You cannot remove yourself from this folder.';

export interface FolderMembersDialogProps {
  folder: KnowledgeFolder;
  users: readonly WorkspaceUser[];
  currentUser: SignedInUser | null;
  person: string;
  role: string;
  error: string;
  onPersonChange(value: string): void;
  onRoleChange(value: string): void;
  onAdd(event: FormEvent): void;
  onChangeRole(member: KnowledgeFolderMember, role: string): void;
  onRemove(member: KnowledgeFolderMember): void;
  onClose(): void;
}

function useDelayedValue(value: string, delayMs: number): string {
  const [delayed, setDelayed] = useState(value);
  useEffect(() => {
    const timer = window.setTimeout(() => setDelayed(value), delayMs);
    return () => window.clearTimeout(timer);
  }, [value, delayMs]);
  return delayed;
}

export function FolderMembersDialog({
  folder,
  users,
  currentUser,
  person,
  role,
  error,
  onPersonChange,
  onRoleChange,
  onAdd,
  onChangeRole,
  onRemove,
  onClose,
}: FolderMembersDialogProps) {
  const name = folder.name || 'Untitled';
  const filter = useDelayedValue(person, MEMBER_FILTER_DELAY_MS);
  const showSuggestions = person.trim() !== '';
  const suggestions =
    showSuggestions && filter === person ? memberSuggestions(filter, users, folder.members) : [];

  return (
    <ModalFrame
      label={`${name} members`}
      title={name}
      description="Manage who can access this secret folder."
      icon={<Lock size={16} />}
      onClose={onClose}
      closeLabel="Close member menu"
      closeOnBackdrop
      className="folder-members-dialog"
    >
      <form className="folder-members-add" onSubmit={onAdd}>
        <input
          aria-label="Person"
          placeholder="Name or email"
          value={person}
          autoComplete="off"
          onChange={(event) => onPersonChange(event.target.value)}
        />
        <select aria-label="Role" value={role} onChange={(event) => onRoleChange(event.target.value)}>
          {folderMemberRoles.map((option) => (
            <option key={option} value={option}>
              {option}
            </option>
          ))}
        </select>
        <button type="submit" className="file-browser-action">
          <UserPlus aria-hidden="true" size={15} />
          Add
        </button>
      </form>
      {showSuggestions && (
        <div className="folder-members-suggestions" aria-label="Suggestions">
          {filter !== person ? (
            <p className="folder-members-note">Filtering…</p>
          ) : suggestions.length === 0 ? (
            <p className="folder-members-note">No matching workspace users. Add the typed email.</p>
          ) : (
            <ul>
              {suggestions.map((user) => {
                const fullName = user.full_name?.trim() ?? '';
                return (
                  <li key={user.id}>
                    <button type="button" onClick={() => onPersonChange(user.email)}>
                      <span>{fullName !== '' ? fullName : user.email}</span>
                      {fullName !== '' && <small>{user.email}</small>}
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}
      <ul className="folder-members-list" aria-label="Folder members">
        {folder.members.length === 0 && <li className="folder-members-note">No members yet.</li>}
        {folder.members.map((member) => {
          const own = isOwnMember(member, currentUser);
          const handle = memberHandle(member);
          return (
            <li key={member.userId}>
              <span className="folder-members-label">{memberLabel(member, users)}</span>
              {own ? (
                <span className="folder-members-own">
                  <em>you</em> {member.role}
                </span>
              ) : (
                <span className="folder-members-controls">
                  <select
                    aria-label={`Role for ${handle}`}
                    value={member.role}
                    onChange={(event) => onChangeRole(member, event.target.value)}
                  >
                    {!folderMemberRoles.includes(member.role as (typeof folderMemberRoles)[number]) && (
                      <option value={member.role}>{member.role}</option>
                    )}
                    {folderMemberRoles.map((option) => (
                      <option key={option} value={option}>
                        {option}
                      </option>
                    ))}
                  </select>
                  <button type="button" aria-label={`Remove ${handle}`} onClick={() => onRemove(member)}>
                    <Trash2 aria-hidden="true" size={14} />
                  </button>
                </span>
              )}
            </li>
          );
        })}
      </ul>
      {error !== '' && (
        <p className="folder-members-error" role="alert">
          {error}
        </p>
      )}
    </ModalFrame>
  );
}
