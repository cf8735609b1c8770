// The demo's binary files, drawn at start-up so no binary sits in the repository:
// a small bar-chart PNG and a one-page PDF with a heading and a few lines of text.
import { deflateSync } from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** An RGB PNG of width x height whose colour at (x, y) is pixel(x, y) -> [r, g, b]. */
export function encodePng(width, height, pixel) {
  const rows = Buffer.alloc((width * 3 + 1) * height);
  let at = 0;
  for (let y = 0; y < height; y += 1) {
    rows[at++] = 0; // no filter
    for (let x = 0; x < width; x += 1) {
      const [r, g, b] = pixel(x, y);
      rows[at++] = r;
      rows[at++] = g;
      rows[at++] = b;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // truecolour
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(rows)),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

const BARS = [0.35, 0.55, 0.5, 0.75, 0.9];
const BAR_COLOURS = [
  [94, 129, 244],
  [72, 187, 120],
  [246, 173, 85],
  [237, 100, 166],
  [56, 178, 172],
];

/** A 320 x 180 chart card: five rising bars on a light panel. */
export function previewImage() {
  const width = 320;
  const height = 180;
  const margin = 24;
  const slot = (width - 2 * margin) / BARS.length;
  return encodePng(width, height, (x, y) => {
    if (x < 8 || y < 8 || x >= width - 8 || y >= height - 8) return [226, 232, 240];
    const bar = Math.floor((x - margin) / slot);
    const inSlot = (x - margin) % slot;
    if (bar >= 0 && bar < BARS.length && inSlot > 8 && inSlot < slot - 8) {
      const top = height - margin - BARS[bar] * (height - 2 * margin);
      if (y >= top && y < height - margin) return BAR_COLOURS[bar];
    }
    if (y === height - margin) return [160, 174, 192];
    return [248, 250, 252];
  });
}

const pdfText = (text) => text.replace(/[\\()]/g, (c) => `\\${c}`);

/** A one-page A5 PDF with its cross-reference table, so strict readers open it too. */
export function pdfDocument(title, lines) {
  const content = [
    'BT /F1 20 Tf 40 540 Td',
    `(${pdfText(title)}) Tj`,
    '/F1 11 Tf 0 -32 Td 16 TL',
    ...lines.map((line) => `(${pdfText(line)}) Tj T*`),
    'ET',
  ].join('\n');
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 595] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let body = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((object, i) => {
    offsets.push(Buffer.byteLength(body));
    body += `${i + 1} 0 obj\n${object}\nendobj\n`;
  });
  const xref = Buffer.byteLength(body);
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) body += `${String(offset).padStart(10, '0')} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(body, 'latin1');
}

export function marketReport() {
  return pdfDocument('Market report', [
    'Team collaboration tools grew 18% last year.',
    'Buyers rank search and connections first.',
    'Pilots choose the Team plan most often.',
  ]);
}

export const DEMO_FILE_MAKERS = { previewImage, marketReport };
