// The dictation feature: its settings panel and recording controls arrive
// with their issue. Its commands are desktop-only, so it has no browser rows.
export {};
