// "Saved …" in the live page's toolbar: whole units, rounded down.

export function formatSavedAgo(savedAt: number, now: number = Date.now()): string {
  const seconds = Math.floor((now - savedAt) / 1000);
  if (seconds < 5) return 'just now';
  if (seconds < 60) return `${seconds}s ago`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return new Date(savedAt).toLocaleDateString();
}
