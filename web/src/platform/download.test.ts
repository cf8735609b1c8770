import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubFetch } from '../test/fakeFetch';
import {
  downloadAuthenticatedFile,
  downloadFileName,
  isBelowServiceBase,
  resolveDownloadUrl,
} from './download';
import { serviceApiBase } from './serverAddress';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function captureDownloads() {
  vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:file');
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
  const clicks: string[] = [];
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    clicks.push(this.download);
  });
  return clicks;
}

describe('downloadAuthenticatedFile', () => {
  it('fetches a service path with the bearer token and downloads it under the name', async () => {
    const clicks = captureDownloads();
    const { requests } = stubFetch(() => new Response('a,b'));
    await downloadAuthenticatedFile('tok', '/knowledge/file-assets/~/raw/n.csv/content', 'n.csv');
    expect(requests[0]?.url).toBe(`${serviceApiBase()}/knowledge/file-assets/~/raw/n.csv/content`);
    expect(requests[0]?.headers.Authorization).toBe('Bearer tok');
    expect(clicks).toEqual(['n.csv']);
  });

  it('fetches a relative path below the service base with the token', async () => {
    captureDownloads();
    const { requests } = stubFetch(() => new Response('%PDF'));
    await downloadAuthenticatedFile('tok', 'chat/x.pdf', 'x.pdf');
    expect(requests[0]?.url).toBe(`${serviceApiBase()}/chat/x.pdf`);
    expect(requests[0]?.headers.Authorization).toBe('Bearer tok');
  });

  it('sends the token to no other origin', async () => {
    captureDownloads();
    const { requests } = stubFetch(() => new Response('x'));
    await downloadAuthenticatedFile('tok', 'https://elsewhere.example/file.pdf', 'f.pdf');
    await downloadAuthenticatedFile('tok', '//elsewhere.example/file.pdf', 'f.pdf');
    expect(requests.map((r) => r.headers.Authorization)).toEqual([undefined, undefined]);
  });

  it('rejects with the service error and downloads nothing', async () => {
    const clicks = captureDownloads();
    stubFetch(() => new Response(JSON.stringify({ detail: 'File not found' }), { status: 404 }));
    await expect(downloadAuthenticatedFile('tok', '/knowledge/file-assets/x/content', 'x')).rejects.toThrow(
      'File not found',
    );
    expect(clicks).toEqual([]);
  });
});

const BASE = 'http://127.0.0.1:4010/v1';

describe('the token rule', () => {
  it.each([
    ['/chat/pdfs/a.pdf', true],
    [`${BASE}/files/a.pdf`, true],
    [BASE, true],
    [`${BASE}/`, true],
    ['HTTP://127.0.0.1:4010/v1/x', true],
    ['http://127.0.0.1:4010/v1x/a.pdf', false],
    ['http://127.0.0.1:4010/files/a.pdf', false],
    ['http://127.0.0.1:4011/v1/a.pdf', false],
    ['https://127.0.0.1:4010/v1/a.pdf', false],
    ['http://127.0.0.1.evil.test:4010/v1/a.pdf', false],
    ['http://evil.test/v1/a.pdf?http://127.0.0.1:4010/v1', false],
    ['http://localhost:4010/v1/a.pdf', false],
    ['chat/x.pdf', true],
    ['//files.test/v1/a.pdf', false],
  ])('%s gets the token: %s', (url, withToken) => {
    expect(isBelowServiceBase(resolveDownloadUrl(url, BASE), BASE)).toBe(withToken);
  });

  it.each([
    ['Https://files.test/a.pdf', 'https://files.test/a.pdf'],
    ['/a.pdf', `${BASE}/a.pdf`],
    // Any other address is a path below the base, wherever the page itself is.
    ['chat/x.pdf', `${BASE}/chat/x.pdf`],
    ['a.pdf?v=2', `${BASE}/a.pdf?v=2`],
    ['mailto:ada@example.test', `${BASE}/mailto:ada@example.test`],
    // A protocol-relative address names its own host.
    ['//files.test/a.pdf', 'http://files.test/a.pdf'],
  ])('%s is fetched from %s', (url, resolved) => {
    expect(resolveDownloadUrl(url, BASE)).toBe(resolved);
  });
});

describe('downloadFileName', () => {
  const bytes = (text: string) => new TextEncoder().encode(text).length;

  it.each([
    ['a short name stays', 'notes.csv', 'notes.csv'],
    ['255 bytes stay', `${'x'.repeat(251)}.csv`, `${'x'.repeat(251)}.csv`],
    ['a long ASCII name keeps its extension', `${'x'.repeat(996)}.csv`, `${'x'.repeat(251)}.csv`],
    ['two-byte letters are cut whole', `${'\u00E9'.repeat(498)}.csv`, `${'\u00E9'.repeat(125)}.csv`],
    [
      'a character outside the BMP is never split',
      `${'\u{1F600}'.repeat(250)}.md`,
      `${'\u{1F600}'.repeat(63)}.md`,
    ],
    ['without an extension the name is cut', 'y'.repeat(1000), 'y'.repeat(255)],
    ['a very long "extension" is cut as name', `a.${'z'.repeat(400)}`, `a.${'z'.repeat(253)}`],
    ['controls are shown, then counted', '\u202Egnp.exe', '\\u202Egnp.exe'],
  ])('%s', (_, name, saved) => {
    const result = downloadFileName(name);
    expect(result).toBe(saved);
    expect(bytes(result)).toBeLessThanOrEqual(255);
  });

  it('saves a download under the cut name', async () => {
    const clicks = captureDownloads();
    stubFetch(() => new Response('a,b'));
    await downloadAuthenticatedFile('tok', '/knowledge/file-assets/x/content', `${'\u00E9'.repeat(498)}.csv`);
    expect(clicks).toEqual([`${'\u00E9'.repeat(125)}.csv`]);
  });
});
