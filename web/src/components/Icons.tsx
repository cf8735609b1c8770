// The frame's few line icons, drawn in the current text colour.
import type { ReactNode } from 'react';

/** A 24-unit line icon frame, decorative (hidden from assistive technology). */
export function LineIcon({
  size,
  strokeWidth = 1.85,
  children,
}: {
  size: number;
  strokeWidth?: number;
  children: ReactNode;
}) {
  return (
    <svg
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

export const MessageIcon = ({ size = 17 }: { size?: number }) => (
  <LineIcon size={size}>
    <path d="M21 15a2 2 0 0 1-2 2H7l-4 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2z" />
  </LineIcon>
);

export const FolderIcon = ({ size = 17 }: { size?: number }) => (
  <LineIcon size={size}>
    <path d="M20 20a2 2 0 0 0 2-2V8a2 2 0 0 0-2-2h-7.9a2 2 0 0 1-1.69-.9L9.6 3.9A2 2 0 0 0 7.93 3H4a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2Z" />
  </LineIcon>
);

export const TrashIcon = ({ size = 14 }: { size?: number }) => (
  <LineIcon size={size}>
    <path d="M3 6h18M8 6V4h8v2M19 6l-1 14H6L5 6M10 11v6M14 11v6" />
  </LineIcon>
);

export const PanelCloseIcon = ({ size = 16 }: { size?: number }) => (
  <LineIcon size={size}>
    <rect x="3" y="3" width="18" height="18" rx="2" />
    <path d="M15 3v18M8 9l3 3-3 3" />
  </LineIcon>
);

export const SunIcon = ({ size = 16 }: { size?: number }) => (
  <LineIcon size={size}>
    <circle cx="12" cy="12" r="4" />
    <path d="M12 2v2M12 20v2M4.93 4.93l1.41 1.41M17.66 17.66l1.41 1.41M2 12h2M20 12h2M6.34 17.66l-1.41 1.41M19.07 4.93l-1.41 1.41" />
  </LineIcon>
);

export const MoonIcon = ({ size = 16 }: { size?: number }) => (
  <LineIcon size={size}>
    <path d="M12 3a6 6 0 0 0 9 9 9 9 0 1 1-9-9Z" />
  </LineIcon>
);

export const CloseIcon = ({ size = 16 }: { size?: number }) => (
  <LineIcon size={size}>
    <path d="M18 6 6 18M6 6l12 12" />
  </LineIcon>
);

export const DashboardIcon = ({ size = 16 }: { size?: number }) => (
  <LineIcon size={size}>
    <rect x="3" y="3" width="7" height="9" rx="1" />
    <rect x="14" y="3" width="7" height="5" rx="1" />
    <rect x="14" y="12" width="7" height="9" rx="1" />
    <rect x="3" y="16" width="7" height="5" rx="1" />
  </LineIcon>
);
