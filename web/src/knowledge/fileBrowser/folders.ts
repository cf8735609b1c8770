// Secret folders and their members: the records and the rules the members
// dialog applies to labels and suggestions.

export interface KnowledgeFolderMember {
  userId: string;
  email: string | null;
  role: string;
}

export interface KnowledgeFolder {
  id: string;
  name: string;
  code: string;
  path: string;
  role: string;
  status: string;
  murtavineProjectId: string | null;
  murtavineStoragePrefix: string;
  trashedAt: string | null;
  purgeAfter: string | null;
  members: KnowledgeFolderMember[];
}

export interface WorkspaceUser {
  id: string;
  email: string;
  full_name: string | null;
  is_active: boolean;
}

export interface SignedInUser {
  id: string;
  email: string;
}

export const folderMemberRoles = ['reader', 'writer', 'admin'] as const;
export const MAX_SUGGESTIONS = 5;

const sameEmail = (a: string | null | undefined, b: string | null | undefined) =>
  typeof a === 'string' && typeof b === 'string' && a.toLowerCase() === b.toLowerCase();

function userOfMember(
  member: KnowledgeFolderMember,
  users: readonly WorkspaceUser[],
): WorkspaceUser | undefined {
  return (
    users.find((user) => user.id === member.userId) ??
    users.find((user) => sameEmail(user.email, member.email))
  );
}

/** "{full name} - {e-mail}" for a known user with a name, else the e-mail, else the user id. */
export function memberLabel(member: KnowledgeFolderMember, users: readonly WorkspaceUser[]): string {
  const user = userOfMember(member, users);
  const email = member.email || user?.email || member.userId;
  const fullName = user?.full_name?.trim() ?? '';
  return fullName !== '' ? `${fullName} - ${email}` : email;
}

/** How a member's controls name them. */
export const memberHandle = (member: KnowledgeFolderMember) => member.email || member.userId;

export function isOwnMember(member: KnowledgeFolderMember, me: SignedInUser | null): boolean {
  if (!me) return false;
  return member.userId === me.id || sameEmail(member.email, me.email);
}

export function memberSuggestions(
  filter: string,
  users: readonly WorkspaceUser[],
  members: readonly KnowledgeFolderMember[],
): WorkspaceUser[] {
  const wanted = filter.trim().toLowerCase();
  const found: WorkspaceUser[] = [];
  for (const user of users) {
    if (found.length >= MAX_SUGGESTIONS) break;
    if (members.some((member) => sameEmail(member.email, user.email))) continue;
    const matches =
      user.email.toLowerCase().includes(wanted) || (user.full_name ?? '').toLowerCase().includes(wanted);
    if (matches) found.push(user);
  }
  return found;
}
