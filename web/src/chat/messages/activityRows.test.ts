import { describe, expect, it, vi } from 'vitest';
import type { FileChange, LiveActivity } from '../types';
import {
  activityDisplayLabel,
  buildActivityRows,
  changeCardTitle,
  countdownRunning,
  editCardTitle,
  fileChangeVerb,
  gmailActivityLabel,
  mergeFileChanges,
  mergeLiveActivities,
  normalizeActivityText,
  providerLabelTemplates,
  retryCountdownText,
  searchQueryOfMessage,
  searchRowIcon,
  templateIndexOfText,
  toolRowIcon,
  visibleActivities,
  workingStatusText,
} from './activityRows';
import { CHAT_STREAM_TAG } from './diagnostics';

const act = (
  kind: LiveActivity['kind'],
  message: string,
  fields: Partial<LiveActivity> = {},
): LiveActivity => ({
  kind,
  message,
  ...fields,
});
const rows = (...activities: LiveActivity[]) => buildActivityRows(visibleActivities(activities));

describe('labels', () => {
  it.each([
    [act('reading', 'READ  a.md'), 'a.md'],
    [act('reading', 'Read'), 'Read'],
    [act('file_change', 'Edited notes.md'), 'notes.md'],
    [act('file_change', 'updated   x'), 'x'],
    [act('search', 'Searching the web for cats'), 'cats'],
    [act('search', 'Searching the web for: cats'), 'for: cats'],
    [act('search', 'searched the live web: dogs'), 'the live web: dogs'],
    [act('search', 'searched the live web dogs'), 'dogs'],
    [act('reading', 'Reading notes'), 'Reading notes'],
    [act('search', 'Searching: '), 'Searching:'],
    [act('tool_call', '  Using tool '), 'Using tool'],
    [act('skill', 'Skill:  summarise'), 'summarise'],
    [act('warning', ' Slow '), ' Slow '],
  ])('%j is labelled %j', (activity, label) => {
    expect(activityDisplayLabel(activity)).toBe(label);
  });

  it.each([
    ['Searching for cats', 'cats'],
    ['searched for:cats', 'for:cats'],
    ['searched : cats', 'cats'],
    ['Searchingcats', 'Searchingcats'],
    ['  plain query ', 'plain query'],
    ['Searching the web for ', ''],
  ])('query of %j is %j', (text, query) => {
    expect(searchQueryOfMessage(text)).toBe(query);
  });

  it('normalises activity text', () => {
    expect(normalizeActivityText('  Read\t A.md \n')).toBe('read a.md');
  });

  it.each([
    [act('file_change', 'x', { action: 'deleted' }), 'Deleted'],
    [act('file_change', 'deleted a'), 'Deleted'],
    [act('file_change', 'Moved a', { action: 'created' }), 'Moved'],
    [act('file_change', 'wrote a', { action: 'created' }), 'Wrote'],
    [act('file_change', 'x', { action: 'created' }), 'Created'],
    [act('file_change', 'EDIT a'), 'Edit'],
    [act('file_change', 'edited a'), 'Edit'],
    [act('file_change', 'deletedx'), 'Write'],
  ])('verb of %j is %s', (activity, verb) => {
    expect(fileChangeVerb(activity)).toBe(verb);
  });

  it.each([
    ['listGoogleContacts', '', 'Fetching Contact'],
    ['searchGmailMessages', '', 'Searching'],
    ['gmail_search_threads', '', 'Searching'],
    ['gmailtool', 'Searched inbox', 'Searching'],
    ['gmail_create_draft', '', 'Drafting'],
    ['updateGoogleMailDraft', '', 'Drafting'],
    ['sendGoogleMail', '', 'Sending'],
    ['gmail_get', '', 'Fetching Message'],
    ['gmail_research', '', 'Fetching'],
  ])('mail label of %s / %j is %s', (tool, message, label) => {
    expect(gmailActivityLabel(tool, message)).toBe(label);
  });

  it('hashes UTF-16 units with 32-bit wrap-around', () => {
    expect(templateIndexOfText('anything', 1)).toBe(0);
    expect(templateIndexOfText('', 2)).toBe(0);
    expect(templateIndexOfText('a', 2)).toBe(1); // 97
    expect(templateIndexOfText('ab', 7)).toBe((97 * 31 + 98) % 7);
    // Long texts overflow 32 bits: the same reference loop with explicit wrapping.
    const text = 'listGoogleCalendarEvents:Checking the calendar 😀';
    let h = 0;
    for (const unit of text.split('').map((c) => c.charCodeAt(0)))
      h = Number(BigInt.asIntN(32, BigInt(h) * 31n + BigInt(unit)));
    expect(templateIndexOfText(text, 5)).toBe(Math.abs(h) % 5);
  });

  it.each([
    ['readDocument', 'read', 'search'],
    [' editDocument ', 'write', 'search'],
    ['listTree', 'zap', 'folder'],
    ['web_search', 'zap', 'globe'],
    ['', 'zap', 'search'],
  ])('icons of %j', (tool, toolIcon, searchIcon) => {
    expect(toolRowIcon(tool)).toBe(toolIcon);
    expect(searchRowIcon(tool)).toBe(searchIcon);
  });
});

describe('buildActivityRows', () => {
  it('groups consecutive reads and drops repeats anywhere', () => {
    expect(
      rows(
        act('reading', 'Read a.md'),
        act('reading', 'Read b.md'),
        act('search', 'Searching x'),
        act('reading', 'Read  A.md'),
      ),
    ).toEqual([
      { label: 'a.md, b.md', iconKey: 'read', prefix: 'Read' },
      { label: 'x', iconKey: 'search', prefix: 'Searching' },
    ]);
  });

  it.each([
    ['Searching the web for cats', { label: 'cats', iconKey: 'globe', prefix: 'Searching' }],
    ['Searching the web for: cats', { label: 'for: cats', iconKey: 'globe', prefix: 'Searching' }],
  ])('a web search %j', (message, row) => {
    expect(rows(act('search', message, { tool: 'web_search' }))).toEqual([row]);
  });

  it('resolves outside providers in rule order and shows each once', () => {
    const info = vi.mocked(console.info);
    const calendar = rows(act('tool_call', 'Checking the calendar', { tool: 'listGoogleCalendarEvents' }));
    const again = rows(act('tool_call', 'Checking the calendar', { tool: 'listGoogleCalendarEvents' }));
    expect(again).toEqual(calendar);
    expect(calendar).toHaveLength(1);
    expect(calendar[0]).toMatchObject({ iconKey: 'google', emphasis: true });
    expect(providerLabelTemplates.map((t) => t.replace('{provider}', 'Google Calendar'))).toContain(
      calendar[0]?.label,
    );
    expect(info).toHaveBeenCalledWith(CHAT_STREAM_TAG, 'activity_bubble_icon_resolution', {
      tool: 'listGoogleCalendarEvents',
      iconKey: 'google',
      matchedBy: 'google-calendar',
    });

    const doc = rows(act('tool_call', 'Fetched doc', { tool: 'getGoogleDoc' }));
    expect(doc[0]?.label).toMatch(/^(Fetching|Pulling) from Gmail$/);
    expect(info).toHaveBeenCalledWith(CHAT_STREAM_TAG, 'activity_bubble_icon_resolution', {
      tool: 'getGoogleDoc',
      iconKey: 'google',
      matchedBy: 'gmail',
    });

    expect(rows(act('tool_call', 'Looked for mail', { tool: 'searchGmailMessages' }))).toEqual([
      { label: 'Searching', iconKey: 'google', prefix: 'Gmail', emphasis: true },
    ]);
    expect(info).toHaveBeenCalledWith(CHAT_STREAM_TAG, 'activity_bubble_icon_resolution', {
      tool: 'searchGmailMessages',
      iconKey: 'google',
      matchedBy: 'gmail-stream',
    });

    const slack = rows(
      act('tool_call', 'Read channel', { tool: 'slack_read_channel' }),
      act('tool_call', 'Posted', { tool: 'postSlackMessage' }),
    );
    expect(slack).toHaveLength(1);
    expect(slack[0]).toMatchObject({ iconKey: 'slack', emphasis: true });
  });

  it.each([
    ['OneDriveUpload', 'microsoft'],
    ['getMicrosoftMessage', 'outlook'],
    ['ListOutlookEvents', 'outlook'],
    ['listmicrosoftstuff', 'zap'],
    ['searchNotionPages', 'notion'],
  ])('%s gets the %s icon', (tool, icon) => {
    expect(rows(act('tool_call', 'did it', { tool }))[0]?.iconKey).toBe(icon);
  });

  it('drops a generic file change only when a specific one exists', () => {
    expect(rows(act('file_change', 'Edited file'), act('file_change', 'Edited notes.md'))).toEqual([
      { label: 'notes.md', iconKey: 'write', prefix: 'Edit' },
    ]);
    expect(rows(act('file_change', 'Edited a document'))).toEqual([
      { label: 'a document', iconKey: 'write', prefix: 'Edit' },
    ]);
  });

  it('shows deletions with the trash icon and tone', () => {
    expect(rows(act('file_change', 'old.md', { action: 'deleted' }))).toEqual([
      { label: 'old.md', iconKey: 'deleted', prefix: 'Deleted', tone: 'deleted' },
    ]);
    expect(
      rows(
        act('tool_call', 'Deleted tmp/x.md', { tool: 'removeThing' }),
        act('tool_call', 'deletePath', { tool: 'deletePath' }),
      ),
    ).toEqual([{ label: 'tmp/x.md, deletePath', iconKey: 'deleted', prefix: 'Deleted', tone: 'deleted' }]);
  });

  it('covers search-like tool calls, plain tools, warnings, skills and hidden tools', () => {
    expect(
      rows(
        act('tool_call', 'Searching files', { tool: 'listTree' }),
        act('tool_call', 'Using tool', { tool: 'mystery' }),
        act('tool_call', 'Read plan', { tool: 'readDocument' }),
        act('tool_call', 'Created a', { tool: 'createDirectory' }),
        act('skill', 'skill: charts'),
        act('warning', 'Slow provider'),
        act('activity', 'status note'),
        act('thinking', 'hmm'),
      ),
    ).toEqual([
      { label: 'files', iconKey: 'folder', prefix: 'Searching' },
      { label: 'Using tool', iconKey: 'zap' },
      { label: 'Read plan', iconKey: 'read' },
      { label: 'charts', iconKey: 'skill', prefix: 'Skill' },
      { label: 'Slow provider', iconKey: 'murtavine' },
    ]);
  });
});

describe('working line', () => {
  const warning = act('warning', 'Provider busy. Retrying in 3 seconds... attempt 1/5.', {
    createdAtMs: 10_000,
  });

  it.each([
    [11_200, 'Provider busy. Retrying in 2 seconds... attempt 1/5.', true],
    [12_200, 'Provider busy. Retrying in 1 second... attempt 1/5.', true],
    [13_000, 'Provider busy. Retrying in 0 seconds... attempt 1/5.', false],
    [20_000, 'Provider busy. Retrying in 0 seconds... attempt 1/5.', false],
    [5_000, 'Provider busy. Retrying in 3 seconds... attempt 1/5.', true],
  ])('at %i ms the warning reads %j', (now, text, running) => {
    expect(retryCountdownText(warning, now)).toBe(text);
    expect(countdownRunning([warning], now)).toBe(running);
  });

  it.each([
    act('warning', 'Retrying in 3 seconds... attempt 1/5.'),
    act('reading', 'Retrying in 3 seconds... attempt 1/5.', { createdAtMs: 0 }),
    act('warning', 'Retrying in 3 seconds, attempt 1/5', { createdAtMs: 0 }),
  ])('%j keeps its text', (activity) => {
    expect(retryCountdownText(activity, 99_999)).toBe(activity.message);
  });

  it.each([
    [[], 'Searching in Murtavine'],
    [[act('activity', 'note')], 'Searching in Murtavine'],
    [[act('reading', 'Read a')], 'Reading'],
    [[act('search', 'q')], 'Searching'],
    [[act('file_change', 'x', { action: 'deleted' })], 'Deleting file'],
    [[act('file_change', 'x')], 'Writing file'],
    [[act('tool_call', ' Searching files ')], 'Searching files'],
    [[act('warning', 'Slow'), act('thinking', 'hmm')], 'Slow'],
  ] as [LiveActivity[], string][])('status of %j', (activities, text) => {
    expect(workingStatusText(activities)).toBe(text);
  });

  it('merges the single activity or the status note only into an empty list', () => {
    const one = act('search', 'q');
    expect(mergeLiveActivities([one], act('reading', 'r'), 'note')).toEqual([one]);
    expect(mergeLiveActivities([], one, 'note')).toEqual([one]);
    expect(mergeLiveActivities(undefined, undefined, ' note ')).toEqual([
      { kind: 'activity', message: 'note' },
    ]);
    expect(mergeLiveActivities(undefined, undefined, '  ')).toBeUndefined();
  });
});

describe('edit card data', () => {
  const change = (
    path: string,
    action: FileChange['action'],
    fields: Partial<FileChange> = {},
  ): FileChange => ({
    action,
    path,
    filename: path.split('/').pop() as string,
    ...fields,
  });

  it('merges changes of one path under the strongest action', () => {
    expect(
      mergeFileChanges([
        change('a.md', 'edited'),
        change('b.md', 'created'),
        change('a.md', 'deleted', { displayTitle: 'A', sourcePath: 's' }),
        change('a.md', 'moved', { displayTitle: 'ignored' }),
        change('', 'edited', { filename: 'loose.md' }),
      ]),
    ).toEqual([
      { action: 'deleted', path: 'a.md', filename: 'a.md', count: 3, displayTitle: 'A', sourcePath: 's' },
      { action: 'created', path: 'b.md', filename: 'b.md', count: 1 },
      { action: 'edited', path: '', filename: 'loose.md', count: 1 },
    ]);
  });

  it.each([
    [['moved', 'created'], 'Changed 2 files'],
    [['moved'], 'Moved 1 file'],
    [['edited', 'edited'], 'Edited 2 files'],
    [['deleted'], 'Deleted 1 file'],
    [['changed', 'changed', 'changed'], 'Changed 3 files'],
  ] as [FileChange['action'][], string][])('title of %j', (actions, title) => {
    expect(editCardTitle(mergeFileChanges(actions.map((action, i) => change(`f${i}`, action))))).toBe(title);
  });

  it.each([
    ['notes/q3-board_review.md', undefined, 'Q3 Board Review'],
    ['notes/q3-board_review.md', '  Board  ', 'Board'],
    ['a/b/', undefined, 'B'],
    ['archive.tar.gz', undefined, 'Archive.tar'],
    ['.env', undefined, '.env'],
    ['--__.md', undefined, '--__.md'],
  ])('card title of %j', (name, title, shown) => {
    expect(changeCardTitle(name, title)).toBe(shown);
  });
});
