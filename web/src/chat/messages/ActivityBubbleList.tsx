import type { ActivityRow } from './activityRows';
import { RowIcon } from './RowIcon';
import './messages.css';

export function ActivityBubbleList({
  rows,
  variant = 'searching',
}: {
  rows: readonly ActivityRow[];
  variant?: 'searching' | 'live';
}) {
  if (rows.length === 0) return null;
  return (
    <div className={`activity-bubble-list activity-bubble-list--${variant}`}>
      {rows.map((row, index) => (
        <div
          key={`${row.iconKey}:${index}`}
          className={
            row.tone ? `activity-bubble-row activity-bubble-row--${row.tone}` : 'activity-bubble-row'
          }
        >
          <span className="activity-bubble-icon" aria-hidden="true">
            <RowIcon iconKey={row.iconKey} />
          </span>
          <span className="activity-bubble-label">
            {row.prefix !== undefined ? (
              <>
                <strong>{row.prefix}</strong> {row.label}
              </>
            ) : row.emphasis ? (
              <strong>{row.label}</strong>
            ) : (
              row.label
            )}
          </span>
        </div>
      ))}
    </div>
  );
}

export function TypingDots() {
  return (
    <span className="activity-typing-dots" aria-hidden="true">
      <span />
      <span />
      <span />
    </span>
  );
}
