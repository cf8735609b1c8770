import { useContext, type ReactNode } from 'react';
import { AnswerContext } from './answerContext';
import { CITATION_HREF_PREFIX, WIKI_HREF_PREFIX, decodeComponent, parseCitationIndexes } from './answerText';

const OPENABLE = /^(?:https?|mailto):/i;
const WIKI_WHOLE = /^\[\[([\s\S]*)\]\]$/;

/** Hrefs outside the app: only web and mail addresses survive. */
export function safeHref(href: string): string {
  return OPENABLE.test(href) ? href : '#';
}

function ExternalLink({
  href,
  className,
  children,
}: {
  href: string;
  className?: string;
  children: ReactNode;
}) {
  return (
    <a href={safeHref(href)} className={className} target="_blank" rel="noopener noreferrer">
      {children}
    </a>
  );
}

export function CitationLink({ index }: { index: number }) {
  const { citations, entries, hasCitationHandler, hasWikiHandler, handlers } = useContext(AnswerContext);
  const source = citations.find((c) => c.citationIndex === index) ?? citations[index - 1];
  if (source && hasCitationHandler) {
    return (
      <button
        type="button"
        className="citation-link"
        onClick={() => handlers.current.onCitationClick?.(index, source)}
      >
        {index}
      </button>
    );
  }
  const entry = entries.find((e) => e.index === index);
  const value = entry ? entry.target || entry.title : '';
  if (OPENABLE.test(value)) {
    return (
      <ExternalLink href={value} className="citation-link">
        {index}
      </ExternalLink>
    );
  }
  const wiki = WIKI_WHOLE.exec(value);
  const wikiTarget = wiki ? (wiki[1] ?? '').split('|')[0]?.trim() : '';
  if (wikiTarget && hasWikiHandler) {
    return (
      <button
        type="button"
        className="citation-link"
        onClick={() => handlers.current.onWikiLinkClick?.(wikiTarget)}
      >
        {index}
      </button>
    );
  }
  return <span className="citation-link citation-link--static">{index}</span>;
}

function WikiLink({ target, children }: { target: string; children: ReactNode }) {
  const { hasWikiHandler, handlers } = useContext(AnswerContext);
  if (!hasWikiHandler) return <>{children}</>;
  return (
    <button
      type="button"
      className="wiki-link"
      title={target}
      onClick={() => handlers.current.onWikiLinkClick?.(target)}
    >
      {children}
    </button>
  );
}

export function AnswerLink({ href, children }: { href?: string | undefined; children?: ReactNode }) {
  const value = href ?? '';
  if (value.startsWith(WIKI_HREF_PREFIX)) {
    const target = decodeComponent(value.slice(WIKI_HREF_PREFIX.length));
    if (target === null) return <>{children}</>;
    return <WikiLink target={target}>{children}</WikiLink>;
  }
  if (value.startsWith(CITATION_HREF_PREFIX)) {
    const list = decodeComponent(value.slice(CITATION_HREF_PREFIX.length));
    const indexes = list === null ? [] : parseCitationIndexes(list);
    return (
      <>
        {indexes.map((n) => (
          <CitationLink key={n} index={n} />
        ))}
      </>
    );
  }
  return <ExternalLink href={value}>{children}</ExternalLink>;
}
