import { describe, expect, it } from 'vitest';
import {
  buildKeyValueMap,
  buildMcpPayload,
  buildValueList,
  createMcpSecretRow,
  emptyMcpForm,
  managedAppActionLabel,
  managedAppStatus,
  mcpFormFromConnection,
  removeMcpSecretRow,
  storedValuePlaceholder,
  transportLabel,
  type McpFormFields,
} from './mcpForm';
import type { ManagedMcpApp, McpConnection } from './mcpTypes';

const rows = (...pairs: Array<[string, string]>) =>
  pairs.map(([key, value]) => createMcpSecretRow(key, value));
const values = (...texts: string[]) => texts.map((value) => createMcpSecretRow('', value));
const P = storedValuePlaceholder;

const connection = (over: Partial<McpConnection> = {}): McpConnection => ({
  id: 'c1',
  label: 'Docs',
  transport: 'streamable_http',
  url: 'https://mcp.example.test/mcp',
  enabled: true,
  has_headers: false,
  has_env: false,
  auth_required: false,
  created_at: '2026-01-01T00:00:00Z',
  updated_at: '2026-01-01T00:00:00Z',
  ...over,
});

describe('buildKeyValueMap', () => {
  it.each([
    ['all rows empty', rows(['', ''], ['  ', '']), false, null],
    ['keys trimmed, values as typed', rows([' A ', ' x ']), false, { A: ' x ' }],
    ['placeholder kept when creating', rows(['A', P]), false, { A: P }],
    ['placeholder dropped when editing', rows(['A', P], ['B', 'new']), true, { B: 'new' }],
    ['empty value dropped when editing', rows(['A', '']), true, null],
    ['empty value kept when creating', rows(['A', '']), false, { A: '' }],
  ])('%s', (_name, input, ignore, expected) => {
    expect(buildKeyValueMap(input, 'Headers', ignore)).toEqual(expected);
  });

  it('keys that name Object members are plain keys', () => {
    const map = buildKeyValueMap(
      rows(['__proto__', 'a'], ['constructor', 'b'], ['toString', 'c']),
      'Headers',
      false,
    );
    expect(Object.entries(map!)).toEqual([
      ['__proto__', 'a'],
      ['constructor', 'b'],
      ['toString', 'c'],
    ]);
    expect(JSON.stringify(map)).toBe('{"__proto__":"a","constructor":"b","toString":"c"}');
  });

  it.each([
    ['a value with a blank key', rows(['', 'v']), 'Headers keys cannot be blank.'],
    ['a blank key even when editing', rows(['  ', P]), 'Headers keys cannot be blank.'],
    [
      'keys equal after trimming',
      rows(['X-Id', '1'], ['X-Id ', '2']),
      'Headers contains a duplicate key: X-Id.',
    ],
    [
      '"__proto__" twice',
      rows(['__proto__', '1'], [' __proto__', '2']),
      'Headers contains a duplicate key: __proto__.',
    ],
  ])('refuses %s', (_name, input, message) => {
    expect(() => buildKeyValueMap(input, 'Headers', true)).toThrow(message);
  });
});

describe('buildValueList', () => {
  it.each([
    [values('  --port  ', '', 'serve'), ['--port', 'serve']],
    [values('', '   '), null],
  ])('%#', (input, expected) => {
    expect(buildValueList(input)).toEqual(expected);
  });
});

function form(over: Partial<McpFormFields>): McpFormFields {
  return { ...emptyMcpForm(), ...over };
}

describe('buildMcpPayload', () => {
  it.each<[string, Partial<McpFormFields>, Record<string, unknown>]>([
    [
      'stdio create with empty sections',
      { mcpLabel: ' Files ', mcpTransport: 'stdio', mcpCommand: ' fs-mcp ', mcpUrl: 'https://ignored' },
      {
        label: 'Files',
        transport: 'stdio',
        command: 'fs-mcp',
        args: null,
        env: null,
        env_passthrough: null,
        cwd: null,
        enabled: true,
      },
    ],
    [
      'stdio edit leaves out an untouched env',
      {
        editingMcpConnectionId: 'c1',
        mcpLabel: 'Files',
        mcpTransport: 'stdio',
        mcpCommand: 'fs',
        mcpEnvRows: rows(['TOKEN', P]),
        mcpCwd: ' ~/x ',
      },
      {
        label: 'Files',
        transport: 'stdio',
        command: 'fs',
        args: null,
        env_passthrough: null,
        cwd: '~/x',
        enabled: true,
      },
    ],
    [
      'http create sends headers null and keeps the placeholder in header variables',
      {
        mcpLabel: 'Docs',
        mcpUrl: ' https://a.test/mcp ',
        mcpHeaderEnvRows: rows(['X-Key', P]),
        mcpEnabled: false,
      },
      {
        label: 'Docs',
        transport: 'streamable_http',
        url: 'https://a.test/mcp',
        bearer_token_env_var: null,
        headers: null,
        header_env: { 'X-Key': P },
        enabled: false,
      },
    ],
    [
      'http edit sends only rows with new values',
      {
        editingMcpConnectionId: 'c1',
        mcpLabel: 'Docs',
        mcpTransport: 'sse',
        mcpUrl: 'https://a.test',
        mcpBearerTokenEnvVar: ' TOK ',
        mcpHeaderRows: rows(['A', P], ['B', 'fresh']),
      },
      {
        label: 'Docs',
        transport: 'sse',
        url: 'https://a.test',
        bearer_token_env_var: 'TOK',
        headers: { B: 'fresh' },
        header_env: null,
        enabled: true,
      },
    ],
    [
      'http edit with only stored headers has no headers key',
      {
        editingMcpConnectionId: 'c1',
        mcpLabel: 'Docs',
        mcpUrl: 'https://a.test',
        mcpHeaderRows: rows(['A', P]),
      },
      {
        label: 'Docs',
        transport: 'streamable_http',
        url: 'https://a.test',
        bearer_token_env_var: null,
        header_env: null,
        enabled: true,
      },
    ],
  ])('%s', (_name, over, expected) => {
    const payload = buildMcpPayload(form(over));
    // The maps have no prototype, so not toStrictEqual; the keys check catches an undefined key.
    expect(payload).toEqual(expected);
    expect(Object.keys(payload)).toEqual(Object.keys(expected));
  });

  it('builds every map before looking at the transport', () => {
    const stdio = form({
      mcpLabel: 'F',
      mcpTransport: 'stdio',
      mcpCommand: 'fs',
      mcpHeaderRows: rows(['', 'v']),
    });
    expect(() => buildMcpPayload(stdio)).toThrow('Headers keys cannot be blank.');
    const http = form({ mcpLabel: 'F', mcpUrl: 'https://a', mcpEnvRows: rows(['A', '1'], ['A', '2']) });
    expect(() => buildMcpPayload(http)).toThrow('Environment variables contains a duplicate key: A.');
    const headerEnv = form({ mcpLabel: 'F', mcpUrl: 'https://a', mcpHeaderEnvRows: rows(['', 'VAR']) });
    expect(() => buildMcpPayload(headerEnv)).toThrow('Header environment variables keys cannot be blank.');
  });
});

describe('the form rows', () => {
  it('removing the last row leaves one fresh empty row; other removals keep the rest', () => {
    const only = rows(['A', 'x']);
    const left = removeMcpSecretRow(only, only[0]!.id);
    expect(left).toHaveLength(1);
    expect(left[0]).toMatchObject({ key: '', value: '' });
    expect(left[0]!.id).not.toBe(only[0]!.id);
    const two = rows(['A', 'x'], ['B', 'y']);
    expect(removeMcpSecretRow(two, two[0]!.id)).toEqual([two[1]]);
  });

  it('a stored server fills the form by name, with one empty row where nothing is stored', () => {
    const filled = mcpFormFromConnection(
      connection({
        transport: 'sse',
        header_keys: ['Authorization'],
        env_keys: null,
        header_env: { 'X-Team': 'TEAM_VAR' },
        args: ['--a', '--b'],
      }),
    );
    expect(filled.mcpTransport).toBe('sse');
    expect(filled.mcpHeaderRows.map(({ key, value }) => [key, value])).toEqual([['Authorization', P]]);
    expect(filled.mcpHeaderEnvRows.map(({ key, value }) => [key, value])).toEqual([['X-Team', 'TEAM_VAR']]);
    expect(filled.mcpEnvRows.map(({ key, value }) => [key, value])).toEqual([['', '']]);
    expect(filled.mcpArgRows.map((row) => row.value)).toEqual(['--a', '--b']);
    expect(filled.mcpCommand).toBe('');
  });
});

describe('labels', () => {
  it.each([
    ['stdio', 'STDIO'],
    ['streamable_http', 'Streamable HTTP'],
    ['sse', 'SSE'],
    ['websocket', 'SSE'],
  ])('transport %s reads %s', (transport, label) => {
    expect(transportLabel(transport)).toBe(label);
  });

  const app = (conn: Partial<McpConnection> | null): ManagedMcpApp => ({
    app_key: 'notion',
    label: 'Notion',
    transport: 'streamable_http',
    url: 'https://managed.test/notion',
    connection: conn === null ? null : connection(conn),
  });
  it.each([
    ['no connection', app(null), null, 'Connect'],
    [
      'sign-in needed wins over an error',
      app({ auth_required: true, last_error: 'boom' }),
      {
        text: 'Setup required',
        tone: 'warning',
        tooltip: 'Authentication is required before agent runs can use this app.',
      },
      'Continue setup',
    ],
    [
      'an error',
      app({ last_error: 'boom' }),
      { text: 'Connection issue', tone: 'danger', tooltip: 'boom' },
      'Connect',
    ],
    [
      'ready',
      app({}),
      {
        text: 'Connected',
        tone: 'success',
        tooltip: 'Managed MCP connection is ready for desktop agent runs.',
      },
      'Connect',
    ],
  ])('pill for %s', (_name, input, pill, action) => {
    expect(managedAppStatus(input)).toEqual(pill);
    expect(managedAppActionLabel(input)).toBe(action);
  });
});
