// Seeds the demo workspace into a fresh fake and scripts the assistant's answers to
// new questions. Used only when the service is started with `--demo`.
import { configureIntegrations, GOOGLE_GRANTED_SCOPES } from '../routes/integrations.mjs';
import { DEMO_FILE_MAKERS } from './files.mjs';
import {
  CITED_DOCUMENT,
  DEMO_ASSETS,
  DEMO_CHATS,
  DEMO_CONNECTED,
  DEMO_DOCUMENTS,
  DEMO_PINS,
  DEMO_SIGN_IN,
  DEMO_TOUR,
  DEMO_USERS,
} from './workspace.mjs';

export { DEMO_SIGN_IN, DEMO_TOUR, DEMO_USERS };

// A few words at a time at roughly reading pace, so stop and steer can be tried by hand.
export const WORDS_PER_DELTA = 3;
export const DELTA_PAUSE_MS = 140;
const SEARCH_PAUSE_MS = 700;
const MAX_QUOTED_QUESTION = 80;
const TITLE_WORDS = 6;

const minutesAgo = (started, minutes) => new Date(started - minutes * 60_000).toISOString();

/** Puts the demo workspace into the fake's (empty) state. */
export function seedDemo({ state, knowledge, chatStream }) {
  const started = Date.now();
  const users = DEMO_USERS.map((u) => state.findUserByEmail(u.email) ?? state.addUser(u));

  for (const doc of DEMO_DOCUMENTS) knowledge.putDocument(doc);
  for (const { path, contentType, make } of DEMO_ASSETS) {
    knowledge.putAsset({ path, contentType, bytes: DEMO_FILE_MAKERS[make]() });
  }
  for (const user of users) {
    for (const pin of DEMO_PINS) knowledge.upsertPin(user.id, pin);
    const at = minutesAgo(started, 7 * 24 * 60);
    configureIntegrations(state, {
      email: user.email,
      [DEMO_CONNECTED]: {
        connected: true,
        email: user.email,
        scopes: [...GOOGLE_GRANTED_SCOPES],
        has_refresh_token: true,
        connected_at: at,
        updated_at: at,
      },
    });
  }

  for (const { email, projects, conversations } of DEMO_CHATS) {
    const made = chatStream.handleControl('POST', 'projects', { email, names: projects }).projects;
    const projectId = new Map(made.map((p) => [p.name, p.id]));
    chatStream.handleControl('POST', 'conversations', {
      email,
      conversations: conversations.map(({ title, project, minutesAgo: minutes, messages, emailDrafts }) => ({
        title,
        project_id: project ? projectId.get(project) : null,
        created_at: minutesAgo(started, minutes + 2),
        updated_at: minutesAgo(started, minutes),
        messages,
        ...(emailDrafts ? { email_drafts: emailDrafts } : {}),
      })),
    });
  }
}

const oneLine = (text) => String(text ?? '').replace(/\s+/g, ' ').trim();

function quoted(question) {
  if (question === '') return 'your question';
  const short = question.length > MAX_QUOTED_QUESTION ? `${question.slice(0, MAX_QUOTED_QUESTION - 1)}…` : question;
  return `“${short}”`;
}

function answerText(question) {
  return `### About ${quoted(question)}

This is the demo workspace's scripted assistant, so every question gets this same answer. \
A real service would search your files and connections first; here that search is played back, \
and the source below is the workspace's launch plan [1].

- **Stop** ends this answer where it is.
- A message sent **while it streams** steers the turn.
- The number after a sentence opens its source.

The plan itself moves in three phases: private beta, public beta and general release [1].
`;
}

/** Splits a text into deltas of a few words, each keeping the white space after it. */
export function wordDeltas(text, wordsPerDelta = WORDS_PER_DELTA) {
  const words = text.match(/\s*\S+\s*/g) ?? [];
  const deltas = [];
  for (let i = 0; i < words.length; i += wordsPerDelta) deltas.push(words.slice(i, i + wordsPerDelta).join(''));
  return deltas;
}

/** What a steer adds to a scripted answer: a note that it was taken, between two deltas. */
export function demoSteer(frame) {
  const instruction = oneLine(frame?.message);
  if (instruction === '') return [];
  return [{ delta: `\n\n> Steered by ${quoted(instruction)}: a real assistant would change course here.\n\n` }];
}

/** The script of a turn no test queued: a search, the answer in small deltas, one citation. */
export function demoAnswer(frame) {
  const question = oneLine(frame?.message);
  const search = `Searching Murtavine for: ${question === '' ? 'your question' : question.slice(0, MAX_QUOTED_QUESTION)}`;
  const script = [];
  if (frame?.type === 'start_turn' && question !== '') {
    script.push({ title: question.split(' ').slice(0, TITLE_WORDS).join(' ') });
  }
  script.push({ activity: { activity: 'search', message: search } }, { wait: SEARCH_PAUSE_MS });
  for (const delta of wordDeltas(answerText(question))) script.push({ delta }, { wait: DELTA_PAUSE_MS });
  script.push({
    done: {
      citations: [
        {
          path: CITED_DOCUMENT.path,
          title: CITED_DOCUMENT.title,
          content: CITED_DOCUMENT.quote,
          citation_index: 1,
          type: 'murtavine_document',
        },
      ],
      activities: [{ type: 'search', tool: 'searchDocuments', message: search.replace(/^Searching/, 'Searched') }],
    },
  });
  return script;
}
