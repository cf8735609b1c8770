import { visibleName } from '../../platform';
import type { ChatSource } from '../types';
import './messages.css';

function isWebUrl(url: string | undefined): url is string {
  if (!url) return false;
  try {
    const { protocol } = new URL(url);
    return protocol === 'http:' || protocol === 'https:';
  } catch {
    return false;
  }
}

export function SourceCard({
  index,
  onOpen,
  source,
}: {
  index: number;
  onOpen: () => void;
  source: ChatSource;
}) {
  const url = isWebUrl(source.url) ? source.url : undefined;
  const body = (
    <>
      <span className="source-card-header">
        <span className="source-card-index">[{index}]</span> <strong>{visibleName(source.title)}</strong>
      </span>
      <span className="source-card-location">{url ?? visibleName(source.path)}</span>
      {source.content ? <em className="source-card-content">{source.content}</em> : null}
    </>
  );
  if (url !== undefined) {
    return (
      <a
        className="source-card"
        href={url}
        target="_blank"
        rel="noopener noreferrer"
        title={url}
        onClick={(event) => {
          event.preventDefault();
          onOpen();
        }}
      >
        {body}
      </a>
    );
  }
  return (
    <button type="button" className="source-card" title={visibleName(source.path)} onClick={onOpen}>
      {body}
    </button>
  );
}
