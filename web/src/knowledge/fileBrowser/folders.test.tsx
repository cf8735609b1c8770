import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CommandFailure, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { FileAreasSection } from './FileAreasSection';
import { memberLabel, memberSuggestions, type KnowledgeFolder, type WorkspaceUser } from './folders';

const users: WorkspaceUser[] = [
  { id: 'u1', email: 'ada@example.test', full_name: 'Ada Admin', is_active: true },
  { id: 'u2', email: 'Max@Example.test', full_name: '  ', is_active: true },
  { id: 'u3', email: 'mia@example.test', full_name: null, is_active: true },
  { id: 'u4', email: 'moe@example.test', full_name: 'Moe', is_active: true },
  { id: 'u5', email: 'mo@example.test', full_name: 'Mo', is_active: true },
  { id: 'u6', email: 'mae@example.test', full_name: 'Mae', is_active: true },
  { id: 'u7', email: 'mu@example.test', full_name: 'Mu', is_active: true },
];

describe('memberLabel', () => {
  it.each([
    [
      'a user found by id with a name',
      { userId: 'u1', email: null, role: 'admin' },
      'Ada Admin - ada@example.test',
    ],
    [
      'the member e-mail wins over the user e-mail',
      { userId: 'u1', email: 'ADA@example.test', role: 'r' },
      'Ada Admin - ADA@example.test',
    ],
    [
      'found by e-mail in any case',
      { userId: 'x', email: 'max@example.TEST', role: 'r' },
      'max@example.TEST',
    ],
    ['a blank name gives the bare e-mail', { userId: 'u2', email: null, role: 'r' }, 'Max@Example.test'],
    ['an unknown member without e-mail shows the id', { userId: 'ghost', email: null, role: 'r' }, 'ghost'],
    ['an unknown member with e-mail', { userId: 'ghost', email: 'g@x.test', role: 'r' }, 'g@x.test'],
  ])('%s', (_name, member, expected) => {
    expect(memberLabel(member, users)).toBe(expected);
  });
});

describe('memberSuggestions', () => {
  it.each([
    ['e-mail or name, lower-cased and trimmed', '  MA ', [], ['u2', 'u6']],
    ['at most five, in list order', 'm', [], ['u1', 'u2', 'u3', 'u4', 'u5']],
    [
      'members by e-mail in any case are never offered',
      'm',
      [{ userId: 'z', email: 'MAX@example.test', role: 'r' }],
      ['u1', 'u3', 'u4', 'u5', 'u6'],
    ],
    ['by full name', 'admin', [], ['u1']],
    ['nothing matches', 'zzz', [], []],
  ])('%s', (_name, filter, members, expected) => {
    expect(memberSuggestions(filter, users, members).map((u) => u.id)).toEqual(expected);
  });
});

const folder = (over: Partial<KnowledgeFolder> = {}): KnowledgeFolder => ({
  id: 'f1',
  name: 'Finance',
  code: 'finance-1',
  path: 'folders/finance-1',
  role: 'admin',
  status: 'active',
  murtavineProjectId: null,
  murtavineStoragePrefix: 'folders/finance-1/',
  trashedAt: null,
  purgeAfter: null,
  members: [
    { userId: 'u1', email: 'ada@example.test', role: 'admin' },
    { userId: 'u3', email: 'mia@example.test', role: 'reader' },
  ],
  ...over,
});

let bridge: FakeBridge;
afterEach(() => {
  bridge?.uninstall();
  vi.useRealTimers();
});

function renderFolders(handlers: Parameters<typeof installFakeBridge>[0]) {
  bridge = installFakeBridge({
    murtavine_knowledge_tree: () => ({ entries: [] }),
    murtavine_admin_user_list: () => [
      ...users,
      { id: 'u9', email: 'ina@example.test', full_name: 'Ina', is_active: false },
    ],
    ...handlers,
  });
  return render(
    <MemoryRouter>
      <FileAreasSection
        accessToken="tok"
        activePath={null}
        knowledgeEvents={null}
        currentUser={{ id: 'u1', email: 'ada@example.test' }}
        onOpen={() => undefined}
      />
    </MemoryRouter>,
  );
}

const calls = (command: string) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);

describe('secret folder management', () => {
  it('offers row actions only to folder admins', async () => {
    renderFolders({
      murtavine_knowledge_folders: () => ({
        folders: [folder(), folder({ id: 'f2', name: 'Ops', code: 'ops', role: 'writer' })],
      }),
    });
    expect(await screen.findByRole('button', { name: 'Manage Finance members' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Ops' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Manage Ops members' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Ops folder menu' })).toBeNull();
  });

  it('creates with a trimmed name, refuses a blank one and shows a failure in the form', async () => {
    let fail = true;
    renderFolders({
      murtavine_knowledge_folders: () => ({ folders: [folder()] }),
      murtavine_knowledge_folder_create: (args) => {
        if (fail) throw new CommandFailure({ code: 'validation_failed', message: 'Name taken', status: 422 });
        return folder({ id: 'f3', name: String(args.name), code: 'plans' });
      },
    });
    await screen.findByRole('button', { name: 'Finance' });
    fireEvent.click(screen.getByRole('button', { name: 'Add folder' }));
    const field = screen.getByRole('textbox', { name: 'Folder name' });
    expect(field).toHaveFocus();
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create folder' }));
    expect(screen.getByText('Enter a folder name.')).toBeInTheDocument();
    fireEvent.change(field, { target: { value: '  Plans ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create folder' }));
    expect(await screen.findByText('validation_failed: Name taken')).toBeInTheDocument();
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Create folder' }));
    expect(await screen.findByRole('button', { name: 'Plans' })).toBeInTheDocument();
    expect(screen.queryByRole('textbox', { name: 'Folder name' })).toBeNull();
    expect(calls('murtavine_knowledge_folder_create').at(-1)).toEqual({
      accessToken: 'tok',
      name: 'Plans',
      members: [],
    });
  });

  it('asks before deleting, in the page, and a declined question sends nothing', async () => {
    const confirm = vi.spyOn(window, 'confirm');
    renderFolders({
      murtavine_knowledge_folders: () => ({ folders: [folder()] }),
      murtavine_knowledge_folder_delete: () => null,
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Finance folder menu' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
    const question = screen.getByRole('alertdialog', { name: 'Delete "Finance"?' });
    fireEvent.click(within(question).getByRole('button', { name: 'Cancel' }));
    expect(calls('murtavine_knowledge_folder_delete')).toEqual([]);
    // Declining changes nothing: the menu is still open.
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Finance' })).toBeNull());
    expect(calls('murtavine_knowledge_folder_delete')).toEqual([{ accessToken: 'tok', folderId: 'f1' }]);
    expect(confirm).not.toHaveBeenCalled();
  });

  it('opens the create form from the empty part of the list and closes menus on Escape or a press outside', async () => {
    const { container } = renderFolders({ murtavine_knowledge_folders: () => ({ folders: [folder()] }) });
    await screen.findByRole('button', { name: 'Finance' });
    const list = container.querySelector('.file-areas-list')!;
    // A right click on a row keeps the browser's own menu.
    expect(fireEvent.contextMenu(screen.getByRole('button', { name: 'Finance' }))).toBe(true);
    expect(screen.queryByRole('textbox', { name: 'Folder name' })).toBeNull();
    expect(fireEvent.contextMenu(list)).toBe(false);
    expect(screen.getByRole('textbox', { name: 'Folder name' })).toBeInTheDocument();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('textbox', { name: 'Folder name' })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Finance folder menu' }));
    expect(screen.getByRole('menu')).toBeInTheDocument();
    fireEvent.pointerDown(list);
    expect(screen.getByRole('menu')).toBeInTheDocument();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('renames in place', async () => {
    renderFolders({
      murtavine_knowledge_folders: () => ({ folders: [folder()] }),
      murtavine_knowledge_folder_update: (args) => folder({ name: String(args.name) }),
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Finance folder menu' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Rename' }));
    const field = screen.getByRole('textbox', { name: 'Folder name' });
    expect(field).toHaveValue('Finance');
    fireEvent.change(field, { target: { value: ' Money ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save folder name' }));
    expect(await screen.findByRole('button', { name: 'Money' })).toBeInTheDocument();
    expect(calls('murtavine_knowledge_folder_update')).toEqual([
      { accessToken: 'tok', folderId: 'f1', name: 'Money' },
    ]);
  });

  it('manages members: suggestions after the delay, add, role change, removal and the own row', async () => {
    let listed = folder();
    renderFolders({
      murtavine_knowledge_folders: () => ({ folders: [listed] }),
      murtavine_knowledge_folder_member_add_by_email: (args) =>
        folder({
          members: [...listed.members, { userId: 'u4', email: String(args.email), role: String(args.role) }],
        }),
      murtavine_knowledge_folder_member_update: (args) =>
        folder({
          members: listed.members.map((m) =>
            m.userId === args.userId ? { ...m, role: String(args.role) } : m,
          ),
        }),
      murtavine_knowledge_folder_member_delete: () => {
        listed = folder({ members: [listed.members[0]!] });
        return null;
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Manage Finance members' }));
    const dialog = screen.getByRole('dialog', { name: 'Finance members' });
    expect(within(dialog).getByText('Manage who can access this secret folder.')).toBeInTheDocument();
    await waitFor(() => expect(calls('murtavine_admin_user_list')).toHaveLength(1));
    const own = (await within(dialog).findByText('Ada Admin - ada@example.test')).closest('li')!;
    expect(within(own).getByText('you')).toBeInTheDocument();
    expect(within(own).queryByRole('combobox')).toBeNull();

    const person = within(dialog).getByRole('textbox', { name: 'Person' });
    fireEvent.change(person, { target: { value: '   ' } });
    expect(within(dialog).queryByText('Filtering…')).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Add' }));
    expect(within(dialog).getByText('Enter an email address.')).toBeInTheDocument();

    fireEvent.change(person, { target: { value: 'mo' } });
    expect(within(dialog).getByText('Filtering…')).toBeInTheDocument();
    // Mia is a member; Ina is inactive.
    const moe = await within(dialog).findByRole('button', { name: /Moe/ });
    const box = dialog.querySelector<HTMLElement>('.folder-members-suggestions')!;
    expect(
      within(box)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['Moemoe@example.test', 'Momo@example.test']);
    fireEvent.click(moe);
    expect(person).toHaveValue('moe@example.test');
    fireEvent.change(within(dialog).getByRole('combobox', { name: 'Role' }), { target: { value: 'writer' } });
    fireEvent.change(person, { target: { value: '  Moe@Example.test ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Add' }));
    await waitFor(() => expect(person).toHaveValue(''));
    expect(within(dialog).getByRole('combobox', { name: 'Role' })).toHaveValue('reader');
    expect(calls('murtavine_knowledge_folder_member_add_by_email')).toEqual([
      { accessToken: 'tok', folderId: 'f1', email: 'Moe@Example.test', role: 'writer' },
    ]);
    expect(within(dialog).getByRole('combobox', { name: 'Role for Moe@Example.test' })).toHaveValue('writer');

    const foldersBefore = calls('murtavine_knowledge_folders').length;
    fireEvent.change(within(dialog).getByRole('combobox', { name: 'Role for mia@example.test' }), {
      target: { value: 'admin' },
    });
    await waitFor(() =>
      expect(within(dialog).getByRole('combobox', { name: 'Role for mia@example.test' })).toHaveValue(
        'admin',
      ),
    );
    expect(calls('murtavine_knowledge_folders')).toHaveLength(foldersBefore);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Remove mia@example.test' }));
    await waitFor(() => expect(calls('murtavine_knowledge_folders')).toHaveLength(foldersBefore + 1));
    await waitFor(() => expect(within(dialog).queryByText('mia@example.test')).toBeNull());
    await act(async () => fireEvent.keyDown(window, { key: 'Escape' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
