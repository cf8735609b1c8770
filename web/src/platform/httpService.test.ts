import { beforeEach, describe, expect, it } from 'vitest';
import { stubFetch } from '../test/fakeFetch';
import { encodeDocumentPath, parseHttpError, requestServiceJson, uploadServiceForm } from './httpService';
import { resetServerOriginForTests } from './serverAddress';

describe('parseHttpError', () => {
  it.each([
    ['{"error":{"code":"invalid_path","message":"bad path"}}', 400, 'invalid_path: bad path', 'invalid_path'],
    ['{"error":{"message":"only message"}}', 500, 'only message', undefined],
    ['{"detail":"Not found"}', 404, 'Not found', undefined],
    ['{"detail":{"code":"c","message":"m"}}', 422, 'c: m', 'c'],
    ['{"error":{"code":"c"},"detail":"d"}', 400, 'c: d', 'c'],
    ['{"detail":[{"loc":["body"],"msg":"x"}]}', 422, '{"detail":[{"loc":["body"],"msg":"x"}]}', undefined],
    ['  <html>Bad gateway</html>  ', 502, '<html>Bad gateway</html>', undefined],
    ['', 502, 'Murtavine request failed (502).', undefined],
    ['{"error":{"code":"c","message":"  "}}', 500, '{"error":{"code":"c","message":"  "}}', undefined],
    ['[]', 500, '[]', undefined],
  ])('%j (%i)', (body, status, message, code) => {
    const error = parseHttpError(body, status);
    expect(error.name).toBe('MurtavineHttpError');
    expect(error.message).toBe(message);
    expect(error.code).toBe(code);
    expect(error.httpStatus).toBe(status);
  });
});

describe('encodeDocumentPath', () => {
  it.each([
    ['~/raw/notes.md', '~/raw/notes.md'],
    ['  //a b/c?d#e  ', 'a%20b/c%3Fd%23e'],
    ['a//b/', 'a//b/'],
    ["ü/(x)!*'", "%C3%BC/(x)!*'"],
    ['50%+x', '50%25%2Bx'],
    ['', ''],
  ])('%j -> %j', (input, expected) => {
    expect(encodeDocumentPath(input)).toBe(expected);
  });
});

describe('requestServiceJson and uploadServiceForm', () => {
  beforeEach(() => resetServerOriginForTests());

  it('sends JSON headers on every request and lets the caller replace them', async () => {
    const { requests } = stubFetch();
    await requestServiceJson('/x', { method: 'POST', body: '{"a":1}', bearerToken: 'tok' });
    await requestServiceJson('/y', { headers: { 'Content-Type': 'text/plain' }, bearerToken: '' });
    expect(requests[0]).toMatchObject({
      method: 'POST',
      url: 'http://127.0.0.1:8000/v1/x',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer tok' },
      body: '{"a":1}',
    });
    expect(requests[1]?.method).toBe('GET');
    expect(requests[1]?.headers).toEqual({ 'Content-Type': 'text/plain' });
  });

  it('answers no value for a blank body', async () => {
    stubFetch(() => new Response(' \n ', { status: 200 }));
    await expect(requestServiceJson('/x')).resolves.toBeUndefined();
  });

  it('leaves the multipart content type to the HTTP layer', async () => {
    const { requests } = stubFetch(() => new Response('{"ok":true}'));
    const form = new FormData();
    await expect(uploadServiceForm('/u', form, '')).resolves.toEqual({ ok: true });
    expect(requests[0]).toMatchObject({ method: 'POST', headers: {}, body: form });
  });
});
