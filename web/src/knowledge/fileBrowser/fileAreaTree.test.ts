import { describe, expect, it } from 'vitest';
import {
  affectedLoadedFolders,
  eventReloadCandidates,
  parentPathOf,
  trimSlashes,
  type TreeCacheEntry,
} from './fileAreaTree';

const loaded: TreeCacheEntry = { entries: [], error: false, loaded: true, loading: false };
const loading: TreeCacheEntry = { entries: [], error: false, loaded: false, loading: true };
const failed: TreeCacheEntry = { entries: [], error: true, loaded: true, loading: false };

const cacheOf = (...paths: Array<string | [string, TreeCacheEntry]>) =>
  new Map(paths.map((p) => (typeof p === 'string' ? [p, loaded] : p)));

describe('affectedLoadedFolders', () => {
  it.each([
    [
      'the parent when both levels are loaded',
      ['workspace', 'workspace/notes'],
      'workspace/notes/a.md',
      'workspace/notes',
      ['workspace/notes'],
    ],
    [
      'the nearest loaded ancestor of the parent',
      ['workspace'],
      'workspace/notes/a.md',
      'workspace/notes',
      ['workspace'],
    ],
    [
      'the parent derived from the path',
      ['workspace/notes'],
      'workspace/notes/a.md',
      null,
      ['workspace/notes'],
    ],
    ['a secret folder by its code', ['team'], 'folders/team/a.md', null, ['team']],
    [
      'a secret folder with a parent given',
      ['team/sub'],
      'folders/team/sub/a.md',
      'folders/team/sub',
      ['team/sub'],
    ],
    [
      'a secret subfolder through its nearest loaded ancestor',
      ['team'],
      'folders/team/sub/a.md',
      null,
      ['team'],
    ],
    [
      'a top-level path: only the folder of exactly that path',
      ['workspace', 'skills'],
      'workspace',
      null,
      ['workspace'],
    ],
    ['a top-level path with nothing loaded there', ['skills'], 'workspace', null, []],
    ['a path outside every loaded folder', ['workspace'], 'skills/x/y.md', 'skills/x', []],
    [
      'the folder itself when it changed',
      ['workspace', 'workspace/notes'],
      'workspace/notes',
      'workspace',
      ['workspace', 'workspace/notes'],
    ],
    [
      'slashes and blanks around paths',
      [' /workspace/notes/ '],
      '/workspace/notes/a.md/',
      ' /workspace/notes/',
      [' /workspace/notes/ '],
    ],
    ['the private area "~"', ['~', '~/raw'], '~/raw/welcome.md', '~/raw', ['~/raw']],
    ['a deep change reaches "~" when only it is loaded', ['~'], '~/raw/deep/x.md', null, ['~']],
    [
      'collapsed folders count: the cache decides, not the expanded set',
      ['workspace/a', 'workspace/a/b'],
      'workspace/a/b/c/d.md',
      null,
      ['workspace/a/b'],
    ],
  ])('%s', (_name, paths, path, parent, expected) => {
    expect(affectedLoadedFolders(cacheOf(...paths), { path, parent_path: parent })).toEqual(expected);
  });

  it('skips folders that are not loaded, and counts failed reads as loaded', () => {
    const cache = cacheOf(['workspace/notes', loading], 'workspace', ['skills', failed]);
    expect(
      affectedLoadedFolders(cache, { path: 'workspace/notes/a.md', parent_path: 'workspace/notes' }),
    ).toEqual(['workspace']);
    expect(affectedLoadedFolders(cache, { path: 'skills/a.md' })).toEqual(['skills']);
  });

  it('among equally near ancestors the first in the cache wins', () => {
    const cache = cacheOf('workspace/', '/workspace');
    expect(affectedLoadedFolders(cache, { path: 'workspace/x/y.md' })).toEqual(['workspace/']);
    expect(affectedLoadedFolders(cacheOf('/workspace', 'workspace/'), { path: 'workspace/x/y.md' })).toEqual([
      '/workspace',
    ]);
  });

  it('reloads a folder once even when both candidates choose it', () => {
    const cache = cacheOf('team', 'team/sub');
    expect(affectedLoadedFolders(cache, { path: 'folders/team/sub/x.md', parent_path: 'team/sub' })).toEqual([
      'team/sub',
    ]);
    expect(affectedLoadedFolders(cacheOf('folders/team', 'team'), { path: 'folders/team/a.md' })).toEqual([
      'folders/team',
      'team',
    ]);
  });
});

describe('path helpers', () => {
  it.each([
    ['  /a/b/  ', 'a/b'],
    ['///', ''],
    ['', ''],
    ['~', '~'],
  ])('trimSlashes(%j) = %j', (path, expected) => expect(trimSlashes(path)).toBe(expected));

  it.each([
    ['a/b/c', 'a/b'],
    ['a', ''],
  ])('parentPathOf(%j) = %j', (path, expected) => expect(parentPathOf(path)).toBe(expected));

  it('a secret candidate takes the parent of its rest when the parent is not inside a loaded folder', () => {
    expect(eventReloadCandidates({ path: 'folders/team/a.md', parent_path: 'elsewhere' }, ['team'])).toEqual([
      { path: 'folders/team/a.md', parent: 'elsewhere' },
      { path: 'team/a.md', parent: 'team' },
    ]);
    expect(eventReloadCandidates({ path: 'folders/other/a.md' }, ['team'])).toEqual([
      { path: 'folders/other/a.md', parent: 'folders/other' },
    ]);
  });
});
