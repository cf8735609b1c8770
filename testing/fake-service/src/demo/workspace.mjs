// The sample workspace `server.mjs --demo` starts with: its people, chat projects and
// conversations, knowledge files, pinned application and connections. Plain data only;
// seeding lives in ./index.mjs. Times are minutes before the service started.

export const DEMO_USERS = [
  { email: 'admin@demo.test', password: 'demo-admin', full_name: 'Avery Admin', role: 'admin' },
  { email: 'member@demo.test', password: 'demo-member', full_name: 'Morgan Member', role: 'member' },
];

/** Whose sign-in the launcher prints. */
export const DEMO_SIGN_IN = DEMO_USERS[0];

const LAUNCH_PLAN = 'workspace/Launch/launch-plan.md';
const BETA_FEEDBACK = 'workspace/Launch/beta-feedback.md';
const STATUS_PAGE = 'workspace/Launch/launch-status.html';
const DECK = 'workspace/Launch/launch-review.md';
const PRICING = 'workspace/Research/pricing-notes.md';

/** The document every scripted answer cites. */
export const CITED_DOCUMENT = {
  path: LAUNCH_PLAN,
  title: 'Launch plan',
  quote: 'The launch moves in three phases: private beta, public beta and general release.',
};

export const DEMO_DOCUMENTS = [
  {
    path: LAUNCH_PLAN,
    title: 'Launch plan',
    content: `# Launch plan

The launch moves in three phases: private beta, public beta and general release.

## Phases

| Phase | Owner | Due |
|---|---|---|
| Private beta | Product | 15 January |
| Public beta | Marketing | 12 February |
| General release | Everyone | 18 March |

## Risks

- The onboarding e-mails are not translated yet.
- Support needs two more people before the public beta.

See [[Beta feedback]] for what the first testers said.
`,
  },
  {
    path: BETA_FEEDBACK,
    title: 'Beta feedback',
    content: `# Beta feedback

Forty-two testers answered the survey.

1. **Sign-up** takes too many steps on a phone.
2. **Search** is the most liked feature.
3. **Exports** to spreadsheets are asked for most often.
`,
  },
  {
    path: STATUS_PAGE,
    title: 'Launch status',
    metadata: { live_sync: true },
    // Styles stay on the elements: a page preview that drops <style> keeps its text out.
    content: `<!doctype html>
<html>
<head><meta charset="utf-8"></head>
<body style="font-family: sans-serif; margin: 2rem; color: #1f2933">
<h1>Launch status</h1>
<main data-sync-root>
  <div style="display: flex; gap: 1rem">
    <div style="flex: 1; border: 1px solid #d0d7de; border-radius: 8px; padding: 1rem"><strong>84%</strong> checklist done</div>
    <div style="flex: 1; border: 1px solid #d0d7de; border-radius: 8px; padding: 1rem"><strong>42</strong> beta testers</div>
    <div style="flex: 1; border: 1px solid #d0d7de; border-radius: 8px; padding: 1rem"><strong>3</strong> open risks</div>
  </div>
  <p>Next review: the public beta go/no-go.</p>
</main>
</body>
</html>
`,
  },
  {
    path: DECK,
    title: 'Launch review',
    content: `---
deck: reveal
title: Launch review
---
# Launch review

Where we are, three weeks before the public beta

---

## Done

- Private beta with 42 testers
- Pricing page agreed

---

## Next

- Shorter sign-up on phones
- Spreadsheet export
`,
  },
  {
    path: PRICING,
    title: 'Pricing notes',
    content: `# Pricing notes

| Plan | Per seat | Includes |
|---|---|---|
| Starter | 8 | Chat, files |
| Team | 15 | Everything in Starter, connections |
| Enterprise | on request | Everything, single sign-on |
`,
  },
  {
    path: '~/notes/my-first-week.md',
    title: 'My first week',
    content: '# My first week\n\n- [x] Read the launch plan\n- [ ] Try the launch review deck\n- [ ] Ask the assistant a question\n',
  },
];

/** Binary files, made by ./files.mjs under these names. */
export const DEMO_ASSETS = [
  { path: 'workspace/Launch/product-preview.png', contentType: 'image/png', make: 'previewImage' },
  { path: 'workspace/Research/market-report.pdf', contentType: 'application/pdf', make: 'marketReport' },
];

export const DEMO_PINS = [{ path: STATUS_PAGE, title: 'Launch status', icon: 'layout-dashboard' }];

/** The one connected service: every demo user's Google account. */
export const DEMO_CONNECTED = 'google';

const PLAN_ANSWER = `## Launch plan at a glance

The launch moves in **three phases** [1], and the beta feedback shapes the second one [2].

| Phase | Owner | Due |
|---|---|---|
| Private beta | Product | 15 January |
| Public beta | Marketing | 12 February |
| General release | Everyone | 18 March |

\`\`\`mermaid
graph LR
  A[Private beta] --> B[Public beta]
  B --> C[General release]
  B -. feedback .-> A
\`\`\`

### Checking the list

The checklist can be read with one call:

\`\`\`ts
const open = await checklist.open({ phase: 'public-beta' });
console.log(\`\${open.length} items left\`);
\`\`\`

The full plan is in [[Launch plan]]; the open risks are the translations and support staffing [1], \
which I added to the plan's risk list.`;

const FEEDBACK_ANSWER = `Three themes came out of the survey [1]:

1. **Sign-up** on phones takes too many steps.
2. **Search** is what testers like most.
3. **Exports** to spreadsheets are the most requested feature.

Public research on onboarding points the same way [2]: every extra step loses people.`;

const PRICING_ANSWER = `### Plans side by side

| Plan | Per seat | Includes |
|---|---|---|
| Starter | 8 | Chat, files |
| Team | 15 | Starter plus connections |
| Enterprise | on request | Everything, single sign-on |

Team is the plan most pilots chose [1].`;

const WELCOME_ANSWER = `Welcome to the demo workspace. A few things to try:

- **Ask anything** below: the answer streams in; *Stop* ends it early, and a message sent while it streams steers it.
- Open **Files** for the launch plan, a live status page (also pinned as an app), a slide deck, an image and a PDF.
- **Settings → Connections** shows a connected Google account.

Nothing here leaves this computer: the service is a local stand-in.`;

const INVITE_SUBJECT = 'You are invited to the public beta';
const INVITE_ACTIVITY = {
  type: 'tool_call',
  tool: 'composeGmail',
  message: `Prepared email draft: ${INVITE_SUBJECT}`,
};

const INVITE_ANSWER = `I drafted the invitation in Gmail; nothing is sent until you press **Send** in the composer.

It thanks the private-beta testers, gives the public beta's date (12 February) [1] and asks for their sign-up experience on phones.`;

const INVITE_DRAFT = {
  to: ['beta-testers@demo.test'],
  subject: INVITE_SUBJECT,
  bodyMarkdown: `Hello,

thank you for testing the private beta. The **public beta** opens on **12 February**, and you are invited.

We would most like to hear how signing up on a phone goes for you.

The launch team`,
};

const DECK_ANSWER = `The slides are in the **Launch review** deck [1]: three slides, from where we are to what comes next.

Open the source below to see them beside the chat; the reader's full screen presents the deck, and Escape ends it.`;

const planCitations = [
  {
    path: LAUNCH_PLAN,
    title: 'Launch plan',
    content: CITED_DOCUMENT.quote,
    citation_index: 1,
    type: 'murtavine_document',
  },
  {
    path: BETA_FEEDBACK,
    title: 'Beta feedback',
    content: 'Forty-two testers answered the survey.',
    citation_index: 2,
    type: 'murtavine_document',
  },
];

/** The example chats the launcher names, with what each shows. */
export const DEMO_TOUR = [
  { chat: 'Launch plan overview', shows: 'a diagram, a table, sources and a changed file' },
  { chat: 'Beta invitation e-mail', shows: '"Open composer" opens the e-mail the assistant drafted' },
  { chat: 'Launch review deck', shows: 'its source opens the slide deck; full screen presents it' },
];

/** Chat projects and conversations per user; `minutesAgo` orders the sidebar. */
export const DEMO_CHATS = [
  {
    email: 'admin@demo.test',
    projects: ['Product launch', 'Research'],
    conversations: [
      {
        title: 'Welcome to the demo',
        minutesAgo: 1,
        messages: [
          { role: 'user', content: 'What can I try here?' },
          { role: 'assistant', content: WELCOME_ANSWER },
        ],
      },
      {
        title: 'Launch plan overview',
        project: 'Product launch',
        minutesAgo: 30,
        messages: [
          { role: 'user', content: 'Summarise the launch plan with its timeline.' },
          {
            role: 'assistant',
            content: PLAN_ANSWER,
            citations: planCitations,
            activities: [
              { type: 'search', tool: 'searchDocuments', message: 'Searched Murtavine for: launch plan' },
              { type: 'file_read', path: LAUNCH_PLAN, filename: 'launch-plan.md', message: 'Read launch-plan.md' },
              { type: 'file_read', path: BETA_FEEDBACK, filename: 'beta-feedback.md', message: 'Read beta-feedback.md' },
              { type: 'file_change', action: 'edited', path: LAUNCH_PLAN, filename: 'launch-plan.md', title: 'Launch plan' },
            ],
          },
        ],
      },
      {
        title: 'Beta invitation e-mail',
        project: 'Product launch',
        minutesAgo: 10,
        messages: [
          { role: 'user', content: 'Draft an e-mail inviting the beta testers to the public beta.' },
          {
            role: 'assistant',
            content: INVITE_ANSWER,
            citations: [{ ...planCitations[0], content: 'Public beta: Marketing, 12 February.' }],
            activities: [INVITE_ACTIVITY],
          },
        ],
        emailDrafts: [INVITE_DRAFT],
      },
      {
        title: 'Launch review deck',
        project: 'Product launch',
        minutesAgo: 20,
        messages: [
          { role: 'user', content: 'Where are the slides for the launch review?' },
          {
            role: 'assistant',
            content: DECK_ANSWER,
            citations: [
              {
                path: DECK,
                title: 'Launch review',
                content: 'Where we are, three weeks before the public beta',
                citation_index: 1,
                type: 'murtavine_document',
              },
            ],
            activities: [{ type: 'file_read', path: DECK, filename: 'launch-review.md', message: 'Read launch-review.md' }],
          },
        ],
      },
      {
        title: 'Beta feedback themes',
        project: 'Product launch',
        minutesAgo: 90,
        messages: [
          { role: 'user', content: 'What did the beta testers say?' },
          {
            role: 'assistant',
            content: FEEDBACK_ANSWER,
            citations: [
              { ...planCitations[1], citation_index: 1 },
              {
                url: 'https://example.com/research/onboarding',
                title: 'Onboarding research',
                content: 'Every extra step in a sign-up loses people.',
                citation_index: 2,
                type: 'web_search_result',
              },
            ],
            activities: [
              { type: 'search', tool: 'web_search', message: 'Searched the web for: onboarding drop-off' },
              { type: 'file_read', path: BETA_FEEDBACK, filename: 'beta-feedback.md', message: 'Read beta-feedback.md' },
            ],
          },
        ],
      },
      {
        title: 'Pricing comparison',
        project: 'Research',
        minutesAgo: 24 * 60,
        messages: [
          { role: 'user', content: 'Compare our plans.' },
          {
            role: 'assistant',
            content: PRICING_ANSWER,
            citations: [{ path: PRICING, title: 'Pricing notes', content: 'Starter, Team and Enterprise.', citation_index: 1 }],
            activities: [{ type: 'file_read', path: PRICING, filename: 'pricing-notes.md', message: 'Read pricing-notes.md' }],
          },
        ],
      },
    ],
  },
  {
    email: 'member@demo.test',
    projects: ['Onboarding'],
    conversations: [
      {
        title: 'Welcome to the demo',
        minutesAgo: 1,
        messages: [
          { role: 'user', content: 'What can I try here?' },
          { role: 'assistant', content: WELCOME_ANSWER },
        ],
      },
      {
        title: 'Launch plan overview',
        project: 'Onboarding',
        minutesAgo: 45,
        messages: [
          { role: 'user', content: 'Summarise the launch plan with its timeline.' },
          { role: 'assistant', content: PLAN_ANSWER, citations: planCitations },
        ],
      },
    ],
  },
];
