import { render, screen, waitFor } from '@testing-library/react';
import { page, userEvent } from 'vitest/browser';
import { describe, expect, it } from 'vitest';
import { MessageMarkdown } from './MessageMarkdown';

const CHART = '```mermaid\nsequenceDiagram\n  User->>Assistant: Question\n  Assistant-->>User: Answer\n```';

function canvasTransform(): string {
  return document.querySelector<HTMLElement>('.mermaid-viewer-canvas')!.style.transform;
}

async function openViewer() {
  const expand = await screen.findByRole('button', { name: 'Expand Mermaid diagram' }, { timeout: 15_000 });
  await userEvent.click(expand);
  const dialog = screen.getByRole('dialog', { name: 'Expanded Mermaid diagram' });
  return { expand, dialog };
}

describe('the expanded diagram viewer', () => {
  it('opens in a layer at the end of the body, zooms within its bounds and restores the page on Escape', async () => {
    document.body.style.overflow = 'scroll';
    render(<MessageMarkdown text={`Flow:\n\n${CHART}`} />);
    const { expand, dialog } = await openViewer();
    expect(dialog).toHaveAttribute('aria-modal', 'true');
    expect(dialog).toHaveAttribute('tabindex', '-1');
    expect(document.body.lastElementChild!.contains(dialog)).toBe(true);
    expect(document.body.style.overflow).toBe('hidden');
    expect(screen.getByRole('toolbar', { name: 'Diagram viewer controls' })).toBeVisible();
    expect(screen.getByRole('group', { name: 'Diagram zoom controls' })).toBeVisible();
    const close = screen.getByRole('button', { name: 'Close expanded diagram' });
    expect(document.activeElement).toBe(close);
    expect(dialog.querySelector('.mermaid-viewer-canvas svg')).not.toBeNull();
    await page.screenshot({ path: `${__TEST_ARTIFACTS_DIR__}/diagram-viewer.png` });

    const zoomIn = screen.getByRole('button', { name: 'Zoom in' });
    const zoomOut = screen.getByRole('button', { name: 'Zoom out' });
    for (let i = 0; i < 12; i += 1) await userEvent.click(zoomIn);
    expect(canvasTransform()).toBe('translate(0px, 0px) scale(4)');
    await userEvent.click(zoomIn);
    expect(canvasTransform()).toBe('translate(0px, 0px) scale(4)');
    for (let i = 0; i < 12; i += 1) await userEvent.click(zoomOut);
    expect(canvasTransform()).toBe('translate(0px, 0px) scale(1)');
    for (let i = 0; i < 3; i += 1) await userEvent.click(zoomOut);
    expect(canvasTransform()).toBe('translate(0px, 0px) scale(0.25)');
    await userEvent.click(zoomOut);
    expect(canvasTransform()).toBe('translate(0px, 0px) scale(0.25)');

    close.focus();
    await userEvent.keyboard('{Tab}');
    expect(document.activeElement).toBe(zoomOut);
    await userEvent.keyboard('{Tab}');
    expect(document.activeElement).toBe(zoomIn);
    await userEvent.keyboard('{Shift>}{Tab}{Tab}{/Shift}');
    expect(document.activeElement).toBe(close);

    // Escape from wherever the focus is inside, then the page is as it was.
    expand.focus();
    zoomIn.focus();
    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(document.querySelector('.mermaid-viewer-layer')).toBeNull();
    expect(document.body.style.overflow).toBe('scroll');
    expect(document.activeElement).toBe(expand);
    document.body.style.overflow = '';
  });

  it('pans with the primary pointer and closes by its button', async () => {
    render(<MessageMarkdown text={CHART} />);
    const { expand } = await openViewer();
    const stage = document.querySelector<HTMLElement>('.mermaid-viewer-stage')!;
    const label = document.querySelector<HTMLElement>('.mermaid-viewer-zoom-level')!;
    const centre = (el: Element) => {
      const r = el.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    };
    const from = centre(stage);
    const to = centre(label);
    // A real mouse drag: pressed on the stage, released over the toolbar.
    await userEvent.dragAndDrop(page.elementLocator(stage), page.elementLocator(label));
    const [, x, y] = /translate\((-?[\d.]+)px, (-?[\d.]+)px\)/.exec(canvasTransform()) ?? [];
    expect(Number(x)).toBeCloseTo(to.x - from.x, 0);
    expect(Number(y)).toBeCloseTo(to.y - from.y, 0);
    expect(Math.abs(Number(y))).toBeGreaterThan(50);
    await userEvent.click(screen.getByRole('button', { name: 'Close expanded diagram' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(expand);
  });
});
