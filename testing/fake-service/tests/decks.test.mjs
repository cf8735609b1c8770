import { after, before, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { startService } from './helpers.mjs';

let fake;
let token;

before(async () => {
  fake = await startService();
});
after(() => fake.close());
beforeEach(async () => {
  await fake.control('reset', {});
  token = await fake.signIn();
});

const read = async (path) =>
  (await fake.api(`/knowledge/documents/${path}`, { headers: { Authorization: `Bearer ${token}` } })).json();

test('seeded decks carry their front matter and as many slides as asked, a layout, table and code every tenth', async () => {
  await fake.control('knowledge/seed', {
    decks: [
      { path: '~/decks/three.md', title: 'Three', slides: 3, theme: 'dark', accent: '#e4572e', font: 'Inter' },
      { path: '~/decks/long.md', title: 'Long', slides: 200 },
    ],
  });
  const three = await read('~/decks/three.md');
  assert.equal(three.title, 'Three');
  assert.match(three.content, /^---\ndeck: reveal\ntitle: Three\ntheme: dark\naccent: #e4572e\nfont: Inter\n---\n/);
  const slides = (content) => content.split('\n---\n').slice(1);
  // The opening "---" has no line break before it: the first part is the front matter.
  assert.equal(slides(three.content).length, 3);

  const long = (await read('~/decks/long.md')).content;
  assert.equal(slides(long).length, 200);
  const tenth = slides(long)[9];
  assert.match(tenth, /<!-- \.slide: class="mv-[a-z-]+" -->/);
  assert.match(tenth, /\| Quarter \| Revenue \|/);
  assert.match(tenth, /```js\nconst slide = 10;\n```/);
  assert.equal((long.match(/<!-- \.slide:/g) ?? []).length, 21);
});
