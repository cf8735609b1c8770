import { describe, expect, it } from 'vitest';
import {
  checkedName,
  isMenuOf,
  rowBudgets,
  rowLimitOf,
  toggledMenu,
  wantedRowCount,
  withError,
  withMoreRows,
  withoutRowLimit,
  withText,
  type OpenMenu,
} from './sectionState';
import { FIRST_ROWS, MORE_ROWS, type ConversationGroupModel } from './sidebarModel';

const group = (key: string, rows: number): ConversationGroupModel => ({
  key,
  name: key,
  project: null,
  conversations: Array.from({ length: rows }, (_, i) => ({ id: `${key}-${i}`, title: '' })),
});

describe('row limits', () => {
  it('starts from the first rows, grows by a step, and a removed limit starts again', () => {
    expect(rowLimitOf({}, 'p')).toBe(FIRST_ROWS);
    const more = withMoreRows(withMoreRows({}, 'p'), 'p');
    expect(rowLimitOf(more, 'p')).toBe(FIRST_ROWS + 2 * MORE_ROWS);
    expect(rowLimitOf(withoutRowLimit(more, 'p'), 'p')).toBe(FIRST_ROWS);
  });

  it('reads no Object member for a group keyed like one', () => {
    expect(rowLimitOf({}, 'constructor')).toBe(FIRST_ROWS);
    expect(rowLimitOf(withMoreRows({}, '__proto__'), '__proto__')).toBe(FIRST_ROWS + MORE_ROWS);
  });
});

describe('row budgets', () => {
  const groups = [group('a', 10), group('b', 100), group('c', 5)];

  it.each([
    ['all expanded, a budget that covers them', ['a', 'b', 'c'], 200, { a: 10, b: FIRST_ROWS, c: 5 }],
    ['a short budget goes to the groups in order', ['a', 'b', 'c'], 25, { a: 10, b: 15, c: 0 }],
    ['a collapsed group takes none and is not listed', ['a', 'c'], 12, { a: 10, c: 2 }],
  ])('%s', (_, open, budget, drawn) => {
    const expanded = new Set(open);
    expect(Object.fromEntries(rowBudgets(groups, expanded, {}, budget))).toEqual(drawn);
  });

  it('wants the expanded groups rows up to their limits', () => {
    expect(wantedRowCount(groups, new Set(['a', 'b']), {})).toBe(10 + FIRST_ROWS);
    expect(wantedRowCount(groups, new Set(['b']), withMoreRows({}, 'b'))).toBe(FIRST_ROWS + MORE_ROWS);
    expect(wantedRowCount(groups, new Set(), {})).toBe(0);
  });
});

describe('the open menu', () => {
  const trigger = {} as HTMLElement;
  const placement = { left: 0, top: 0, width: 0, openUp: false, estimatedHeight: 0 };
  const menuOf = (kind: OpenMenu['kind'], id: string): OpenMenu => ({ kind, id, trigger, placement });

  it('closes on its own trigger and opens another in its place', () => {
    const open = menuOf('project', 'p');
    expect(toggledMenu(open, 'project', 'p', () => menuOf('project', 'p'))).toBeNull();
    expect(toggledMenu(open, 'conversation', 'p', () => menuOf('conversation', 'p'))).toEqual(
      menuOf('conversation', 'p'),
    );
    expect(toggledMenu(null, 'project', 'p', () => open)).toBe(open);
    expect(isMenuOf(open, 'project', 'q')).toBe(false);
  });
});

describe('name forms', () => {
  it('sends the trimmed name and refuses a blank one', () => {
    expect(checkedName('  Plans ', 'empty')).toEqual({ name: 'Plans' });
    expect(checkedName(' \t', 'empty')).toEqual({ error: 'empty' });
  });

  it('changes an open form and leaves a closed one closed', () => {
    const form = { id: 'p', text: 'a', error: 'old' };
    expect(withText(form, 'b')).toEqual({ id: 'p', text: 'b', error: 'old' });
    expect(withError(form, 'taken')).toEqual({ id: 'p', text: 'a', error: 'taken' });
    expect(withText(null, 'b')).toBeNull();
    expect(withError(null, 'taken')).toBeNull();
  });
});
