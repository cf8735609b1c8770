// All of the fake's data lives here and is thrown away by a reset.
import { randomBytes, randomUUID } from 'node:crypto';

export const ACCESS_TOKEN_LIFETIME_SECONDS = 3600;

export const DEFAULT_USERS = [
  { email: 'ada@example.test', password: 'correct-horse', full_name: 'Ada Admin', role: 'admin' },
  { email: 'max@example.test', password: 'battery-staple', full_name: null, role: 'member' },
  // Signs in only through a session the test controls hand out; sets a first password.
  { email: 'new.user@example.test', password: null, full_name: null, role: 'member' },
];
export const DEFAULT_INVITE_KEYS = ['WELC0001', 'ABCD1234'];

const token = (prefix) => `${prefix}-${randomBytes(18).toString('base64url')}`;

export function createState(options = {}) {
  const users = new Map();
  const accessTokens = new Map(); // token -> user id
  const refreshTokens = new Map(); // token -> user id
  const invites = new Map(); // key -> used flag
  const chatProjects = new Map(); // user id -> list
  const chatConversations = new Map(); // user id -> list
  const conversationRecords = new Map(); // conversation id -> { userId, conversation }

  // Told of every change to the refresh tokens, as [token, e-mail] pairs: the demo keeps its
  // sign-in across runs with them.
  const refreshTokensChanged = () =>
    options.onRefreshTokens?.(
      [...refreshTokens].flatMap(([value, id]) => (users.has(id) ? [[value, users.get(id).email]] : [])),
    );

  const state = {
    healthStatus: 'ok',
    registrationEnabled: true,
    allowedRegistrationDomains: [],
    knowledgeEventsEnabled: false,

    addUser({ email, password, full_name = null, role = 'member', is_active = true }) {
      const user = {
        id: randomUUID(),
        email: String(email).toLowerCase(),
        password: password === null ? null : String(password),
        full_name,
        role,
        is_active,
        created_at: new Date().toISOString(),
      };
      users.set(user.id, user);
      return user;
    },
    findUserByEmail(email) {
      const wanted = String(email).toLowerCase();
      return [...users.values()].find((u) => u.email === wanted) ?? null;
    },
    userById(id) {
      return users.get(id) ?? null;
    },
    /** Deletes the user and ends their sessions. */
    removeUser(id) {
      users.delete(id);
      for (const map of [accessTokens, refreshTokens]) {
        for (const [value, owner] of map) if (owner === id) map.delete(value);
      }
      refreshTokensChanged();
    },
    publicUser(user) {
      const { id, email, full_name, role, is_active, created_at } = user;
      return { id, email, full_name, role, is_active, created_at };
    },
    issueTokens(user) {
      const access = token('at');
      const refresh = token('rt');
      accessTokens.set(access, user.id);
      refreshTokens.set(refresh, user.id);
      refreshTokensChanged();
      return {
        access_token: access,
        refresh_token: refresh,
        expires_in: ACCESS_TOKEN_LIFETIME_SECONDS,
        token_type: 'bearer',
      };
    },
    userForAccessToken(value) {
      const id = value ? accessTokens.get(value) : undefined;
      return id ? (users.get(id) ?? null) : null;
    },
    /** Refresh tokens are single-use: a refresh revokes the one it used. */
    takeRefreshToken(value) {
      const id = refreshTokens.get(value);
      if (id === undefined) return null;
      refreshTokens.delete(value);
      refreshTokensChanged();
      return users.get(id) ?? null;
    },
    /** A refresh token an earlier run issued to the user of that e-mail. */
    adoptRefreshToken(value, email) {
      const user = state.findUserByEmail(email);
      if (user && typeof value === 'string' && value !== '') refreshTokens.set(value, user.id);
    },
    revokeRefreshToken(value) {
      refreshTokens.delete(value);
      refreshTokensChanged();
    },
    revokeAllSessions() {
      accessTokens.clear();
      refreshTokens.clear();
      refreshTokensChanged();
    },
    chatProjectsOf(userId) {
      return chatProjects.get(userId) ?? [];
    },
    addChatProject(userId, name) {
      const at = new Date().toISOString();
      const project = { id: randomUUID(), user_id: userId, name: String(name), created_at: at, updated_at: at };
      chatProjects.set(userId, [...state.chatProjectsOf(userId), project]);
      return project;
    },
    /** Deleting a project files its conversations back under none. */
    removeChatProject(userId, id) {
      const list = state.chatProjectsOf(userId);
      if (!list.some((p) => p.id === id)) return false;
      chatProjects.set(userId, list.filter((p) => p.id !== id));
      for (const record of conversationRecords.values()) {
        if (record.userId === userId && record.conversation.project_id === id) record.conversation.project_id = null;
      }
      return true;
    },
    chatConversationsOf(userId) {
      const made = [...conversationRecords.values()]
        .filter((r) => r.userId === userId)
        .map(({ conversation: { id, project_id, title, created_at, updated_at } }) => ({
          id,
          project_id,
          title,
          created_at,
          updated_at,
        }));
      return [...(chatConversations.get(userId) ?? []), ...made];
    },
    /** Conversations made by the chat stream, whole with their messages. */
    putChatConversation(userId, conversation) {
      conversationRecords.set(conversation.id, { userId, conversation });
    },
    removeChatConversation(userId, id) {
      const record = conversationRecords.get(id);
      if (!record || record.userId !== userId) return false;
      conversationRecords.delete(id);
      return true;
    },
    chatConversation(userId, id) {
      const record = conversationRecords.get(id);
      return record && record.userId === userId ? record.conversation : null;
    },
    useInvite(key) {
      if (invites.get(key) !== false) return false;
      invites.set(key, true);
      return true;
    },
    addInvite(key) {
      invites.set(key, false);
    },

    configure(changes) {
      if (typeof changes.healthStatus === 'string') state.healthStatus = changes.healthStatus;
      if (typeof changes.registrationEnabled === 'boolean') {
        state.registrationEnabled = changes.registrationEnabled;
      }
      if (Array.isArray(changes.allowedRegistrationDomains)) {
        state.allowedRegistrationDomains = changes.allowedRegistrationDomains.map(String);
      }
      if (typeof changes.knowledgeEventsEnabled === 'boolean') {
        state.knowledgeEventsEnabled = changes.knowledgeEventsEnabled;
      }
      if (Array.isArray(changes.users)) changes.users.forEach((u) => state.addUser(u));
      if (Array.isArray(changes.inviteKeys)) changes.inviteKeys.forEach((k) => state.addInvite(String(k)));
      if (changes.revokeSessions === true) state.revokeAllSessions();
    },
    snapshot() {
      return {
        healthStatus: state.healthStatus,
        registrationEnabled: state.registrationEnabled,
        allowedRegistrationDomains: state.allowedRegistrationDomains,
        knowledgeEventsEnabled: state.knowledgeEventsEnabled,
        users: [...users.values()].map((u) => state.publicUser(u)),
        activeRefreshTokens: refreshTokens.size,
        unusedInviteKeys: [...invites.entries()].filter(([, used]) => !used).map(([k]) => k),
      };
    },
  };

  // A workspace with its own people (the demo) starts without the test accounts.
  if (options.defaultUsers !== false) {
    DEFAULT_USERS.forEach((u) => state.addUser(u));
    DEFAULT_INVITE_KEYS.forEach((k) => state.addInvite(k));
  }
  state.configure(options);
  return state;
}
