import { useLayoutEffect, useMemo, useRef } from 'react';
import { advanceAnswer, type AnswerView, type GrowingAnswer } from './answerWindows';

/** The answer's windows and sources; a grown text prepares only what it added. */
export function useAnswerWindows(text: string): AnswerView {
  const last = useRef<GrowingAnswer | null>(null);
  const growing = useMemo(() => advanceAnswer(last.current, text), [text]);
  useLayoutEffect(() => {
    last.current = growing;
  }, [growing]);
  return growing.view;
}
