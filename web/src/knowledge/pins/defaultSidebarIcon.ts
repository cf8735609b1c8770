// Kept apart from the icon table, so that the pin store loads without the icons.
export const DEFAULT_SIDEBAR_ICON = 'layout-dashboard';
