import { describe, expect, it } from 'vitest';
import {
  chooseFileDropFiles,
  fileDropFileError,
  fileDropFileName,
  fileDropRowKey,
  fileDropSelectionLabel,
  fileDropStatusLabel,
  toFileDropUploadFile,
} from './fileDrops';

const named = (count: number) => Array.from({ length: count }, (_, i) => ({ name: `f${i + 1}.md` }));

describe('chooseFileDropFiles', () => {
  it.each([
    [0, 0],
    [1, 1],
    [25, 25],
    [30, 25],
  ])('keeps the first of %i files: %i', (count, kept) => {
    const chosen = chooseFileDropFiles(named(count));
    expect(chosen).toEqual(named(count).slice(0, kept));
  });
});

describe('labels', () => {
  it.each([
    [[], 'Drop files or choose from disk'],
    [[{ name: 'notes.md' }], 'notes.md'],
    [named(3), '3 files selected'],
  ])('selection %#', (files, label) => expect(fileDropSelectionLabel(files)).toBe(label));

  it.each([
    ['partial_failed', 'partial failed'],
    ['waiting_for_ocr', 'waiting for_ocr'],
    ['completed', 'completed'],
    ['', ''],
  ])('status %s reads %s', (status, label) => expect(fileDropStatusLabel(status)).toBe(label));

  it.each([
    [{ filename: 'a.md', original_filename: 'b.md', name: 'c.md' }, 'a.md'],
    [{ filename: null, original_filename: 'b.md', name: 'c.md' }, 'b.md'],
    [{ filename: null, original_filename: null, name: 'c.md' }, 'c.md'],
    [{}, 'File'],
  ])('file name %#', (file, name) => expect(fileDropFileName(file)).toBe(name));

  it.each([
    [{ error: 'Too big', error_message: 'Other' }, 'Too big'],
    [{ error: null, error_message: 'Unsupported type' }, 'Unsupported type'],
    [{ error: null, error_message: null }, null],
    [{ error: '' }, ''],
  ])('error line %#', (file, line) => expect(fileDropFileError(file)).toBe(line));

  it('keys rows by id, path, raw path, then name and index', () => {
    expect(fileDropRowKey({ id: 'i', path: 'p' }, 0)).toBe('i');
    expect(fileDropRowKey({ id: null, path: 'p' }, 0)).toBe('p');
    expect(fileDropRowKey({ id: null, path: null, raw_path: 'r' }, 0)).toBe('r');
    expect(fileDropRowKey({ original_filename: 'x.md' }, 3)).toBe('x.md-3');
  });
});

it('reads a file whole, with octet-stream for an unknown type', async () => {
  const typed = await toFileDropUploadFile(new File(['# A'], 'a.md', { type: 'text/markdown' }));
  expect(typed).toEqual({ name: 'a.md', contentType: 'text/markdown', bytes: [35, 32, 65] });
  const untyped = await toFileDropUploadFile(new File([new Uint8Array([0, 255])], 'b'));
  expect(untyped).toEqual({ name: 'b', contentType: 'application/octet-stream', bytes: [0, 255] });
});
