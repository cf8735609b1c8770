// File assets of the knowledge base are read as bytes from the service.
import { encodeDocumentPath, fetchAuthenticatedBlob } from '../../platform';

export const PDF_CONTENT_TYPE = 'application/pdf';
export type AssetKind = 'image' | 'pdf' | 'other';

/**
 * The address of an asset's bytes. fetch would resolve "." and ".." segments
 * and carry the token elsewhere, so such a path is refused first.
 */
export function fileAssetContentPath(path: string): string {
  if (path.split('/').some((segment) => segment.trim() === '.' || segment.trim() === '..')) {
    throw new Error('Dot path segments are not allowed');
  }
  return `/knowledge/file-assets/${encodeDocumentPath(path)}/content`;
}

/** A refused path is a failed fetch like any other, never a throw at the caller. */
export async function fetchFileAssetContent(accessToken: string, path: string) {
  return fetchAuthenticatedBlob(accessToken, fileAssetContentPath(path));
}

/** "pdf" only for exactly "application/pdf": parameters make it another file. */
export function assetKindOf(contentType: string): AssetKind {
  if (contentType.startsWith('image/')) return 'image';
  return contentType === PDF_CONTENT_TYPE ? 'pdf' : 'other';
}

/** Raster formats: a browser draws these only as a picture, even opened as a page of their own. */
const RASTER_IMAGE_TYPES = new Set([
  'image/png',
  'image/jpeg',
  'image/jpg',
  'image/gif',
  'image/webp',
  'image/avif',
  'image/bmp',
  'image/x-icon',
  'image/vnd.microsoft.icon',
]);

const essenceOf = (contentType: string) => (contentType.split(';')[0] ?? '').trim().toLowerCase();

/** An image that could be a document of its own (SVG, any XML): never given an object URL. */
const isScriptableImage = (contentType: string) =>
  assetKindOf(contentType) === 'image' && !RASTER_IMAGE_TYPES.has(essenceOf(contentType));

/**
 * Object URLs carry the application's origin, so the bytes are given a type
 * that can only show as what the preview draws: a raster image, a PDF or nothing.
 */
export function previewBlob(blob: Blob, contentType: string): Blob {
  const kind = assetKindOf(contentType);
  if (kind === 'pdf') return new Blob([blob], { type: PDF_CONTENT_TYPE });
  if (kind === 'image' && !isScriptableImage(contentType))
    return new Blob([blob], { type: essenceOf(contentType) });
  return new Blob([blob], { type: 'application/octet-stream' });
}

function dataUrlOf(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('Unable to read this file.'));
    reader.readAsDataURL(blob);
  });
}

/**
 * The address the preview shows an asset from. An SVG can carry script, so it
 * (and any other non-raster image) gets a data: URL, whose origin is opaque
 * wherever it is opened; everything else an object URL of `previewBlob`.
 */
export async function previewUrl(blob: Blob, contentType: string): Promise<string> {
  if (isScriptableImage(contentType))
    return dataUrlOf(new Blob([await blob.arrayBuffer()], { type: essenceOf(contentType) }));
  return URL.createObjectURL(previewBlob(blob, contentType));
}
