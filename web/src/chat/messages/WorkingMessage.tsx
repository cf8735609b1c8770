import type { ReactNode } from 'react';
import type { LiveActivity, ReadActivity } from '../types';
import {
  buildActivityRows,
  mergeLiveActivities,
  readingActivityOf,
  visibleActivities,
  workingStatusText,
} from './activityRows';
import { ActivityBubbleList, TypingDots } from './ActivityBubbleList';
import { useRetryCountdown } from './useRetryCountdown';
import './messages.css';

const NO_ACTIVITIES: readonly LiveActivity[] = [];

export function WorkingStatusLine({ activities }: { activities: readonly LiveActivity[] }) {
  const counted = useRetryCountdown(activities);
  const text = workingStatusText(counted);
  return (
    <div className="message-working-wrap live-progress-activity">
      <div className="message-working" role="status" aria-label={text}>
        {text}
        <TypingDots />
      </div>
    </div>
  );
}

export function LiveThinkingBlock({
  activities,
  children,
}: {
  activities: readonly LiveActivity[];
  children?: ReactNode;
}) {
  const counted = useRetryCountdown(activities);
  const rows = buildActivityRows(visibleActivities(counted));
  const hasChildren = children !== undefined && children !== null && children !== false;
  if (!hasChildren && rows.length === 0) return null;
  return (
    <div className="live-thinking-block" role="note" aria-label="Live response">
      {hasChildren && (
        <div className="live-stream-frame">
          <div className="live-stream-answer">{children}</div>
        </div>
      )}
      {rows.length > 0 && (
        <div className="live-tool-action-items">
          <div className="live-tool-activity">
            <ActivityBubbleList rows={rows} variant="live" />
          </div>
        </div>
      )}
    </div>
  );
}

export function WorkingMessage({
  liveActivity,
  liveActivities,
  readActivities,
  statusNote,
}: {
  liveActivity?: LiveActivity;
  liveActivities?: LiveActivity[];
  readActivities?: ReadActivity[];
  statusNote?: string;
}) {
  const merged = mergeLiveActivities(liveActivities, liveActivity, statusNote);
  const reading = merged ? undefined : readingActivityOf(readActivities);
  const activities = merged ?? (reading ? [reading] : NO_ACTIVITIES);
  return (
    <>
      <WorkingStatusLine activities={activities} />
      <LiveThinkingBlock activities={activities} />
    </>
  );
}
