import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubFetch } from '../test/fakeFetch';
import { downloadAuthenticatedFile, isBelowServiceBase, resolveDownloadUrl } from './download';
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
  ])('%s gets the token: %s', (url, withToken) => {
    expect(isBelowServiceBase(resolveDownloadUrl(url, BASE), BASE)).toBe(withToken);
  });

  it('resolves addresses against the base and puts paths below it', () => {
    expect(resolveDownloadUrl('Https://files.test/a.pdf', BASE)).toBe('https://files.test/a.pdf');
    expect(resolveDownloadUrl('//files.test/a.pdf', BASE)).toBe('http://files.test/a.pdf');
    expect(resolveDownloadUrl('/a.pdf', BASE)).toBe(`${BASE}/a.pdf`);
  });
});
