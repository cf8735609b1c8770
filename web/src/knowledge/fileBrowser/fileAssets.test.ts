import { afterEach, describe, expect, it, vi } from 'vitest';
import { previewBlob, previewUrl } from './fileAssets';

afterEach(() => vi.restoreAllMocks());

const bytes = new Blob(['<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>']);

describe('previewBlob', () => {
  // Its object URL carries the application's origin: only types a browser can only draw keep their type.
  it.each([
    ['image/png', 'image/png'],
    ['image/jpeg; quality=high', 'image/jpeg'],
    ['application/pdf', 'application/pdf'],
    ['application/pdf; version=1.7', 'application/octet-stream'],
    ['text/html', 'application/octet-stream'],
    ['image/svg+xml', 'application/octet-stream'],
    ['image/svg+xml; charset=utf-8', 'application/octet-stream'],
    ['image/x-custom+xml', 'application/octet-stream'],
    ['', 'application/octet-stream'],
  ])('%j is typed %j', (contentType, expected) => {
    expect(previewBlob(bytes, contentType).type).toBe(expected);
  });
});

describe('previewUrl', () => {
  it.each(['image/svg+xml', 'image/svg+xml; charset=utf-8', 'image/x-custom+xml'])(
    'shows %j from a data URL, never an object URL',
    async (contentType) => {
      const created = vi.spyOn(URL, 'createObjectURL');
      const url = await previewUrl(bytes, contentType);
      expect(created).not.toHaveBeenCalled();
      const type = contentType.split(';')[0];
      expect(url.startsWith(`data:${type};base64,`)).toBe(true);
      expect(atob(url.slice(url.indexOf(',') + 1))).toBe(await bytes.text());
    },
  );

  it('shows a raster image and a PDF from an object URL of the re-typed bytes', async () => {
    const created = vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:made');
    expect(await previewUrl(bytes, 'image/png')).toBe('blob:made');
    expect(await previewUrl(bytes, 'application/pdf')).toBe('blob:made');
    expect(created.mock.calls.map(([blob]) => (blob as Blob).type)).toEqual(['image/png', 'application/pdf']);
  });
});
