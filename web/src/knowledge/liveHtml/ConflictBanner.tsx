// Shown when a save met a newer revision: keep this view's work or take the
// service's.

export function ConflictBanner({
  onKeepMine,
  onLoadLatest,
}: {
  onKeepMine: () => void;
  onLoadLatest: () => void;
}) {
  return (
    <div className="live-html-conflict" role="alert">
      <span>This document changed elsewhere.</span>
      <button type="button" className="live-html-conflict-action" onClick={onKeepMine}>
        Keep mine
      </button>
      <button type="button" className="live-html-conflict-action" onClick={onLoadLatest}>
        Load latest
      </button>
    </div>
  );
}
