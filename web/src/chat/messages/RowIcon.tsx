import BookOpenText from 'lucide-react/icons/book-open-text';
import FilePenLine from 'lucide-react/icons/file-pen-line';
import FileText from 'lucide-react/icons/file-text';
import Folder from 'lucide-react/icons/folder';
import Globe from 'lucide-react/icons/globe';
import Search from 'lucide-react/icons/search';
import Trash2 from 'lucide-react/icons/trash-2';
import Zap from 'lucide-react/icons/zap';
import type { LucideIcon } from 'lucide-react';
import type { IconKey, LineIconKey, ProviderIconKey } from './activityRows';

const LINE_ICONS: Record<LineIconKey, LucideIcon> = {
  deleted: Trash2,
  search: Search,
  folder: Folder,
  globe: Globe,
  read: FileText,
  skill: BookOpenText,
  write: FilePenLine,
  zap: Zap,
};

// Plain lettered marks of our own; no provider's artwork is shipped.
const PROVIDER_MARKS: Record<ProviderIconKey, { letter: string; colour: string }> = {
  google: { letter: 'G', colour: '#3b6fd4' },
  microsoft: { letter: 'M', colour: '#2f7d5b' },
  notion: { letter: 'N', colour: '#3a3a3a' },
  outlook: { letter: 'O', colour: '#1f6fb2' },
  slack: { letter: 'S', colour: '#7a3f8f' },
  murtavine: { letter: 'm', colour: '#c2571a' },
};

const markUri = ({ letter, colour }: { letter: string; colour: string }): string =>
  'data:image/svg+xml,' +
  encodeURIComponent(
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect width="16" height="16" rx="4" fill="${colour}"/>` +
      `<text x="8" y="12" font-family="sans-serif" font-size="10" font-weight="700" text-anchor="middle" fill="#fff">${letter}</text></svg>`,
  );

const PROVIDER_URIS = Object.fromEntries(
  Object.entries(PROVIDER_MARKS).map(([key, mark]) => [key, markUri(mark)]),
) as Record<ProviderIconKey, string>;

export function RowIcon({ iconKey }: { iconKey: IconKey }) {
  if (iconKey in PROVIDER_URIS) {
    return (
      <img
        className="activity-provider-mark"
        data-icon={iconKey}
        src={PROVIDER_URIS[iconKey as ProviderIconKey]}
        alt=""
        width={14}
        height={14}
      />
    );
  }
  const Icon = LINE_ICONS[iconKey as LineIconKey] ?? Zap;
  return <Icon data-icon={iconKey} size={14} strokeWidth={2} aria-hidden="true" focusable="false" />;
}
