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

/**
 * Object URLs carry the application's origin, so the bytes are given a type
 * that can only show as what the preview draws: an image, a PDF or nothing.
 */
export function previewBlob(blob: Blob, contentType: string): Blob {
  const kind = assetKindOf(contentType);
  if (kind === 'pdf') return new Blob([blob], { type: PDF_CONTENT_TYPE });
  if (kind === 'image') return new Blob([blob], { type: contentType });
  return new Blob([blob], { type: 'application/octet-stream' });
}
