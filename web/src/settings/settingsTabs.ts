export type SettingsTabId = 'account' | 'connection' | 'apps' | 'workspace' | 'chat' | 'speech';

export interface SettingsTab {
  id: SettingsTabId;
  group: string;
  label: string;
  caption: string;
}

/** In navigation order; consecutive tabs of one group form its block. */
export const SETTINGS_TABS: readonly SettingsTab[] = [
  { id: 'account', group: 'Account', label: 'Account', caption: 'Profile' },
  { id: 'connection', group: 'Account', label: 'Connections', caption: 'Personal apps' },
  { id: 'apps', group: 'Account', label: 'Apps', caption: 'Custom and MCPs' },
  { id: 'workspace', group: 'Workspace', label: 'Workspace', caption: 'Slack' },
  { id: 'chat', group: 'Chat', label: 'Chat', caption: 'Scroll behavior' },
  { id: 'speech', group: 'Chat', label: 'Dictation', caption: 'Speech-to-text' },
];

export function settingsTabGroups(): Array<{ group: string; tabs: SettingsTab[] }> {
  const groups: Array<{ group: string; tabs: SettingsTab[] }> = [];
  for (const tab of SETTINGS_TABS) {
    const last = groups[groups.length - 1];
    if (last && last.group === tab.group) last.tabs.push(tab);
    else groups.push({ group: tab.group, tabs: [tab] });
  }
  return groups;
}
