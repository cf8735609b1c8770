import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { RenderBoundary } from '../RenderBoundary';
import { boundNesting, MAX_LINE_CONTAINERS } from './nestingBounds';

describe('boundNesting', () => {
  it.each([
    [
      'quotes past the bound become text',
      '>'.repeat(40) + ' x',
      '>'.repeat(32) + '\\' + '>'.repeat(8) + ' x',
    ],
    [
      'list markers past the bound become text',
      '- '.repeat(40) + 'x',
      '- '.repeat(32) + '\\' + '- '.repeat(8) + 'x',
    ],
    ['a long thematic break stays one', '* '.repeat(40), '* '.repeat(40)],
    ['a fenced code block is kept', '```\n' + '>'.repeat(40) + '\n```', '```\n' + '>'.repeat(40) + '\n```'],
    ['shallow text is kept', '> - quote and *list*', '> - quote and *list*'],
  ])('%s', (_name, text, bounded) => {
    expect(boundNesting(text)).toBe(bounded);
  });

  it('escapes long delimiter runs and brackets opened past the bound over the paragraph', () => {
    expect(boundNesting('*'.repeat(34) + 'x')).toBe('*'.repeat(32) + '\\*\\*x');
    const brackets = boundNesting('['.repeat(20) + '\n' + '['.repeat(20) + '\n\n[a]');
    expect(brackets.split('\n')[1]).toBe('['.repeat(12) + '\\['.repeat(8));
    expect(brackets.endsWith('\n\n[a]')).toBe(true);
    expect(MAX_LINE_CONTAINERS).toBe(32);
  });
});

function Broken(): never {
  throw new Error('cannot draw');
}

describe('RenderBoundary', () => {
  it('shows only the failed piece as failed and tries again with new content', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { rerender } = render(
      <>
        <RenderBoundary resetKey="a" fallback={<p>failed</p>}>
          <Broken />
        </RenderBoundary>
        <p>neighbour</p>
      </>,
    );
    expect(screen.getByText('failed')).toBeInTheDocument();
    expect(screen.getByText('neighbour')).toBeInTheDocument();
    rerender(
      <>
        <RenderBoundary resetKey="b" fallback={<p>failed</p>}>
          <p>drawn</p>
        </RenderBoundary>
        <p>neighbour</p>
      </>,
    );
    expect(screen.getByText('drawn')).toBeInTheDocument();
    vi.restoreAllMocks();
  });
});
