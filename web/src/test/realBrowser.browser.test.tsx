import { render, screen } from '@testing-library/react';
import { page, userEvent } from 'vitest/browser';
import { describe, expect, it } from 'vitest';
import { useState } from 'react';

function Counter() {
  const [count, setCount] = useState(0);
  return (
    <button type="button" style={{ width: 120, height: 40 }} onClick={() => setCount((c) => c + 1)}>
      Clicked {count}
    </button>
  );
}

describe('real-browser component tests', () => {
  it('run in Chromium with layout and real input events', async () => {
    render(<Counter />);
    const button = screen.getByRole('button');
    // jsdom lays out nothing; a real engine gives the element its size.
    expect(button.getBoundingClientRect().width).toBe(120);
    expect(navigator.userAgent).toMatch(/Chrom/);
    await userEvent.click(page.getByRole('button'));
    expect(button).toHaveTextContent('Clicked 1');
    expect(__TEST_ARTIFACTS_DIR__).toMatch(/test-artifacts$/);
  });
});
