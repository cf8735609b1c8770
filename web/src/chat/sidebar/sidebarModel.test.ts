import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  EXPANDED_GROUPS_KEY,
  groupConversations,
  placeMenu,
  readExpandedGroups,
  sidebarStatusOf,
  sortProjects,
  writeExpandedGroups,
} from './sidebarModel';

const project = (id: string, name = id) => ({ id, name });
const chat = (id: string, project_id: string | null | undefined, updated_at = '2026-01-01T00:00:00Z') => ({
  id,
  title: id,
  project_id,
  updated_at,
});

describe('project order', () => {
  it.each([
    [
      ['Zeta', 'alpha', 'Beta'],
      ['alpha', 'Beta', 'Zeta'],
    ],
    [
      ['Émile', 'Delta', 'Frank'],
      ['Delta', 'Émile', 'Frank'],
    ],
    [
      ['Zulu', 'über', 'Uno', 'alpha'],
      ['alpha', 'über', 'Uno', 'Zulu'],
    ],
  ])('%j sorts as %j, ignoring case and accents', (names, expected) => {
    expect(sortProjects(names.map((n) => project(n))).map((p) => p.name)).toEqual(expected);
  });
});

describe('groups', () => {
  it('puts Conversations first, projects in order, rows newest first, and drops chats of unknown projects', () => {
    const groups = groupConversations(
      [
        chat('old', null, '2026-01-01T00:00:00Z'),
        chat('new', undefined, '2026-03-01T00:00:00Z'),
        chat('p1', 'b', '2026-01-05T00:00:00Z'),
        chat('p2', 'b', '2026-02-05T00:00:00Z'),
        chat('lost', 'gone'),
        chat('undated', null, 'not a date'),
      ],
      [project('b', 'beta'), project('a', 'Alpha')],
    );
    expect(groups.map((g) => [g.key, g.name, g.conversations.map((c) => c.id)])).toEqual([
      ['unfiled', 'Conversations', ['new', 'old', 'undated']],
      ['a', 'Alpha', []],
      ['b', 'beta', ['p2', 'p1']],
    ]);
  });
});

describe('stored expanded groups', () => {
  afterEach(() => window.localStorage.clear());

  it.each([
    ['missing', null, []],
    ['not JSON', '{oops', []],
    ['an object', '{"a":1}', []],
    ['a string', '"unfiled"', []],
    ['mixed items', '["unfiled", 3, null, "p1", {"x":1}]', ['unfiled', 'p1']],
  ])('%s reads as %j', (_name, stored, expected) => {
    if (stored !== null) window.localStorage.setItem(EXPANDED_GROUPS_KEY, stored);
    expect([...readExpandedGroups()]).toEqual(expected);
  });

  it('writes a JSON array and ignores a refused write', () => {
    writeExpandedGroups(new Set(['unfiled', 'p1']));
    expect(window.localStorage.getItem(EXPANDED_GROUPS_KEY)).toBe('["unfiled","p1"]');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(() => writeExpandedGroups(new Set(['x']))).not.toThrow();
  });
});

describe('menu placement', () => {
  const viewport = { width: 1000, height: 800 };
  it.each([
    // kind, trigger, projects, viewport, expected
    [
      'project below',
      'project',
      { top: 100, bottom: 120, right: 300 },
      0,
      viewport,
      { left: 172, top: 126, openUp: false },
    ],
    [
      'conversation below',
      'conversation',
      { top: 100, bottom: 120, right: 300 },
      3,
      viewport,
      { left: 118, top: 126, openUp: false },
    ],
    [
      'clamped left',
      'conversation',
      { top: 100, bottom: 120, right: 50 },
      0,
      viewport,
      { left: 8, top: 126, openUp: false },
    ],
    [
      'clamped right',
      'project',
      { top: 100, bottom: 120, right: 1200 },
      0,
      viewport,
      { left: 864, top: 126, openUp: false },
    ],
    [
      'near the bottom opens up',
      'conversation',
      { top: 700, bottom: 720, right: 300 },
      0,
      viewport,
      { left: 118, top: 694, openUp: true },
    ],
    [
      'up, held at the top margin',
      'project',
      { top: 12, bottom: 20, right: 300 },
      0,
      { width: 1000, height: 22 },
      { left: 172, top: 8, openUp: true },
    ],
    [
      'more projects, more height: opens up',
      'conversation',
      { top: 400, bottom: 420, right: 300 },
      8,
      viewport,
      { left: 118, top: 394, openUp: true },
    ],
    [
      'fewer projects fit below',
      'conversation',
      { top: 400, bottom: 420, right: 300 },
      6,
      viewport,
      { left: 118, top: 426, openUp: false },
    ],
    [
      'below clamped to the window',
      'project',
      { top: 790, bottom: 798, right: 300 },
      0,
      { width: 1000, height: 1000 },
      { left: 172, top: 804, openUp: false },
    ],
    [
      'staying down when there is less room above',
      'conversation',
      { top: 10, bottom: 30, right: 300 },
      0,
      { width: 1000, height: 60 },
      { left: 118, top: 36, openUp: false },
    ],
  ] as const)('%s', (_name, kind, trigger, projects, size, expected) => {
    const placed = placeMenu(kind, trigger, projects, size);
    expect({ left: placed.left, top: placed.top, openUp: placed.openUp }).toEqual(expected);
  });

  it('estimates 62 for a project menu and 140 + 34 per project for a conversation menu', () => {
    const at = { top: 0, bottom: 0, right: 500 };
    expect(placeMenu('project', at, 9, viewport)).toMatchObject({ width: 128, estimatedHeight: 62 });
    expect(placeMenu('conversation', at, 0, viewport)).toMatchObject({ width: 182, estimatedHeight: 140 });
    expect(placeMenu('conversation', at, 5, viewport)).toMatchObject({ estimatedHeight: 310 });
  });
});

describe('badge lookup', () => {
  it.each([
    ['under the key of the id', { c1: 'local:1' }, { 'local:1': 'streaming' }, 'streaming'],
    ['the key wins over the id', { c1: 'local:1' }, { 'local:1': 'error', c1: 'streaming' }, 'error'],
    ['under the id (a local chat listed by its key)', {}, { c1: 'done-unread' }, 'done-unread'],
    ['under conversation:id', {}, { 'conversation:c1': 'error' }, 'error'],
    ['an unknown status shows nothing', {}, { c1: 'idle' }, null],
    ['nothing known', {}, {}, null],
  ])('%s', (_name, idToKey, statuses, expected) => {
    expect(sidebarStatusOf('c1', idToKey, statuses)).toBe(expected);
  });

  it.each(['constructor', 'toString', '__proto__'])('an id %j that names an Object member', (id) => {
    expect(sidebarStatusOf(id, {}, { [`conversation:${id}`]: 'streaming' })).toBe('streaming');
    expect(sidebarStatusOf(id, {}, {})).toBeNull();
  });
});
