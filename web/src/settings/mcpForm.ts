// The MCP server form: its rows, the maps and lists a save builds from them,
// and the request they make. Pure, so the dialog's slice stays about calls.
import type { ManagedMcpApp, McpConnection, McpConnectionPayload, McpFormRow } from './mcpTypes';

/** Stands in the value of a header or variable the service keeps; never sent in an edit. */
export const storedValuePlaceholder = 'thisisnochanged';

export type McpTransport = 'stdio' | 'streamable_http' | (string & {});

function rowId(): string {
  const cryptoApi = globalThis.crypto as Crypto | undefined;
  if (cryptoApi && typeof cryptoApi.randomUUID === 'function') return cryptoApi.randomUUID();
  return `${Date.now()}-${Math.random()}`;
}

export function createMcpSecretRow(key = '', value = ''): McpFormRow {
  return { id: rowId(), key, value };
}

export function updateMcpSecretRow(
  rows: McpFormRow[],
  id: string,
  field: 'key' | 'value',
  text: string,
): McpFormRow[] {
  return rows.map((row) => (row.id === id ? { ...row, [field]: text } : row));
}

/** A section never becomes empty: the last row removed leaves a fresh one. */
export function removeMcpSecretRow(rows: McpFormRow[], id: string): McpFormRow[] {
  const left = rows.filter((row) => row.id !== id);
  return left.length > 0 ? left : [createMcpSecretRow()];
}

export function transportLabel(transport: string): string {
  if (transport === 'stdio') return 'STDIO';
  if (transport === 'streamable_http') return 'Streamable HTTP';
  return 'SSE';
}

/** Thrown by the builders; the slice shows it as the error text. */
export class McpFormError extends Error {}

export function buildKeyValueMap(
  rows: McpFormRow[],
  section: string,
  ignoreStoredPlaceholders: boolean,
): Record<string, string> | null {
  const kept = rows
    .map((row) => ({ key: row.key.trim(), value: row.value }))
    .filter((row) => row.key !== '' || row.value !== '')
    .filter(
      (row) =>
        !ignoreStoredPlaceholders ||
        row.key === '' ||
        (row.value !== '' && row.value !== storedValuePlaceholder),
    );
  if (kept.length === 0) return null;
  // No prototype: a key such as "__proto__" is a plain entry, not a setter.
  const map: Record<string, string> = Object.create(null) as Record<string, string>;
  for (const row of kept) {
    if (row.key === '') throw new McpFormError(`${section} keys cannot be blank.`);
    if (Object.hasOwn(map, row.key)) {
      throw new McpFormError(`${section} contains a duplicate key: ${row.key}.`);
    }
    map[row.key] = row.value;
  }
  return map;
}

export function buildValueList(rows: McpFormRow[]): string[] | null {
  const values = rows.map((row) => row.value.trim()).filter((value) => value !== '');
  return values.length > 0 ? values : null;
}

export interface McpFormFields {
  editingMcpConnectionId: string | null;
  mcpLabel: string;
  mcpTransport: McpTransport;
  mcpUrl: string;
  mcpCommand: string;
  mcpCwd: string;
  mcpBearerTokenEnvVar: string;
  mcpEnabled: boolean;
  mcpHeaderRows: McpFormRow[];
  mcpHeaderEnvRows: McpFormRow[];
  mcpEnvRows: McpFormRow[];
  mcpArgRows: McpFormRow[];
  mcpEnvPassthroughRows: McpFormRow[];
}

export function emptyMcpForm(): McpFormFields {
  return {
    editingMcpConnectionId: null,
    mcpLabel: '',
    mcpTransport: 'streamable_http',
    mcpUrl: '',
    mcpCommand: '',
    mcpCwd: '',
    mcpBearerTokenEnvVar: '',
    mcpEnabled: true,
    mcpHeaderRows: [createMcpSecretRow()],
    mcpHeaderEnvRows: [createMcpSecretRow()],
    mcpEnvRows: [createMcpSecretRow()],
    mcpArgRows: [createMcpSecretRow()],
    mcpEnvPassthroughRows: [createMcpSecretRow()],
  };
}

const orOneEmpty = (rows: McpFormRow[]) => (rows.length > 0 ? rows : [createMcpSecretRow()]);

/** Stored secrets show by name with the placeholder; their values never came here. */
export function mcpFormFromConnection(connection: McpConnection): McpFormFields {
  return {
    editingMcpConnectionId: connection.id,
    mcpLabel: connection.label,
    mcpTransport: connection.transport,
    mcpUrl: connection.url ?? '',
    mcpCommand: connection.command ?? '',
    mcpCwd: connection.cwd ?? '',
    mcpBearerTokenEnvVar: connection.bearer_token_env_var ?? '',
    mcpEnabled: connection.enabled,
    mcpHeaderRows: orOneEmpty(
      (connection.header_keys ?? []).map((key) => createMcpSecretRow(key, storedValuePlaceholder)),
    ),
    mcpHeaderEnvRows: orOneEmpty(
      Object.entries(connection.header_env ?? {}).map(([key, value]) => createMcpSecretRow(key, value)),
    ),
    mcpEnvRows: orOneEmpty(
      (connection.env_keys ?? []).map((key) => createMcpSecretRow(key, storedValuePlaceholder)),
    ),
    mcpArgRows: orOneEmpty((connection.args ?? []).map((value) => createMcpSecretRow('', value))),
    mcpEnvPassthroughRows: orOneEmpty(
      (connection.env_passthrough ?? []).map((value) => createMcpSecretRow('', value)),
    ),
  };
}

const orNull = (text: string) => (text.trim() === '' ? null : text.trim());

/**
 * The request a save sends. All three maps are built first, whatever the
 * transport, so a bad row anywhere stops the save; only the chosen
 * transport's keys go out.
 */
export function buildMcpPayload(form: McpFormFields): McpConnectionPayload {
  const editing = form.editingMcpConnectionId !== null;
  const headers = buildKeyValueMap(form.mcpHeaderRows, 'Headers', editing);
  const headerEnv = buildKeyValueMap(form.mcpHeaderEnvRows, 'Header environment variables', false);
  const env = buildKeyValueMap(form.mcpEnvRows, 'Environment variables', editing);
  const args = buildValueList(form.mcpArgRows);
  const envPassthrough = buildValueList(form.mcpEnvPassthroughRows);
  if (form.mcpTransport === 'stdio') {
    return {
      label: form.mcpLabel.trim(),
      transport: form.mcpTransport,
      command: form.mcpCommand.trim(),
      args,
      ...(editing && env === null ? {} : { env }),
      env_passthrough: envPassthrough,
      cwd: orNull(form.mcpCwd),
      enabled: form.mcpEnabled,
    };
  }
  return {
    label: form.mcpLabel.trim(),
    transport: form.mcpTransport,
    url: form.mcpUrl.trim(),
    bearer_token_env_var: orNull(form.mcpBearerTokenEnvVar),
    ...(editing && headers === null ? {} : { headers }),
    header_env: headerEnv,
    enabled: form.mcpEnabled,
  };
}

/** Whether the form may be saved: a name and the chosen transport's target. */
export function mcpFormComplete(form: McpFormFields): boolean {
  if (form.mcpLabel.trim() === '') return false;
  return form.mcpTransport === 'stdio' ? form.mcpCommand.trim() !== '' : form.mcpUrl.trim() !== '';
}

export interface ManagedAppStatus {
  text: string;
  tone: 'warning' | 'danger' | 'success';
  tooltip: string;
}

export function managedAppStatus(app: ManagedMcpApp): ManagedAppStatus | null {
  const connection = app.connection;
  if (!connection) return null;
  if (connection.auth_required) {
    return {
      text: 'Setup required',
      tone: 'warning',
      tooltip: 'Authentication is required before agent runs can use this app.',
    };
  }
  if (typeof connection.last_error === 'string') {
    return { text: 'Connection issue', tone: 'danger', tooltip: connection.last_error };
  }
  return {
    text: 'Connected',
    tone: 'success',
    tooltip: 'Managed MCP connection is ready for desktop agent runs.',
  };
}

export function managedAppActionLabel(app: ManagedMcpApp): string {
  return app.connection?.auth_required ? 'Continue setup' : 'Connect';
}

/** Looked up by the service's app key, so a Map: no key finds an Object member. */
export const managedAppDescriptions: ReadonlyMap<string, string> = new Map([
  ['notion', 'Find and use information from your Notion pages and databases.'],
  ['jira', 'Read Jira projects, issues, and status updates while you work.'],
  ['linear', 'Access Linear projects and issues to track work and progress.'],
  ['github', 'Search repositories, issues, pull requests, and code from GitHub.'],
]);

/** The app in place of the entry with its key: order and length kept. */
export function replaceManagedApp(apps: ManagedMcpApp[], app: ManagedMcpApp): ManagedMcpApp[] {
  return apps.map((entry) => (entry.app_key === app.app_key ? app : entry));
}
