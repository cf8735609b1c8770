// The Apps tab's MCP servers: the list with a switch per server, and the form
// that adds or edits one. Drawn from the dialog's state; it keeps none.
import { memo, useMemo } from 'react';
import { NoticeSlot, SlideToggle, type Notice } from '../components/Dialogs';
import { BinIcon, PencilIcon } from './appsIcons';
import { mcpFormComplete, transportLabel, type McpFormFields } from './mcpForm';
import type { McpConnection, McpFormRow } from './mcpTypes';

export interface McpServersPanelProps extends McpFormFields {
  notice: Notice | null;
  mcpConnections: McpConnection[];
  mcpConnectionsLoading: boolean;
  mcpSubmitting: boolean;
  pendingMcpToggleIds: ReadonlySet<string>;
  mcpPanelMode: 'list' | 'form';
  saveMcpConnection: () => void;
  returnToMcpConnectionList: () => void;
  editMcpConnection: (connection: McpConnection) => void;
  removeMcpConnection: ServerAction;
  toggleMcpConnection: ServerAction;
  authenticateMcpConnection: ServerAction;
  createMcpSecretRow: () => McpFormRow;
  updateMcpSecretRow: (rows: McpFormRow[], id: string, field: 'key' | 'value', text: string) => McpFormRow[];
  removeMcpSecretRow: (rows: McpFormRow[], id: string) => McpFormRow[];
  setMcpLabel: (value: string) => void;
  setMcpUrl: (value: string) => void;
  setMcpCommand: (value: string) => void;
  setMcpCwd: (value: string) => void;
  setMcpBearerTokenEnvVar: (value: string) => void;
  setMcpTransport: (value: string) => void;
  setMcpHeaderRows: (rows: McpFormRow[]) => void;
  setMcpHeaderEnvRows: (rows: McpFormRow[]) => void;
  setMcpEnvRows: (rows: McpFormRow[]) => void;
  setMcpArgRows: (rows: McpFormRow[]) => void;
  setMcpEnvPassthroughRows: (rows: McpFormRow[]) => void;
}

type ServerAction = (connection: McpConnection) => void | Promise<void>;

export const MCP_AUTH_REQUIRED_TEXT =
  'Authentication required. Connect this MCP server before agent runs can use it.';

type CardActions = Pick<
  McpServersPanelProps,
  'editMcpConnection' | 'removeMcpConnection' | 'toggleMcpConnection' | 'authenticateMcpConnection'
>;

// Memoised: a switch or an answer redraws its own card, not the other 499.
const McpServerCard = memo(function McpServerCard({
  connection,
  togglePending,
  submitting,
  actions,
}: {
  connection: McpConnection;
  togglePending: boolean;
  submitting: boolean;
  actions: CardActions;
}) {
  const stdio = connection.transport === 'stdio';
  const target = stdio
    ? connection.command || 'No command configured.'
    : connection.url || 'No URL configured.';
  const small =
    transportLabel(connection.transport) +
    (connection.has_headers ? ' · headers stored' : '') +
    (connection.has_env ? ' · env stored' : '');
  const problem = connection.auth_required ? MCP_AUTH_REQUIRED_TEXT : (connection.last_error ?? null);
  return (
    <article className="mcp-server-card" data-connection-id={connection.id}>
      <SlideToggle
        label={connection.enabled ? 'Disable MCP server' : 'Enable MCP server'}
        checked={connection.enabled}
        disabled={togglePending}
        onChange={() => void actions.toggleMcpConnection(connection)}
      />
      <div className="mcp-server-body">
        <h4>{connection.label}</h4>
        <p className="mcp-server-target">{target}</p>
        <small>{small}</small>
        {problem !== null && <p className="mcp-server-error">{problem}</p>}
      </div>
      <div className="mcp-server-actions">
        {connection.auth_required && (
          <button
            type="button"
            className="setting-btn setting-btn-secondary setting-btn-sm"
            disabled={submitting || !connection.url}
            onClick={() => void actions.authenticateMcpConnection(connection)}
          >
            Authenticate
          </button>
        )}
        <button
          type="button"
          className="setting-btn setting-btn-outline setting-btn-square"
          aria-label="Edit MCP server"
          disabled={submitting}
          onClick={() => actions.editMcpConnection(connection)}
        >
          <PencilIcon />
        </button>
        <button
          type="button"
          className="setting-btn setting-btn-outline setting-btn-square"
          aria-label="Remove MCP server"
          disabled={submitting}
          onClick={() => void actions.removeMcpConnection(connection)}
        >
          <BinIcon />
        </button>
      </div>
    </article>
  );
});

function McpServerList(props: McpServersPanelProps) {
  const { editMcpConnection, removeMcpConnection, toggleMcpConnection, authenticateMcpConnection } = props;
  const actions = useMemo(
    () => ({ editMcpConnection, removeMcpConnection, toggleMcpConnection, authenticateMcpConnection }),
    [editMcpConnection, removeMcpConnection, toggleMcpConnection, authenticateMcpConnection],
  );
  return (
    <>
      <h3>MCP servers</h3>
      <p>Connect external tools and data sources for your Murtavine agent runs.</p>
      <div className="mcp-list-header">Servers</div>
      <div className="mcp-server-list" aria-live="polite">
        {props.mcpConnectionsLoading && <p className="mcp-list-status">Loading MCP servers…</p>}
        {!props.mcpConnectionsLoading && props.mcpConnections.length === 0 && (
          <p className="mcp-list-status">No MCP servers connected</p>
        )}
        {props.mcpConnections.map((connection) => (
          <McpServerCard
            key={connection.id}
            connection={connection}
            togglePending={props.pendingMcpToggleIds.has(connection.id)}
            submitting={props.mcpSubmitting}
            actions={actions}
          />
        ))}
      </div>
    </>
  );
}

interface RowSectionSpec {
  title: string;
  noun: string;
  addText: string;
  keyed: boolean;
  hidden: boolean;
}

function RowSection({
  spec,
  rows,
  setRows,
  props,
}: {
  spec: RowSectionSpec;
  rows: McpFormRow[];
  setRows: (rows: McpFormRow[]) => void;
  props: McpServersPanelProps;
}) {
  const update = (id: string, field: 'key' | 'value', text: string) =>
    setRows(props.updateMcpSecretRow(rows, id, field, text));
  return (
    <fieldset className="mcp-row-section">
      <legend>{spec.title}</legend>
      {rows.map((row) => (
        <div className="mcp-row" key={row.id}>
          {spec.keyed && (
            <input
              aria-label={`${spec.noun} key`}
              placeholder="Key"
              autoComplete="off"
              value={row.key}
              onChange={(event) => update(row.id, 'key', event.target.value)}
            />
          )}
          <input
            aria-label={spec.keyed ? `${spec.noun} value` : spec.noun}
            placeholder={spec.keyed ? 'Value' : undefined}
            type={spec.hidden ? 'password' : 'text'}
            autoComplete="off"
            value={row.value}
            onChange={(event) => update(row.id, 'value', event.target.value)}
          />
          <button
            type="button"
            className="setting-btn setting-btn-ghost setting-btn-sm"
            aria-label={`Remove ${spec.noun}`}
            onClick={() => setRows(props.removeMcpSecretRow(rows, row.id))}
          >
            Remove
          </button>
        </div>
      ))}
      <button
        type="button"
        className="setting-btn setting-btn-outline setting-btn-sm setting-btn-block"
        onClick={() => setRows([...rows, props.createMcpSecretRow()])}
      >
        + {spec.addText}
      </button>
    </fieldset>
  );
}

const SECTIONS = {
  args: { title: 'Arguments', noun: 'argument', addText: 'Add argument', keyed: false, hidden: false },
  env: {
    title: 'Environment variables',
    noun: 'environment variable',
    addText: 'Add environment variable',
    keyed: true,
    hidden: true,
  },
  passthrough: {
    title: 'Environment variable passthrough',
    noun: 'environment variable passthrough',
    addText: 'Add variable',
    keyed: false,
    hidden: false,
  },
  headers: { title: 'Headers', noun: 'header', addText: 'Add header', keyed: true, hidden: true },
  headerEnv: {
    title: 'Headers from environment variables',
    noun: 'header environment variable',
    addText: 'Add variable',
    keyed: true,
    hidden: false,
  },
} satisfies Record<string, RowSectionSpec>;

function McpServerForm(props: McpServersPanelProps) {
  const editing = props.editingMcpConnectionId !== null;
  const stdio = props.mcpTransport === 'stdio';
  const transports: Array<[string, string]> = [
    ['stdio', 'STDIO'],
    ['streamable_http', 'Streamable HTTP'],
  ];
  return (
    <form
      className="settings-form mcp-form"
      autoComplete="off"
      onSubmit={(event) => {
        event.preventDefault();
        props.saveMcpConnection();
      }}
    >
      <div>
        <button
          type="button"
          className="setting-btn setting-btn-link"
          disabled={props.mcpSubmitting}
          onClick={props.returnToMcpConnectionList}
        >
          ← Back
        </button>
        <h3>{editing ? 'Edit MCP server' : 'Connect to a custom MCP'}</h3>
        <p>Add the server details and optional secrets for your agent runs.</p>
      </div>
      <label>
        <span>Name</span>
        <input
          maxLength={255}
          placeholder="MCP server name"
          required
          autoComplete="off"
          value={props.mcpLabel}
          onChange={(event) => props.setMcpLabel(event.target.value)}
        />
      </label>
      <div className="mcp-transport" role="group" aria-label="Transport">
        <span>Transport</span>
        {transports.map(([value, label]) => (
          <button
            key={value}
            type="button"
            className={`setting-btn setting-btn-tab${props.mcpTransport === value ? ' active' : ''}`}
            aria-pressed={props.mcpTransport === value}
            onClick={() => props.setMcpTransport(value)}
          >
            {label}
          </button>
        ))}
      </div>
      {stdio ? (
        <>
          <label>
            <span>Command to launch</span>
            <input
              maxLength={2048}
              placeholder="openai-dev-mcp serve-sqlite"
              required
              autoComplete="off"
              value={props.mcpCommand}
              onChange={(event) => props.setMcpCommand(event.target.value)}
            />
          </label>
          <RowSection
            spec={SECTIONS.args}
            rows={props.mcpArgRows}
            setRows={props.setMcpArgRows}
            props={props}
          />
          <RowSection
            spec={SECTIONS.env}
            rows={props.mcpEnvRows}
            setRows={props.setMcpEnvRows}
            props={props}
          />
          <RowSection
            spec={SECTIONS.passthrough}
            rows={props.mcpEnvPassthroughRows}
            setRows={props.setMcpEnvPassthroughRows}
            props={props}
          />
          <label>
            <span>Working directory</span>
            <input
              maxLength={2048}
              placeholder="~/code"
              autoComplete="off"
              value={props.mcpCwd}
              onChange={(event) => props.setMcpCwd(event.target.value)}
            />
          </label>
        </>
      ) : (
        <>
          <label>
            <span>URL</span>
            <input
              type="url"
              maxLength={2048}
              placeholder="https://mcp.example.com/mcp"
              required
              autoComplete="off"
              value={props.mcpUrl}
              onChange={(event) => props.setMcpUrl(event.target.value)}
            />
          </label>
          <label>
            <span>Bearer token env var</span>
            <input
              maxLength={255}
              placeholder="MCP_BEARER_TOKEN"
              autoComplete="off"
              value={props.mcpBearerTokenEnvVar}
              onChange={(event) => props.setMcpBearerTokenEnvVar(event.target.value)}
            />
          </label>
          <RowSection
            spec={SECTIONS.headers}
            rows={props.mcpHeaderRows}
            setRows={props.setMcpHeaderRows}
            props={props}
          />
          <RowSection
            spec={SECTIONS.headerEnv}
            rows={props.mcpHeaderEnvRows}
            setRows={props.setMcpHeaderEnvRows}
            props={props}
          />
        </>
      )}
      <div className="settings-form-actions">
        <button
          type="submit"
          className="setting-btn setting-btn-primary setting-btn-md"
          disabled={props.mcpSubmitting || !mcpFormComplete(props)}
        >
          {editing ? 'Save changes' : 'Save'}
        </button>
        <button
          type="button"
          className="setting-btn setting-btn-outline setting-btn-md"
          disabled={props.mcpSubmitting}
          onClick={props.returnToMcpConnectionList}
        >
          Cancel
        </button>
      </div>
    </form>
  );
}

export function McpServersPanel(props: McpServersPanelProps) {
  return (
    <div className="mcp-servers-panel">
      {props.mcpPanelMode === 'form' ? <McpServerForm {...props} /> : <McpServerList {...props} />}
      <NoticeSlot notice={props.notice} />
    </div>
  );
}
