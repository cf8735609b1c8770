// A long, deterministic answer with the shapes a real one has: headings,
// lists, a table, code, 40 citations, one diagram and a sources section.
const TOPICS = ['revenue', 'hiring', 'support load', 'latency', 'churn', 'pipeline', 'costs', 'adoption'];

function paragraph(seed: number, cite: number): string {
  const topic = TOPICS[seed % TOPICS.length];
  return (
    `The ${topic} figures for period ${seed} moved in line with the plan, with a few exceptions noted in ` +
    `the [[Quarterly plan|plan]] and the review notes [${cite}]. Teams reported steady progress and ` +
    `**clear** next steps, while the open questions are tracked in the shared tracker [${cite + 1}].`
  );
}

export function buildAnswer(length: number): string {
  const parts: string[] = ['# Quarterly review', ''];
  let cite = 1;
  let section = 1;
  while (parts.join('\n').length < length - 1500) {
    parts.push(`## Section ${section}`, '', paragraph(section, cite), '');
    cite = (cite % 39) + 1;
    parts.push(
      `- item one of ${section} [${cite}]`,
      `- item two with \`code ${section}\``,
      '- item three',
      '',
    );
    if (section === 3) {
      parts.push('| Region | Revenue | Change |', '|---|---:|---:|');
      for (let row = 0; row < 12; row += 1) parts.push(`| Region ${row} | ${row + 3}.1 M | +${row}% |`);
      parts.push('');
    }
    if (section === 5) {
      parts.push(
        '```ts',
        'export function total(values: number[]): number {',
        '  return values.reduce((a, b) => a + b, 0);',
        '}',
        '```',
        '',
      );
    }
    if (section === 7) {
      parts.push(
        '```mermaid',
        'flowchart LR',
        '  Ask[Question] --> Search{Search}',
        '  Search --> Answer[Answer]',
        '```',
        '',
      );
    }
    parts.push(`> A quoted remark for section ${section}`, '> continues here.', '');
    section += 1;
  }
  parts.push('---', 'Sources:');
  for (let i = 1; i <= 40; i += 1) parts.push(`[${i}] Source ${i} \u2014 https://example.com/source/${i}`);
  const text = parts.join('\n');
  return text.length >= length ? text.slice(0, length) : text.padEnd(length, ' ');
}
