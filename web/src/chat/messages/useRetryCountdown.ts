import { useEffect, useMemo, useState } from 'react';
import type { LiveActivity } from '../types';
import { countdownRunning, retryCountdownText } from './activityRows';

export const COUNTDOWN_TICK_MS = 1000;

/** Rewrites retry warnings to count down; the clock runs only while one still counts. */
export function useRetryCountdown(activities: readonly LiveActivity[]): readonly LiveActivity[] {
  const [now, setNow] = useState(() => Date.now());
  const running = countdownRunning(activities, now);
  useEffect(() => {
    if (!running) return undefined;
    setNow(Date.now());
    const timer = window.setInterval(() => setNow(Date.now()), COUNTDOWN_TICK_MS);
    return () => window.clearInterval(timer);
  }, [running]);
  return useMemo(() => {
    const texts = activities.map((activity) => retryCountdownText(activity, now));
    if (texts.every((text, i) => text === activities[i]?.message)) return activities;
    return activities.map((activity, i) =>
      texts[i] === activity.message ? activity : { ...activity, message: texts[i] as string },
    );
  }, [activities, now]);
}
