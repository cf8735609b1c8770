import { afterEach, beforeEach, expect, it } from 'vitest';
import { stubFetch } from '../test/fakeFetch';
import { webCommandFallback } from '../platform/browserFallback';
import { resetServerOriginForTests, setMurtavineBaseUrl } from '../platform/serverAddress';
import './browserCommands';

const T = { accessToken: 'tok' };

beforeEach(async () => {
  await setMurtavineBaseUrl('https://hub.example');
});
afterEach(() => resetServerOriginForTests());

// fetch would resolve these segments and send the bearer token elsewhere (/v1/admin/users).
it.each([
  ['murtavine_read_document_by_path', { ...T, path: '~/raw/../../admin/users' }],
  ['murtavine_read_document_by_path', { ...T, path: './a.md' }],
  ['murtavine_read_document_by_path', { ...T, path: 'a/ .. /b' }],
  ['murtavine_knowledge_document_update_content', { ...T, path: 'a/..', content: '', revision: 'r' }],
  ['murtavine_knowledge_document_toggle_live_sync', { ...T, path: '../x.html', enabled: true }],
])('%s refuses %j before any request', async (command, args) => {
  const { requests } = stubFetch();
  await expect(webCommandFallback(command, args)).rejects.toEqual({
    code: 'invalid_path',
    message: 'Dot path segments are not allowed',
    status: null,
  });
  expect(requests).toEqual([]);
});

it.each([
  [{ ...T, path: '.hidden/...md' }, '/knowledge/documents/.hidden/...md'],
  [{ ...T, path: '~/raw/%2e%2e/a.md' }, '/knowledge/documents/~/raw/%252e%252e/a.md'],
])('keeps ordinary dotted names and encodes percent signs: %j', async (args, path) => {
  const { requests } = stubFetch();
  await webCommandFallback('murtavine_read_document_by_path', args);
  expect(requests.map((r) => new URL(r.url).pathname)).toEqual([`/v1${path}`]);
});

it.each([
  [
    'murtavine_knowledge_folder_update',
    { folderId: '../../admin/users', name: 'n' },
    '/knowledge/folders/..%2F..%2Fadmin%2Fusers',
  ],
  ['murtavine_knowledge_folder_delete', { folderId: '%2e%2e' }, '/knowledge/folders/%252e%252e'],
  [
    'murtavine_knowledge_folder_member_update',
    { folderId: 'f', userId: 'a/b', role: 'reader' },
    '/knowledge/folders/f/members/a%2Fb',
  ],
  [
    'murtavine_knowledge_folder_member_add_by_email',
    { folderId: 'a b', email: 'e', role: 'r' },
    '/knowledge/folders/a%20b/members/by-email',
  ],
  [
    'murtavine_knowledge_folder_member_delete',
    { folderId: 'f', userId: '..%2F' },
    '/knowledge/folders/f/members/..%252F',
  ],
])('%s encodes folder and user ids as one segment', async (command, args, path) => {
  const { requests } = stubFetch();
  await webCommandFallback(command, { ...T, ...args });
  expect(requests.map((r) => r.url)).toEqual([`https://hub.example/v1${path}`]);
});
