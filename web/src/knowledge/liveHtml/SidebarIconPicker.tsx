// The dialog that picks the rail icon of a page being pinned.
import { ModalFrame } from '../../components/Dialogs';
import { SidebarIcon, sidebarIcons } from '../pins/sidebarIcons';

export function SidebarIconPicker({
  onChoose,
  onClose,
}: {
  onChoose: (icon: string) => void;
  onClose: () => void;
}) {
  return (
    <ModalFrame
      label="Choose sidebar icon"
      title="Add to sidebar"
      className="sidebar-icon-picker-modal"
      closeOnBackdrop
      icon={<SidebarIcon icon="layout-dashboard" size={18} />}
      onClose={onClose}
    >
      <div className="sidebar-icon-picker-grid" role="listbox" aria-label="Sidebar icons">
        {sidebarIcons.map((entry) => (
          <button
            key={entry.id}
            type="button"
            className="sidebar-icon-picker-option"
            aria-label={entry.label}
            title={entry.label}
            onClick={() => onChoose(entry.id)}
          >
            <SidebarIcon icon={entry.id} size={18} />
          </button>
        ))}
      </div>
    </ModalFrame>
  );
}
