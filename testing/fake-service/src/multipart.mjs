// multipart/form-data bodies as the two kinds of client write them. The program's own
// requests quote a file name with backslash escapes (\" and \\; CR and LF already replaced);
// a browser's form writes " as %22, CR as %0D and LF as %0A and leaves a backslash alone.
// Both send every other byte of the name as it is: UTF-8, and control characters too, which
// a parser that wants plain header text would refuse.
import { fail } from './http.mjs';

// Boundaries the program draws; a browser's own never begin so.
const PROGRAM_BOUNDARY_PREFIX = 'murtavine-';
const CRLF = Buffer.from('\r\n');
const HEADER_END = Buffer.from('\r\n\r\n');

const malformed = () => fail(400, 'invalid_multipart', 'Malformed multipart body');

function boundaryOf(contentType) {
  const match = /^\s*multipart\/form-data\s*;(.*)$/i.exec(contentType ?? '');
  if (!match) return null;
  const param = /(?:^|;)\s*boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(match[1]);
  return param ? (param[1] ?? param[2]) : null;
}

/** A quoted parameter value from `at` (just after its opening quote): the text and where it ended. */
function readQuoted(text, at, browserForm) {
  let value = '';
  for (let i = at; i < text.length; i += 1) {
    const c = text[i];
    if (c === '"') {
      if (browserForm) value = value.replace(/%0A/g, '\n').replace(/%0D/g, '\r').replace(/%22/g, '"');
      return { value, end: i + 1 };
    }
    if (c === '\\' && !browserForm) {
      i += 1;
      if (i === text.length) break;
      value += text[i];
    } else {
      value += c;
    }
  }
  throw malformed();
}

/** "form-data; name=...; filename=..." into its parameters (lower-case names, first kept). */
function dispositionParams(text, browserForm) {
  const head = /^\s*form-data\s*/i.exec(text);
  if (!head) throw malformed();
  const params = new Map();
  let i = head[0].length;
  while (i < text.length) {
    const step = /^;\s*([!#$%&'*+.^_`|~0-9A-Za-z-]+)=/.exec(text.slice(i));
    if (!step) {
      if (text.slice(i).trim() === '') break;
      throw malformed();
    }
    i += step[0].length;
    const key = step[1].toLowerCase();
    let value;
    if (text[i] === '"') {
      const read = readQuoted(text, i + 1, browserForm);
      value = read.value;
      i = read.end;
    } else {
      const token = /^[^;\s]*/.exec(text.slice(i))[0];
      value = token;
      i += token.length;
    }
    if (!params.has(key)) params.set(key, value);
    while (text[i] === ' ' || text[i] === '\t') i += 1;
  }
  return params;
}

function readPart(bytes, browserForm) {
  let headerBytes;
  let content;
  if (bytes.subarray(0, 2).equals(CRLF)) {
    headerBytes = Buffer.alloc(0);
    content = bytes.subarray(2);
  } else {
    const end = bytes.indexOf(HEADER_END);
    if (end < 0) throw malformed();
    headerBytes = bytes.subarray(0, end);
    content = bytes.subarray(end + HEADER_END.length);
  }
  const headers = new Map();
  for (const line of headerBytes.toString('utf8').split('\r\n')) {
    if (line === '') continue;
    const colon = line.indexOf(':');
    if (colon <= 0) throw malformed();
    headers.set(line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim());
  }
  const disposition = headers.get('content-disposition');
  if (disposition === undefined) throw malformed();
  const params = dispositionParams(disposition, browserForm);
  const name = params.get('name');
  if (name === undefined) throw malformed();
  if (!params.has('filename')) return { name, value: content.toString('utf8') };
  const part = {
    name,
    filename: params.get('filename'),
    type: headers.get('content-type') || 'text/plain',
    size: content.length,
  };
  Object.defineProperties(part, {
    text: { value: content.toString('utf8'), enumerable: false },
    bytes: { value: Buffer.from(content), enumerable: false },
  });
  return part;
}

/**
 * Reads a multipart body into its parts, in order: fields with values, files with name, type
 * and size (their text and bytes not listed). A file name is decoded by the rules of the client that wrote it.
 */
export function parseMultipart(headers, body) {
  const boundary = boundaryOf(headers['content-type']);
  if (!boundary) throw fail(400, 'invalid_multipart', 'Expected a multipart/form-data body');
  const browserForm = !boundary.startsWith(PROGRAM_BOUNDARY_PREFIX);
  // Every delimiter follows a line end; the body's first one follows its start.
  const bytes = Buffer.concat([CRLF, body]);
  const delimiter = Buffer.from(`\r\n--${boundary}`);
  let at = bytes.indexOf(delimiter);
  if (at < 0) throw malformed();
  const parts = [];
  for (;;) {
    at += delimiter.length;
    if (bytes.subarray(at, at + 2).toString('latin1') === '--') return parts;
    while (bytes[at] === 0x20 || bytes[at] === 0x09) at += 1;
    if (!bytes.subarray(at, at + 2).equals(CRLF)) throw malformed();
    const start = at + 2;
    const next = bytes.indexOf(delimiter, start);
    if (next < 0) throw malformed();
    parts.push(readPart(bytes.subarray(start, next), browserForm));
    at = next;
  }
}
