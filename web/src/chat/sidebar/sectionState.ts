// The section's state changes as pure rules: how many rows each group draws,
// the open floating menu, and the inline name forms.
import { ownEntry } from '../ownEntry';
import { FIRST_ROWS, MORE_ROWS, type ConversationGroupModel, type MenuPlacement } from './sidebarModel';

/** Rows shown per group before "Load more", by group key; a group not listed shows the first rows. */
export type RowLimits = Readonly<Record<string, number>>;

export const rowLimitOf = (limits: RowLimits, key: string): number => ownEntry(limits, key) ?? FIRST_ROWS;

export const withMoreRows = (limits: RowLimits, key: string): RowLimits => ({
  ...limits,
  [key]: rowLimitOf(limits, key) + MORE_ROWS,
});

/** A collapsed group starts again from its first rows. */
export function withoutRowLimit(limits: RowLimits, key: string): RowLimits {
  const next = { ...limits };
  delete next[key];
  return next;
}

const wantedOf = (group: ConversationGroupModel, limits: RowLimits) =>
  Math.min(group.conversations.length, rowLimitOf(limits, group.key));

/** Rows the expanded groups want drawn within their limits. */
export function wantedRowCount(
  groups: readonly ConversationGroupModel[],
  expanded: ReadonlySet<string>,
  limits: RowLimits,
): number {
  return groups.reduce((sum, group) => (expanded.has(group.key) ? sum + wantedOf(group, limits) : sum), 0);
}

/** The rows drawn so far, handed to the expanded groups in their order; a group not listed draws none. */
export function rowBudgets(
  groups: readonly ConversationGroupModel[],
  expanded: ReadonlySet<string>,
  limits: RowLimits,
  budget: number,
): ReadonlyMap<string, number> {
  let left = budget;
  const byGroup = new Map<string, number>();
  for (const group of groups) {
    if (!expanded.has(group.key)) continue;
    const wanted = wantedOf(group, limits);
    byGroup.set(group.key, Math.min(wanted, left));
    left = Math.max(0, left - wanted);
  }
  return byGroup;
}

export type MenuKind = 'project' | 'conversation';

export interface OpenMenu {
  kind: MenuKind;
  id: string;
  trigger: HTMLElement;
  placement: MenuPlacement;
}

export const isMenuOf = (menu: OpenMenu | null, kind: MenuKind, id: string): boolean =>
  menu !== null && menu.kind === kind && menu.id === id;

/** A trigger's second press closes its menu; any other opens the new one in its place. */
export const toggledMenu = (
  open: OpenMenu | null,
  kind: MenuKind,
  id: string,
  opened: () => OpenMenu,
): OpenMenu | null => (isMenuOf(open, kind, id) ? null : opened());

/** A name form's text and what it said about the last try. */
export interface NameForm {
  text: string;
  error: string;
}

/** A rename: the form of one project or conversation. */
export interface Editing extends NameForm {
  id: string;
}

export const withText = <F extends NameForm>(form: F | null, text: string): F | null =>
  form ? { ...form, text } : form;

export const withError = <F extends NameForm>(form: F | null, error: string): F | null =>
  form ? { ...form, error } : form;

/** The trimmed name to send, or the error an empty one gets. */
export function checkedName(text: string, emptyError: string): { name: string } | { error: string } {
  const name = text.trim();
  return name === '' ? { error: emptyError } : { name };
}
