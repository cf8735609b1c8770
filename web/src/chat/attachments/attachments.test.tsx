import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { CommandFailure, deferred, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import type { ChatAttachmentRef } from '../types';
import { ChatComposer } from '../view/ChatComposer';
import type { ComposerAttachment } from '../view/composerAttachments';
import {
  canRetryAttachment,
  mergeAttachments,
  newComposerAttachments,
  referenceToDelete,
  uploadFailureText,
} from './attachmentList';
import { bodyDragHasFiles, composerDragHasFiles, dragStep, DRAG_IDLE } from './dragFiles';
import {
  ATTACHMENT_TEXTS,
  CHAT_UPLOAD_ACCEPT,
  chatUploadExtensions,
  guessUploadContentType,
  isAllowedUploadName,
} from './uploadNames';

const ref = (name: string): ChatAttachmentRef => ({
  kind: 'file_asset',
  path: `/uploads/${name}`,
  filename: name,
  content_type: 'text/plain',
  size_bytes: 3,
  status: 'ready',
  file_id: `id-${name}`,
  pointer_id: `p-${name}`,
});

describe('upload names', () => {
  it('offers the 26 endings in order, joined by commas', () => {
    expect(chatUploadExtensions).toHaveLength(26);
    expect(CHAT_UPLOAD_ACCEPT).toBe(
      '.md,.markdown,.mdx,.html,.htm,.txt,.csv,.tsv,.json,.yaml,.yml,.png,.jpg,.jpeg,.gif,.webp,.docx,.xlsx,.pptx,.pdf,.zip,.tar,.gz,.tgz,.7z,.rar',
    );
  });

  it.each([
    ['Report.PDF ', true],
    ['  notes.MD', true],
    ['bundle.tar.gz', true],
    ['archive.7z', true],
    ['notes.rtf', false],
    ['pdf', false],
    ['image.png.exe', false],
    ['', false],
  ])('allows %j: %s', (name, allowed) => {
    expect(isAllowedUploadName(name)).toBe(allowed);
  });

  it.each([
    ['data.CSV', 'text/csv'],
    ['a.md', 'text/markdown'],
    ['a.markdown ', 'text/markdown'],
    ['a.png', 'image/png'],
    ['a.JPG', 'image/jpeg'],
    ['a.jpeg', 'image/jpeg'],
    ['a.webp', 'image/webp'],
    ['a.xlsx', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'],
    ['a.pdf', 'text/plain'],
    ['a.gif', 'text/plain'],
    ['a.mdx', 'text/plain'],
  ])('guesses %s as %s', (name, type) => {
    expect(guessUploadContentType(name)).toBe(type);
  });
});

describe('attachment list rules', () => {
  const file = (name: string) => new File(['abc'], name);

  it('makes ids from the moment, the position and the name, refusing names off the list', () => {
    const made = newComposerAttachments([file('a.md'), file('b.rtf'), file('a.md')], 1700);
    expect(made.map((m) => [m.id, m.status, m.error])).toEqual([
      ['1700-0-a.md', 'uploading', undefined],
      ['1700-1-b.rtf', 'failed', ATTACHMENT_TEXTS.refusedName],
      ['1700-2-a.md', 'uploading', undefined],
    ]);
  });

  it('replaces a known id in place and appends the rest in order', () => {
    const old = (id: string): ComposerAttachment => ({ id, filename: id, status: 'ready' });
    const fresh = (id: string): ComposerAttachment => ({ id, filename: id, status: 'uploading' });
    expect(
      mergeAttachments([old('x'), old('y')], [fresh('n1'), fresh('x'), fresh('n2')]).map((m) => [
        m.id,
        m.status,
      ]),
    ).toEqual([
      ['x', 'uploading'],
      ['y', 'ready'],
      ['n1', 'uploading'],
      ['n2', 'uploading'],
    ]);
  });

  it.each([
    ['failed upload of an allowed name', { filename: 'a.zip', status: 'failed' }, true],
    ['refused name', { filename: 'a.rtf', status: 'failed' }, false],
    ['uploading', { filename: 'a.md', status: 'uploading' }, false],
    ['ready', { filename: 'a.md', status: 'ready' }, false],
  ] as const)('retry of a %s: %s', (_name, item, allowed) => {
    expect(canRetryAttachment({ id: '1', file: file(item.filename), ...item })).toBe(allowed);
  });

  it.each([
    ['ready with a reference and a token', 'ready', true, 'tok', true],
    ['ready without a token', 'ready', true, null, false],
    ['ready without a reference', 'ready', false, 'tok', false],
    ['uploading', 'uploading', false, 'tok', false],
    ['failed', 'failed', false, 'tok', false],
  ] as const)('removal of %s deletes on the service: %s', (_name, status, withRef, token, deletes) => {
    const item: ComposerAttachment = {
      id: '1',
      filename: 'a.md',
      status,
      ...(withRef ? { backendAttachment: ref('a.md') } : {}),
    };
    expect(referenceToDelete(item, token)).toEqual(deletes ? ref('a.md') : null);
  });

  it.each([
    [new Error('Archives are not accepted.'), 'Archives are not accepted.'],
    [{ code: 'validation_error', message: 'Too big', status: 422 }, 'Too big'],
    [{ code: 'x', message: '' }, 'Upload failed.'],
    [undefined, 'Upload failed.'],
    ['', 'Upload failed.'],
  ])('failure %j reads %j', (failure, text) => {
    expect(uploadFailureText(failure)).toBe(text);
  });
});

describe('drag tests', () => {
  const transfer = (files: number, kinds: string[], types: string[]) => ({
    files: { length: files },
    items: kinds.map((kind) => ({ kind })),
    types,
  });

  it.each([
    ['files', transfer(1, [], ['Files']), true, true],
    ['a file item', transfer(0, ['file'], ['x']), true, true],
    ['no types', transfer(0, [], []), true, false],
    ['"files" in lower case', transfer(0, [], ['files']), true, false],
    ['"FILES"', transfer(0, ['string'], ['text/plain', 'FILES']), true, false],
    ['text only', transfer(0, ['string'], ['text/plain']), false, false],
  ])('%s: composer %s, body %s', (_name, data, composer, body) => {
    expect(composerDragHasFiles(data)).toBe(composer);
    expect(bodyDragHasFiles(data)).toBe(body);
  });

  it('counts nested entries and ends only at depth zero, never below', () => {
    let state = dragStep(DRAG_IDLE, 'enter');
    state = dragStep(state, 'enter');
    state = dragStep(state, 'leave');
    expect(state).toEqual({ depth: 1, active: true });
    state = dragStep(dragStep(state, 'leave'), 'leave');
    expect(state).toEqual({ depth: 0, active: false });
    expect(dragStep(dragStep(state, 'over'), 'drop')).toEqual(DRAG_IDLE);
  });
});

// The composer against the fake bridge, with a per-chat store like the controller's.
function Harness({ token = 'tok', initialKey = 'chat-a' }: { token?: string | null; initialKey?: string }) {
  const [key, setKey] = useState(initialKey);
  const [lists, setLists] = useState<Record<string, ComposerAttachment[]>>({});
  (window as unknown as { showChat: (k: string) => void }).showChat = setKey;
  (window as unknown as { lists: typeof lists }).lists = lists;
  return (
    <ChatComposer
      accessToken={token}
      chatKey={key}
      draft="Hello"
      attachments={lists[key] ?? []}
      isBusy={false}
      onAttachmentsChange={(chatKey, update) =>
        setLists((all) => ({ ...all, [chatKey]: update(all[chatKey] ?? []) }))
      }
      onDraftChange={() => undefined}
      onStop={() => undefined}
      submitChat={async () => true}
    />
  );
}

const uploadCalls = (bridge: FakeBridge) =>
  bridge.calls.filter((c) => c.command.startsWith('murtavine_chat_'));
const listsOf = () => (window as unknown as { lists: Record<string, ComposerAttachment[]> }).lists;
const chooser = () => document.querySelector<HTMLInputElement>('input[type="file"]')!;

describe('composer attachments', () => {
  let bridge: FakeBridge;
  afterEach(() => bridge?.uninstall());

  it('uploads chosen files at once with the guessed type and marks them ready in their own chat', async () => {
    const answers = [deferred<ChatAttachmentRef>(), deferred<ChatAttachmentRef>()];
    let n = 0;
    bridge = installFakeBridge({ murtavine_chat_attachment_upload: () => answers[n++]!.promise });
    render(<Harness />);
    const input = chooser();
    expect(input).toHaveAttribute('accept', CHAT_UPLOAD_ACCEPT);
    await userEvent
      .setup({ applyAccept: false })
      .upload(input, [new File(['%PDF'], 'a.pdf'), new File(['# x'], 'b.md', { type: 'text/x-md' })]);
    expect(input.value).toBe('');
    expect(screen.getAllByText('Uploading')).toHaveLength(2);
    await waitFor(() => expect(uploadCalls(bridge)).toHaveLength(2));
    expect(uploadCalls(bridge).map((c) => c.args)).toEqual([
      { accessToken: 'tok', file: { name: 'a.pdf', contentType: 'text/plain', bytes: [37, 80, 68, 70] } },
      { accessToken: 'tok', file: { name: 'b.md', contentType: 'text/x-md', bytes: [35, 32, 120] } },
    ]);
    act(() => (window as unknown as { showChat: (k: string) => void }).showChat('chat-b'));
    await act(async () => {
      answers[1]!.resolve(ref('b.md'));
      answers[0]!.reject(new CommandFailure({ code: 'backend_error', message: 'Archive refused' }));
      await Promise.resolve();
    });
    await waitFor(() => expect(listsOf()['chat-a']?.map((a) => a.status)).toEqual(['failed', 'ready']));
    expect(listsOf()['chat-b']).toBeUndefined();
    expect(listsOf()['chat-a']?.[1]?.backendAttachment).toEqual(ref('b.md'));
  });

  it('refuses a name off the list without retry, offers retry after a failure and deletes only a ready upload', async () => {
    let fail = true;
    bridge = installFakeBridge({
      murtavine_chat_attachment_upload: (args) => {
        if (fail) throw new CommandFailure({ code: 'http_422', message: '' });
        return ref((args.file as { name: string }).name);
      },
      murtavine_chat_attachment_delete: () => {
        throw new CommandFailure({ message: 'ignored' });
      },
    });
    render(<Harness />);
    await userEvent
      .setup({ applyAccept: false })
      .upload(chooser(), [new File(['x'], 'notes.rtf'), new File(['x'], 'pack.zip')]);
    expect(screen.getByText(ATTACHMENT_TEXTS.refusedName)).toBeInTheDocument();
    await screen.findByText('Upload failed.');
    expect(screen.getAllByRole('button', { name: 'Retry' })).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Send message' })).toBeDisabled();
    fail = false;
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(listsOf()['chat-a']?.[1]?.status).toBe('ready'));
    await userEvent.click(screen.getByRole('button', { name: 'Remove notes.rtf' }));
    await userEvent.click(screen.getByRole('button', { name: 'Remove pack.zip' }));
    expect(listsOf()['chat-a']).toEqual([]);
    await waitFor(() =>
      expect(uploadCalls(bridge).filter((c) => c.command === 'murtavine_chat_attachment_delete')).toEqual([
        {
          command: 'murtavine_chat_attachment_delete',
          args: { accessToken: 'tok', attachment: ref('pack.zip') },
        },
      ]),
    );
  });

  it('marks every file failed without a token and asks nothing of the service', async () => {
    bridge = installFakeBridge({});
    render(<Harness token={null} />);
    expect(screen.queryByRole('button', { name: 'Attach files' })).toBeNull();
    await userEvent.setup({ applyAccept: false }).upload(chooser(), [new File(['x'], 'a.txt')]);
    await screen.findByText(ATTACHMENT_TEXTS.loginToUpload);
    expect(uploadCalls(bridge)).toEqual([]);
  });

  it('drops uploading entries silently: the late answer changes nothing', async () => {
    const answer = deferred<ChatAttachmentRef>();
    bridge = installFakeBridge({ murtavine_chat_attachment_upload: () => answer.promise });
    render(<Harness />);
    await userEvent.setup({ applyAccept: false }).upload(chooser(), [new File(['x'], 'a.txt')]);
    await waitFor(() => expect(uploadCalls(bridge)).toHaveLength(1));
    await userEvent.click(screen.getByRole('button', { name: 'Remove a.txt' }));
    await act(async () => answer.resolve(ref('a.txt')));
    expect(listsOf()['chat-a']).toEqual([]);
    expect(uploadCalls(bridge).map((c) => c.command)).toEqual(['murtavine_chat_attachment_upload']);
  });
});
