// Streams a 20,000-character answer into MessageMarkdown as a chat turn paints it.
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { MessageMarkdown } from '../../src/components/markdown';
import type { ChatSource } from '../../src/chat/types';
import { buildAnswer } from './growthAnswer';

const LENGTH = 20_000;
const STEP = 50;
const STEPS = LENGTH / STEP;

const citations: ChatSource[] = Array.from({ length: 40 }, (_, i) => ({
  id: `s${i + 1}`,
  kind: 'murtavine_document',
  path: `/docs/${i + 1}.md`,
  title: `Source ${i + 1}`,
  content: '',
  citationIndex: i + 1,
}));
const noop = () => undefined;

function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

async function stream(root: Root, answer: string): Promise<number[]> {
  const times: number[] = [];
  for (let step = 1; step <= STEPS; step += 1) {
    const text = answer.slice(0, step * STEP);
    const start = performance.now();
    // Synchronous render: the time ends when React has committed the new text.
    flushSync(() =>
      root.render(
        <MessageMarkdown text={text} citations={citations} onCitationClick={noop} onWikiLinkClick={noop} />,
      ),
    );
    times.push(performance.now() - start);
    await nextFrame();
  }
  return times;
}

interface MarkdownGrowthResult {
  times: number[];
  longTasks: number[];
  diagramDrawn: boolean;
  citationButtons: number;
}

async function runMarkdownGrowth(): Promise<MarkdownGrowthResult> {
  const answer = buildAnswer(LENGTH);
  const container = document.getElementById('root')!;
  // One pass to warm the engine up, then the measured pass on a fresh root.
  const warm = createRoot(container);
  await stream(warm, answer);
  warm.unmount();

  const longTasks: number[] = [];
  new PerformanceObserver((list) => list.getEntries().forEach((e) => longTasks.push(e.duration))).observe({
    type: 'longtask',
  });
  const root = createRoot(container);
  const times = await stream(root, answer);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  return {
    times,
    longTasks,
    diagramDrawn: container.querySelector('.mermaid-diagram svg') !== null,
    citationButtons: container.querySelectorAll('button.citation-link').length,
  };
}

Object.assign(window, { runMarkdownGrowth });
