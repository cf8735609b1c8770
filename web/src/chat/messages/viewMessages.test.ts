import { describe, expect, it, vi } from 'vitest';
import type { ChatConversation, ChatMessage } from '../types';
import { CHAT_STREAM_TAG } from './diagnostics';
import { numberOf, isUuid } from './readValues';
import {
  AI_SERVER_ERROR,
  appendLiveActivity,
  displayFileName,
  friendlyAssistantError,
  joinStreamChunks,
  liveActivityKind,
  normalizeMessageText,
  sceneOfConversation,
  sceneOfText,
  toChatSource,
  toChatViewMessages,
  toolActivityLabel,
  toolFamilyLabel,
} from './viewMessages';

const message = (fields: Partial<ChatMessage>): ChatMessage => ({
  id: 'm1',
  conversation_id: 'c1',
  role: 'assistant',
  content: 'Answer',
  ...fields,
});

const conversation = (...messages: ChatMessage[]): ChatConversation => ({ id: 'c1', title: 'T', messages });

describe('reading rules', () => {
  it.each([
    [3, 3],
    [' 4.5 ', 4.5],
    ['', undefined],
    ['  ', undefined],
    ['abc', undefined],
    [Number.NaN, undefined],
    [Number.POSITIVE_INFINITY, undefined],
    [null, undefined],
    [true, undefined],
  ])('the number of %j is %j', (value, expected) => {
    expect(numberOf(value)).toBe(expected);
  });

  it.each([
    ['123e4567-e89b-12d3-a456-426614174000', true],
    [' 123E4567-E89B-52D3-B456-426614174000 ', true],
    ['123e4567-e89b-62d3-a456-426614174000', false], // version 6
    ['123e4567-e89b-02d3-a456-426614174000', false], // version 0
    ['123e4567-e89b-12d3-c456-426614174000', false], // variant c
    ['123e4567e89b12d3a456426614174000', false],
    [42, false],
  ])('%j is a UUID: %j', (value, expected) => {
    expect(isUuid(value)).toBe(expected);
  });
});

describe('texts', () => {
  it.each([
    ['Our Capital plan', 'future-capital'],
    ['the board MEETING', 'portfolio-meeting'],
    ['footnotes please', 'portfolio-meeting'],
    ['devops review', 'portfolio-meeting'],
    ['meeting about capital', 'future-capital'],
    ['hello', 'portfolio'],
  ])('scene of %j is %s', (text, scene) => {
    expect(sceneOfText(text)).toBe(scene);
  });

  it('takes the scene from the first user message, else the title', () => {
    expect(
      sceneOfConversation(
        conversation(
          message({ role: 'assistant', content: 'capital' }),
          message({ role: 'user', content: 'ops' }),
        ),
      ),
    ).toBe('portfolio-meeting');
    expect(sceneOfConversation({ id: 'c', title: 'Capital', messages: [] })).toBe('future-capital');
  });

  it('normalises line ends and leading white space only', () => {
    expect(normalizeMessageText('\r\n  a\r\nb\rc  ')).toBe('a\nb\nc  ');
  });

  it.each([
    ['', 'Chunk', 'Chunk'],
    ['Text', '', 'Text'],
    ['Done.', 'Next', 'Done.\nNext'],
    ['Done. ', 'Next', 'Done. Next'],
    ['Done.', ' Next', 'Done. Next'],
    ['(see note)', '2 more', '(see note)\n2 more'],
    ['Really?', 'Yes', 'Really?\nYes'],
    ['word', 'Word', 'word\nWord'],
    ['word', 'word', 'wordword'],
    ['Done.', 'next', 'Done.next'],
    ['Hello', '\r\nWorld', 'Hello\nWorld'],
    ['Hello', ' a\r\nb\rc', 'Hello a\nb\nc'],
    ['Done.', 'Next\r\nline', 'Done.\nNext\nline'],
    ['', '\r\n  First\r\n', 'First\n'],
    ['Line', '\rNext\r\nLast', 'Line\nNext\nLast'],
    // A line end split between chunks: the "\r" waits for the next one.
    ['', 'Hello\r', 'Hello\r'],
    ['Hello\r', '\nWorld', 'Hello\nWorld'],
    ['Hello\r', 'World', 'Hello\nWorld'],
    ['Hello\r', '\n', 'Hello\n'],
  ])('joins %j and %j', (text, chunk, joined) => {
    expect(joinStreamChunks(text, chunk)).toBe(joined);
  });

  it.each([
    ['', AI_SERVER_ERROR],
    ['   ', AI_SERVER_ERROR],
    ['Provider Returned Error: 500', 'Upstream error'],
    ['model is temporarily rate-limited upstream', 'Upstream error'],
    ['Upstream said: rate limited', 'Upstream error'],
    ['rate limited', 'rate limited'],
    ['Chat Stream Ended Before A Final Conversation', AI_SERVER_ERROR],
    ['ResponseError: boom', AI_SERVER_ERROR],
    ['  Quota exceeded  ', 'Quota exceeded'],
  ])('friendly error of %j', (detail, shown) => {
    expect(friendlyAssistantError(detail)).toBe(shown);
  });

  it.each([
    ['report.pdf', 'a/b.pdf', 'report.pdf'],
    ['123e4567-e89b-12d3-a456-426614174000', 'docs/q3/report.md/', 'report.md'],
    ['', '123e4567-e89b-12d3-a456-426614174000', undefined],
    ['', '', undefined],
  ])('display name of %j and %j', (name, path, shown) => {
    expect(displayFileName(name, path)).toBe(shown);
  });
});

describe('toolActivityLabel and toolFamilyLabel', () => {
  it.each([
    [['', 'just text'], 'just text'],
    [['searchDocuments', 'Lookup revenue'], 'Searching revenue'],
    [['searchDocuments', 'lookups'], 'lookups'],
    [['searchDocuments', 'Searched Murtavine for:  plans '], 'Searching for plans'],
    [['searchDocuments', 'searched murtavine for:'], 'Searching'],
    [['searchDocuments', 'searchDocuments'], 'Searching'],
    [['listTree', 'listTree'], 'Searching files'],
    [['listDirectory', 'Murtavine', '', 'src', 'dst'], 'Searching dst'],
    [['listDirectory', 'Looked around'], 'Looked around'],
    [['createDirectory', '', 'a/b'], 'Created a/b'],
    [['createDirectory', 'createDirectory'], 'Created folder'],
    [['copyPath', 'Murtavine', 'p', 's', 'd'], 'Copied d'],
    [['copyPath', ''], 'Copied item'],
    [['deletePath', 'deletePath', '', 'src'], 'Deleted src'],
    [['deletePath', ''], 'Deleted item'],
    [['deleteDocument', 'deleteDocument'], 'Using tool'],
    [['web_search', 'web_search'], 'Searching the web'],
  ] as [string[], string][])('%j gives %j', (args, label) => {
    const [tool, msg, path, source, destination] = args;
    expect(toolActivityLabel(tool, msg, path, source, destination)).toBe(label);
  });

  it.each([
    ['listGoogleDriveFiles', 'Google Drive'],
    ['sendGoogleMail', 'Gmail'],
    ['listGoogleCalendarEvents', 'Google Calendar'],
    ['searchGoogleContacts', 'Google Contacts'],
    ['getGoogleDoc', 'Google'],
    ['searchMicrosoftMail', 'Using tool'],
    ['readMicrosoftMail', 'Microsoft'],
    ['appendNotionBlock', 'Notion'],
    ['readDocumentByPath', 'Searching'],
    ['movePath', 'Updating files'],
    ['somethingElse', 'Using tool'],
  ])('family of %s is %s', (tool, label) => {
    expect(toolFamilyLabel(tool)).toBe(label);
  });

  it.each([
    [' Web_Search ', 'search'],
    ['writing', 'file_change'],
    ['TOOL_CALL', 'tool_call'],
    ['thinking', 'thinking'],
    ['file_read', 'activity'],
    [undefined, 'activity'],
  ])('live kind of %j is %s', (name, kind) => {
    expect(liveActivityKind(name)).toBe(kind);
  });
});

describe('appendLiveActivity', () => {
  it('trims, skips blanks and repeats of the last row, and keeps the last 12', () => {
    let rows = appendLiveActivity([], { kind: 'search', message: '  cats ' });
    expect(rows).toEqual([{ kind: 'search', message: 'cats' }]);
    expect(appendLiveActivity(rows, { kind: 'search', message: 'cats' })).toBe(rows);
    expect(appendLiveActivity(rows, { kind: 'search', message: '   ' })).toBe(rows);
    expect(appendLiveActivity(rows, undefined)).toBe(rows);
    expect(appendLiveActivity(rows, { kind: 'tool_call', message: 'cats' })).toHaveLength(2);
    for (let i = 1; i <= 12; i += 1) rows = appendLiveActivity(rows, { kind: 'search', message: `q${i}` });
    expect(rows).toHaveLength(12);
    expect(rows[0]?.message).toBe('q1');
    expect(rows[11]?.message).toBe('q12');
  });
});

describe('toChatSource', () => {
  it('unwraps a relative redirect into a web source', () => {
    const source = toChatSource(
      { snippet: 'A cat', href: '/l/?kh=-1&uddg=https%3A%2F%2Fcats.example%2Fabout%3Fa%3D1' },
      0,
    );
    expect(source).toEqual({
      id: 'https://cats.example/about?a=1',
      kind: 'web_search_result',
      path: 'https://cats.example/about?a=1',
      title: 'https://cats.example/about?a=1',
      content: 'A cat',
      citationIndex: 1,
      url: 'https://cats.example/about?a=1',
    });
  });

  it.each([
    [
      { url: 'https://search.example/l/?uddg=https%3A%2F%2Fx.example' },
      'https://search.example/l/?uddg=https%3A%2F%2Fx.example',
    ],
    [{ link: '/l/?uddg=javascript%3Aalert(1)&rut=https%3A%2F%2Fr.example' }, 'https://r.example'],
    [{ href: '/x/?uddg=https%3A%2F%2Fx.example' }, undefined],
    [{ url: 'javascript:alert(1)' }, undefined],
    [{ url: 'ftp://files.example/a' }, undefined],
    [{ url: 'not a url', sourceUrl: ' http://late.example ' }, 'http://late.example'],
    [
      { document: { meta: [{ x: 'text' }, { y: 'https://deep.example/a' }] }, z: 'https://later.example' },
      'https://deep.example/a',
    ],
  ])('the web URL of %j is %j', (citation, url) => {
    expect(toChatSource(citation, 0).url).toBe(url);
  });

  it('reads redirect queries as the URL parser does', () => {
    const reference = (href: string) => {
      const params = new URL(href, 'https://base.example/').searchParams;
      for (const name of ['uddg', 'rut', 'url']) {
        const target = (params.get(name) ?? '').trim();
        if (/^https?:\/\/[^/]/i.test(target)) return target;
      }
      return undefined;
    };
    const hrefs = [
      '/l/?uddg=https%3A%2F%2Fa.example%2Fx%3Fq%3D1%2B2',
      '/l/?uddg=https://a.example/a+b',
      '/l/?uddg=%E0%A4%A&url=https%3A%2F%2Fbad-percent.example',
      '/l/?x&uddg&rut=https%3A%2F%2Fr.example',
      '/l/?uddg=https%3A%2F%2Ffirst.example&uddg=https%3A%2F%2Fsecond.example',
      '/l/?u%64dg=https%3A%2F%2Fencoded-name.example',
      '/l/?uddg=https%3A%2F%2Fa.example#uddg=https%3A%2F%2Ffragment.example',
      '/l/?uddg=%20https%3A%2F%2Fspaced.example%20',
    ];
    for (const href of hrefs) expect([href, toChatSource({ href }, 0).url]).toEqual([href, reference(href)]);
  });

  it('agrees with the URL parser on which texts are web URLs', () => {
    const reference = (text: string) => {
      try {
        const url = new URL(text);
        return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '';
      } catch {
        return false;
      }
    };
    const texts = [
      'https://a.example/p?q=1#f',
      'HTTP://A.EXAMPLE',
      'http://999.1.1.1/',
      'http://1.2.3.4/',
      'http://a.0x1g/',
      'http://a.0x1f/',
      'http://xn--a/',
      'http://a.b:99999/',
      'http://a.b:8080/',
      'http://user@a.b/',
      'http:a.example',
      'https:///x',
      'http://a..b/',
      'http://a.b\\c',
      'mailto:a@b.example',
      'http://a b.example/',
    ];
    for (const text of texts) {
      expect([text, toChatSource({ url: text }, 0).url !== undefined]).toEqual([text, reference(text)]);
    }
  });

  it('reads a knowledge citation with document, locator and numeric strings', () => {
    const source = toChatSource(
      {
        index: '7',
        type: 'murtavine_document',
        document: { id: 'd1', path: 'notes/a.md', title: 'Notes', absolute_path: '/w/notes/a.md' },
        locator: { quote: 'quoted', line_start: '3', line_end: 5 },
        snippet: 'ignored',
      },
      0,
    );
    expect(source).toEqual({
      id: 'd1',
      kind: 'murtavine_document',
      path: 'notes/a.md',
      absolutePath: '/w/notes/a.md',
      title: 'Notes',
      content: 'quoted',
      citationIndex: 7,
      documentId: 'd1',
      lineNumber: 3,
      lineEnd: 5,
      quote: 'quoted',
    });
  });

  it('falls back to numbered names for an empty citation', () => {
    expect(toChatSource('not an object', 2)).toEqual({
      id: 'citation-3-3',
      kind: 'unknown',
      path: 'citation-3',
      title: 'Citation 3',
      content: '',
      citationIndex: 3,
    });
  });

  it('survives a citation nested far deeper than the call stack', () => {
    let nested: unknown = 'https://bottom.example/';
    for (let i = 0; i < 200_000; i += 1) nested = { inner: [nested] };
    expect(toChatSource({ deep: nested }, 0).url).toBe('https://bottom.example/');
  });
});

describe('toChatViewMessages', () => {
  it('drops unknown roles and blank user messages, keeps system messages', () => {
    const views = toChatViewMessages(
      conversation(
        message({ id: 'u1', role: 'user', content: '  \n ' }),
        message({ id: 't1', role: 'tool', content: 'x' }),
        message({ id: 's1', role: 'system', content: 'Note' }),
        message({ id: 'u2', role: 'user', content: '\r\n Hi\r\n' }),
      ),
      'portfolio',
    );
    expect(views).toEqual([
      { id: 's1', role: 'system', text: 'Note', scene: 'portfolio' },
      { id: 'u2', role: 'user', text: 'Hi\n', scene: 'portfolio' },
    ]);
  });

  it.each([
    [
      { completion_status: 'incomplete', error_details: 'provider returned error' },
      'Partial',
      'Incomplete response recovered',
    ],
    [{ error_details: 'PROVIDER RETURNED ERROR' }, 'Upstream error', undefined],
    [{ error_details: '  ' }, AI_SERVER_ERROR, undefined],
    [{ error_details: '' }, 'Partial', undefined],
    [{ error_details: null }, 'Partial', undefined],
  ] as [Partial<ChatMessage>, string, string | undefined][])('text of %j', (fields, text, note) => {
    const [view] = toChatViewMessages(conversation(message({ content: 'Partial', ...fields })), 'portfolio');
    expect(view?.text).toBe(text);
    expect(view?.statusNote).toBe(note);
  });

  it('keeps ready attachments, passes generated documents but e-mail drafts, and reads feedback', () => {
    const ready = {
      kind: 'file_asset',
      file_id: 'f',
      pointer_id: 'p',
      path: 'a',
      filename: 'a',
      content_type: 't',
      size_bytes: 1,
      status: 'ready',
    } as const;
    const views = toChatViewMessages(
      conversation(
        message({ id: 'a', attachments: [ready, { ...ready, status: 'uploading' }], feedback: 'up' }),
        message({ id: 'b', attachments: [{ ...ready, status: 'failed' }], feedback: null }),
        message({
          id: 'c',
          attachments: [],
          feedback: 'sideways',
          generated_documents: [{ type: 'pdf', estimatedPages: 2 }, { type: 'email_draft' }],
        }),
      ),
      'portfolio',
    );
    expect(views[0]?.attachments).toEqual([ready]);
    expect(views[0]?.feedback).toBe('up');
    expect(views[1]?.attachments).toEqual([]);
    expect(views[1]).toHaveProperty('feedback', null);
    expect(views[2]).not.toHaveProperty('attachments');
    expect(views[2]).not.toHaveProperty('feedback');
    expect(views[2]?.generatedDocuments).toEqual([{ type: 'pdf', estimatedPages: 2 }]);
  });

  it('reads activities into reads, changes and live rows, and logs loaded tool rows', () => {
    const info = vi.mocked(console.info);
    const [view] = toChatViewMessages(
      conversation(
        message({
          citations: [{ url: 'https://a.example' }],
          activities: [
            {
              type: 'file_read',
              message: ' ',
              count: '2',
              path: 'docs/plan.md',
              filename: '123e4567-e89b-12d3-a456-426614174000',
            },
            {
              type: 'file_change',
              destination_path: 'out/new.md',
              action: 'renamed',
              title: ' New ',
              kind: 'doc',
              content_type: 'text/markdown',
            },
            { type: 'file_change', path: '  ' },
            { activity: 'tool', tool: 'listTree', message: 'listTree' },
            { type: 'tool_call', tool: 'deleteDocument', message: 'deleteDocument' },
            { type: 'search', message: 'Searching the web for cats', tool: 'web_search' },
            { type: 'skill', message: '   ' },
            { type: 'unknown', message: 'ignored' },
            'not an object',
          ],
          tool_call_summaries: [{ type: 'file_read', summary: 'from summaries' }],
        }),
      ),
      'portfolio',
    );
    expect(view?.sources?.[0]?.url).toBe('https://a.example');
    expect(view?.fileReadCount).toBe(1);
    expect(view?.readActivities).toEqual([
      { message: 'Read file.', count: 2, path: 'docs/plan.md', filename: 'plan.md' },
    ]);
    expect(view?.fileChanges).toEqual([
      {
        action: 'changed',
        path: 'out/new.md',
        filename: 'new.md',
        displayTitle: 'New',
        destinationPath: 'out/new.md',
        type: 'doc',
        contentType: 'text/markdown',
      },
    ]);
    expect(view?.liveActivities).toEqual([
      { kind: 'tool_call', message: 'Searching files', tool: 'listTree' },
      { kind: 'tool_call', message: 'Using tool', tool: 'deleteDocument' },
      { kind: 'search', message: 'Searching the web for cats', tool: 'web_search' },
    ]);
    const logged = info.mock.calls.filter((call) => call[0] === CHAT_STREAM_TAG);
    expect(logged).toEqual([
      [
        CHAT_STREAM_TAG,
        'conversation_tool_activity_loaded',
        { source: 'message.activities', type: 'tool', tool: 'listTree', message: 'Searching files' },
      ],
      [
        CHAT_STREAM_TAG,
        'conversation_tool_activity_loaded',
        { source: 'message.activities', type: 'tool_call', tool: 'deleteDocument', message: 'Using tool' },
      ],
    ]);
  });

  it('falls back to tool summaries for each list on its own', () => {
    const [view] = toChatViewMessages(
      conversation(
        message({
          activities: [
            { type: 'file_change', path: 'a.md', action: 'edited' },
            { type: 'search', message: 'q' },
          ],
          tool_call_summaries: [
            { type: 'search', summary: 'x' },
            { type: 'file_read', path: 'b/c.md' },
            { type: 'file_read', summary: ' Read d ' },
            { type: 'file_change', path: 'ignored.md' },
          ],
        }),
      ),
      'portfolio',
    );
    expect(view?.fileReadCount).toBe(2);
    expect(view?.readActivities).toEqual([
      { message: 'read file: 2', count: 2, path: 'b/c.md', filename: 'c.md' },
      { message: 'Read d', count: 3 },
    ]);
    expect(view?.fileChanges).toEqual([{ action: 'edited', path: 'a.md', filename: 'a.md' }]);
    expect(view?.liveActivities).toEqual([{ kind: 'search', message: 'q' }]);
  });

  it('counts read tools in summaries when no file reads are listed', () => {
    const [view] = toChatViewMessages(
      conversation(
        message({
          tool_call_summaries: [
            { tool: 'readDocument', summary: 'Read a.md' },
            { tool: ' readDocumentByPath ', summary: 'READ b.md' },
            { tool: 'readDocument', summary: 'Reading c.md' },
          ],
        }),
      ),
      'portfolio',
    );
    expect(view?.fileReadCount).toBe(2);
    expect(view).not.toHaveProperty('readActivities');
    expect(view).not.toHaveProperty('liveActivities');
  });
});
