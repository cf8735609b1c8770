// reader-open-500kb: the signed-in window (production build) opens a 500 KB
// Markdown document (2,500 paragraphs, 50 tables) in the reader pane from its
// folder explorer, ten times; from the click to its last paragraph in the DOM.
import { addProbe, control, percentile, serveProductionBuild, signIn } from './support.mjs';

const PARAGRAPHS = 2_500;
const TABLES = 50;
const RUNS = 10;
const PROBE = 'bench/document-reader.bench.ts';
const FOLDER = 'bench';
const LAST_TEXT = `Paragraph ${PARAGRAPHS} ends the document.`;

/** About 500 KB: paragraphs of ~190 characters with a table after every 50th. */
function largeMarkdown() {
  const filler = 'The reader shows this sentence to make the paragraph long enough to matter. '.repeat(2);
  const parts = ['# Large document\n'];
  for (let i = 1; i <= PARAGRAPHS; i += 1) {
    parts.push(i === PARAGRAPHS ? LAST_TEXT : `Paragraph ${i}. ${filler}It closes here, plainly.`);
    if (i % (PARAGRAPHS / TABLES) === 0 && i !== PARAGRAPHS) {
      const rows = Array.from({ length: 8 }, (_, r) => `| row ${r} | ${i} | value ${r * i} |`).join('\n');
      parts.push(`| Name | Section | Value |\n| --- | --- | --- |\n${rows}`);
    }
  }
  return parts.join('\n\n') + '\n';
}

export async function documentReader({ page, service, webDir, port }) {
  const app = await serveProductionBuild(webDir, { port });
  try {
    const content = largeMarkdown();
    await control(service.url, 'knowledge/seed', {
      documents: [{ path: `${FOLDER}/large.md`, title: 'Large document', content }],
    });
    await control(service.url, 'chat/conversations', {
      conversations: [
        {
          title: 'Reader bench',
          messages: [
            { role: 'user', content: 'Where?' },
            {
              role: 'assistant',
              content: 'Here.',
              activities: [{ type: 'file_change', action: 'changed', path: FOLDER, kind: 'folder' }],
            },
          ],
        },
      ],
    });
    await addProbe(page, webDir, PROBE);
    await page.setViewportSize({ width: 1280, height: 800 });
    await signIn(page, app.url, service.url);
    const conversations = page
      .locator('.sidebar-chat-section')
      .getByRole('button', { name: 'Conversations', exact: true });
    if ((await conversations.getAttribute('aria-expanded')) !== 'true') await conversations.click();
    await page
      .locator('.sidebar-chat-section .conversation-item')
      .filter({ hasText: 'Reader bench' })
      .click();
    const folderCard = page.locator(`.message-list .change-card[title="${FOLDER}"]`);

    const runs = [];
    // One open first warms the code paths; it is not counted.
    for (let i = 0; i <= RUNS; i += 1) {
      // The folder card opens a new explorer each time, replacing the document.
      await folderCard.click();
      await page.locator('.folder-explorer button.folder-explorer-row', { hasText: 'large.md' }).waitFor();
      const run = await page.evaluate(
        (lastText) => window.documentReaderProbe.open('large.md', lastText),
        LAST_TEXT,
      );
      if (i > 0) runs.push(run);
    }
    const times = runs.map((r) => r.ms);
    const result = {
      bytes: Buffer.byteLength(content),
      runs: RUNS,
      medianMs: Math.round(percentile(times, 50)),
      p95Ms: Math.round(percentile(times, 95)),
      longestTaskMs: Math.round(Math.max(...runs.map((r) => r.longestTaskMs))),
      goal: { p95Ms: 1500 },
    };
    process.stdout.write(
      `BENCH reader-open-500kb median_ms=${result.medianMs} p95_ms=${result.p95Ms} longest_task_ms=${result.longestTaskMs}\n`,
    );
    return result;
  } finally {
    await app.close();
  }
}
