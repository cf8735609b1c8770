// The icons a pinned application may carry on the rail, by id.
import {
  Activity,
  Archive,
  BookOpen,
  Briefcase,
  Building2,
  CalendarDays,
  ChartColumn,
  ClipboardList,
  CreditCard,
  Database,
  DollarSign,
  FileText,
  FolderKanban,
  Globe,
  Inbox,
  Kanban,
  LayoutDashboard,
  ListTodo,
  Mail,
  MapIcon,
  MessageSquare,
  Rocket,
  Search,
  ShoppingCart,
  Table2,
  Target,
  TrendingUp,
  UserRound,
  Users,
  Wrench,
  type LucideIcon,
} from 'lucide-react';
import { DEFAULT_SIDEBAR_ICON } from './defaultSidebarIcon';

export { DEFAULT_SIDEBAR_ICON };

export interface SidebarIconEntry {
  id: string;
  label: string;
  glyph: LucideIcon;
}

export const sidebarIcons: readonly SidebarIconEntry[] = [
  { id: 'layout-dashboard', label: 'Dashboard', glyph: LayoutDashboard },
  { id: 'bar-chart', label: 'Chart', glyph: ChartColumn },
  { id: 'kanban', label: 'Kanban', glyph: Kanban },
  { id: 'table', label: 'Table', glyph: Table2 },
  { id: 'calendar', label: 'Calendar', glyph: CalendarDays },
  { id: 'clipboard-list', label: 'Checklist', glyph: ClipboardList },
  { id: 'list-todo', label: 'Tasks', glyph: ListTodo },
  { id: 'briefcase', label: 'Work', glyph: Briefcase },
  { id: 'folder-kanban', label: 'Projects', glyph: FolderKanban },
  { id: 'file-text', label: 'Document', glyph: FileText },
  { id: 'book-open', label: 'Knowledge', glyph: BookOpen },
  { id: 'search', label: 'Search', glyph: Search },
  { id: 'database', label: 'Database', glyph: Database },
  { id: 'archive', label: 'Archive', glyph: Archive },
  { id: 'inbox', label: 'Inbox', glyph: Inbox },
  { id: 'mail', label: 'Mail', glyph: Mail },
  { id: 'message', label: 'Messages', glyph: MessageSquare },
  { id: 'users', label: 'Team', glyph: Users },
  { id: 'user', label: 'Person', glyph: UserRound },
  { id: 'building', label: 'Company', glyph: Building2 },
  { id: 'shopping-cart', label: 'Sales', glyph: ShoppingCart },
  { id: 'credit-card', label: 'Billing', glyph: CreditCard },
  { id: 'dollar', label: 'Revenue', glyph: DollarSign },
  { id: 'trending-up', label: 'Growth', glyph: TrendingUp },
  { id: 'activity', label: 'Activity', glyph: Activity },
  { id: 'target', label: 'Goals', glyph: Target },
  { id: 'map', label: 'Map', glyph: MapIcon },
  { id: 'globe', label: 'Web', glyph: Globe },
  { id: 'rocket', label: 'Launch', glyph: Rocket },
  { id: 'wrench', label: 'Tools', glyph: Wrench },
];

const BY_ID = new Map(sidebarIcons.map((entry) => [entry.id, entry]));

export function sidebarIconEntry(id: string): SidebarIconEntry {
  return BY_ID.get(id) ?? (BY_ID.get(DEFAULT_SIDEBAR_ICON) as SidebarIconEntry);
}

/** An unknown id draws the dashboard glyph. */
export function SidebarIcon({
  icon,
  size = 16,
  strokeWidth = 1.85,
}: {
  icon: string;
  size?: number;
  strokeWidth?: number;
}) {
  const { glyph: Glyph, id } = sidebarIconEntry(icon);
  return <Glyph aria-hidden="true" size={size} strokeWidth={strokeWidth} data-icon={id} />;
}
