import { render, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { MessageMarkdown } from './MessageMarkdown';

const CHART = 'flowchart LR\n  Ask[Question] --> Search{Search}\n  Search --> Answer[Answer]';
const ANSWER = [
  '## Review',
  '',
  'The plan moved on as agreed [1].',
  '',
  '```mermaid',
  CHART,
  '```',
  '',
  'After the diagram the answer goes on for a while, with **more** text.',
  '',
  '- one',
  '- two',
].join('\n');

describe('a streamed answer with a diagram, in Chromium with the real library', () => {
  it('draws the diagram once, after its fence closes, while the answer keeps growing', async () => {
    // The library draws each chart in a scratch element of its own at the end of the body.
    const drawings: string[] = [];
    const errors: Element[] = [];
    const view = render(<MessageMarkdown text="" />);
    const watch = new MutationObserver((records) => {
      errors.push(...view.container.querySelectorAll('.mermaid-diagram--error'));
      for (const record of records) {
        if (record.target !== document.body) continue;
        record.addedNodes.forEach((node) => {
          if (node instanceof Element && node.id.startsWith('dmurtavine-mermaid-')) drawings.push(node.id);
        });
      }
    });
    watch.observe(document.body, { childList: true, subtree: true });
    try {
      for (let end = 5; end < ANSWER.length; end += 5) {
        view.rerender(<MessageMarkdown text={ANSWER.slice(0, end)} />);
        // Gives a started drawing the chance to finish between steps, as a stream does.
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
      view.rerender(<MessageMarkdown text={ANSWER} />);
      await waitFor(() => expect(view.container.querySelector('.mermaid-diagram svg')).not.toBeNull(), {
        timeout: 15_000,
      });
    } finally {
      watch.disconnect();
    }
    expect(drawings).toHaveLength(1);
    expect(errors).toEqual([]);
    expect(view.container.querySelector('.mermaid-diagram svg')!.textContent).toContain('Question');
    expect(view.container.textContent).toContain('After the diagram');
  });
});
