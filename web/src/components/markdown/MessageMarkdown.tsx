import type { Element, Root as HastRoot } from 'hast';
import type { RootContent } from 'mdast';
import {
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ComponentProps,
  type ReactElement,
  type ReactNode,
} from 'react';
import Markdown, { type Components } from 'react-markdown';
import rehypeRaw from 'rehype-raw';
import rehypeSanitize from 'rehype-sanitize';
import remarkGfm from 'remark-gfm';
import type { PluggableList, Processor } from 'unified';
import { EXIT, visit } from 'unist-util-visit';
import type { VFile } from 'vfile';
import { RenderBoundary } from '../RenderBoundary';
import type { ChatSource } from './sources';
import { AnswerContext, type AnswerHandlers, type AnswerLinkContext } from './answerContext';
import { advanceParsed, needsWholeParse, type AnswerChunks, type ParsedStep } from './answerBlocks';
import { AnswerLink } from './answerLinks';
import { remarkAnswerTokens } from './answerTokens';
import { mermaidChart, OPEN_FENCE, rehypeMarkOpenDiagrams } from './diagramFences';
import { MermaidBlock } from './MermaidBlock';
import { rehypeBoundDepth, rehypeBoundRawHtml, remarkBoundDepth } from './nestingBounds';
import { AnswerWindowFrame, estimatedWindowHeight } from './AnswerWindowFrame';
import { answerSanitizeSchema } from './sanitizeSchema';
import { useAnswerWindows } from './useAnswerWindows';
import './messageMarkdown.css';

export interface MessageMarkdownProps {
  text: string;
  citations?: readonly ChatSource[];
  onCitationClick?: (index: number, source: ChatSource) => void;
  onWikiLinkClick?: (target: string) => void;
  /**
   * A very large text draws its parts as the reader comes near them (a chat answer). Off, every
   * part is drawn (a document, which is also printed from what is drawn).
   */
  drawsOnDemand?: boolean;
}

/** How long a growing answer must be still before it is parsed as one document. */
export const ANSWER_SETTLE_MS = 250;

const NO_CITATIONS: readonly ChatSource[] = [];

const remarkPlugins: PluggableList = [remarkBoundDepth, remarkGfm, remarkAnswerTokens];
/** The raw-HTML pass re-parses the whole tree; a piece without raw HTML skips it. */
function rehypeRawWhenPresent(this: Processor) {
  const transform = (
    rehypeRaw as unknown as (this: Processor) => (tree: HastRoot, file: VFile) => HastRoot
  ).call(this);
  return (tree: HastRoot, file: VFile) => {
    let found = false;
    visit(tree, 'raw', () => {
      found = true;
      return EXIT;
    });
    return found ? transform(tree, file) : tree;
  };
}

const rehypePlugins: PluggableList = [
  rehypeBoundRawHtml,
  rehypeRawWhenPresent,
  rehypeBoundDepth,
  [rehypeSanitize, answerSanitizeSchema],
  rehypeMarkOpenDiagrams,
];
// The sanitiser prefixes ids itself; a second prefix from the Markdown step would double it.
const remarkRehypeOptions = { allowDangerousHtml: true, clobberPrefix: '' };

function heading(Tag: 'h1' | 'h2' | 'h3' | 'h4' | 'h5' | 'h6') {
  return function Heading({ children }: { children?: ReactNode }) {
    return <Tag>{children}</Tag>;
  };
}

// The renderers read citations and handlers from context, so they are made once.
const components: Components = {
  a: ({ href, children }) => <AnswerLink href={href}>{children}</AnswerLink>,
  h1: heading('h1'),
  h2: heading('h2'),
  h3: heading('h3'),
  h4: heading('h4'),
  h5: heading('h5'),
  h6: heading('h6'),
  code: ({ className, children }) => <code className={className}>{children}</code>,
  img: ({ className, alt, src, title, width, height, style }) => (
    <img
      className={className ? `${className} message-image` : 'message-image'}
      alt={alt ?? ''}
      src={src}
      title={title}
      width={width}
      height={height}
      style={style}
      referrerPolicy="no-referrer"
    />
  ),
  table: ({ node: _node, ...props }: ComponentProps<'table'> & { node?: Element }) => (
    <div className="message-table-wrap">
      <table {...props} />
    </div>
  ),
  pre: ({ node, children, ...props }: ComponentProps<'pre'> & { node?: Element }) => {
    const chart = mermaidChart(node);
    if (chart !== null) return <MermaidBlock chart={chart} open={node?.properties[OPEN_FENCE] === true} />;
    return <pre {...props}>{children}</pre>;
  },
};

/** The drawing of one block of Markdown, made once and kept while the block does not change. */
function parseBlock(text: string): ReactElement {
  return Markdown({
    children: text,
    remarkPlugins,
    remarkRehypeOptions,
    rehypePlugins,
    components,
  }) as ReactElement;
}

/** Hands the drawing nodes that an earlier step has parsed already. */
function remarkParsed(this: Processor, nodes: RootContent[]) {
  this.parser = () => ({ type: 'root', children: nodes });
}

// Without the parse, the syntax extension has nothing to do: only its set-up would run, for
// every drawing of a streamed step.
const parsedRemarkPlugins: PluggableList = remarkPlugins.filter((plugin) => plugin !== remarkGfm);

/** The drawing of nodes parsed from `source`, which their positions count from. */
function drawNodes(nodes: RootContent[], source: string): ReactElement {
  return Markdown({
    children: source,
    remarkPlugins: [[remarkParsed, nodes], ...parsedRemarkPlugins],
    remarkRehypeOptions,
    rehypePlugins,
    components,
  }) as ReactElement;
}

// One component for settled blocks and the growing one, so a block keeps its instance (and a
// drawn diagram) when it settles.
const AnswerBlock = memo(function AnswerBlock({ drawing }: { drawing: ReactElement }) {
  return drawing;
});

interface Layout {
  body: string;
  chunks: AnswerChunks | null;
  /** The parse that made this layout, drawn by it once. */
  step?: ParsedStep;
}

type BlockDrawings = Map<number, { text: string; drawing: ReactElement }>;

interface Drawn {
  layout: Layout;
  blocks: BlockDrawings;
  tail: { text: string; drawing: ReactElement };
}

/**
 * What each drawn answer has parsed, by its text. An answer that is finished moves to another
 * place in the message (out of the live frame), so a new instance draws it: it takes over
 * these blocks in place of parsing the whole answer again.
 */
const drawnAnswers = new Map<string, Drawn>();

/** What a drawn answer with this text, or with the text it grew from, has parsed. */
function drawnBefore(body: string): Drawn | undefined {
  const same = drawnAnswers.get(body);
  if (same) return same;
  let longest: Drawn | undefined;
  for (const [text, drawn] of drawnAnswers) {
    if (drawn.layout.chunks === null || text.length <= (longest?.layout.body.length ?? 0)) continue;
    if (body.startsWith(text)) longest = drawn;
  }
  return longest;
}

/** Drawn in place of content that could not be drawn. */
export const CONTENT_FAILED_TEXT = 'This content could not be displayed.';

export function MessageMarkdown(props: MessageMarkdownProps) {
  return (
    <RenderBoundary
      resetKey={props.text}
      fallback={
        <div className="message-content message-content--failed" role="alert">
          {CONTENT_FAILED_TEXT}
        </div>
      }
    >
      <MessageContent {...props} />
    </RenderBoundary>
  );
}

function MessageContent({
  text,
  citations = NO_CITATIONS,
  onCitationClick,
  onWikiLinkClick,
  drawsOnDemand = false,
}: MessageMarkdownProps) {
  const { windows, entries: parsedEntries } = useAnswerWindows(text);
  // Each streamed step parses the sources again; unchanged entries keep their identity so the
  // citation links of settled blocks are not drawn again.
  const entriesRef = useRef(parsedEntries);
  const entries = useMemo(() => {
    const kept = entriesRef.current;
    const same =
      kept.length === parsedEntries.length &&
      kept.every((e, i) => {
        const other = parsedEntries[i]!;
        return e.index === other.index && e.title === other.title && e.target === other.target;
      });
    return same ? kept : parsedEntries;
  }, [parsedEntries]);
  useLayoutEffect(() => {
    entriesRef.current = entries;
  }, [entries]);
  const handlers = useRef<AnswerHandlers>({});
  useLayoutEffect(() => {
    handlers.current = { onCitationClick, onWikiLinkClick };
  });
  const hasCitationHandler = onCitationClick !== undefined;
  const hasWikiHandler = onWikiLinkClick !== undefined;
  const context = useMemo<AnswerLinkContext>(
    () => ({ citations, entries, hasCitationHandler, hasWikiHandler, handlers }),
    [citations, entries, hasCitationHandler, hasWikiHandler],
  );

  return (
    <AnswerContext.Provider value={context}>
      <div className="message-content">
        {windows.length === 1
          ? windows.map((window) => <AnswerWindow key={window.start} body={window.text} />)
          : windows.map((window, position) => (
              <AnswerWindowFrame
                key={window.start}
                estimate={estimatedWindowHeight(window.text)}
                drawAtOnce={!drawsOnDemand || position === windows.length - 1}
              >
                <AnswerWindow body={window.text} />
              </AnswerWindowFrame>
            ))}
      </div>
    </AnswerContext.Provider>
  );
}

/** A window of the answer (all of it, unless it is very large), drawn block by block. */
const AnswerWindow = memo(function AnswerWindow({ body }: { body: string }) {
  const [settledBody, setSettledBody] = useState<string | null>(null);
  const [takenOver] = useState(() => drawnBefore(body));
  const lastLayout = useRef<Layout | null>(takenOver?.layout ?? null);

  // While the answer grows, settled leading blocks keep their parse; an answer
  // that shows up whole, or one whose blocks refer to each other, is parsed whole.
  const layout = useMemo<Layout>(() => {
    const last = lastLayout.current;
    const whole = needsWholeParse(body);
    const growing = last !== null && body.length > last.body.length;
    const chunked = settledBody !== body && (growing || (last?.chunks != null && !whole));
    if (!chunked) return { body, chunks: null };
    const step = advanceParsed(last?.chunks ?? null, body);
    return { body, chunks: step.chunks, step };
  }, [body, settledBody]);
  useLayoutEffect(() => {
    lastLayout.current = layout;
  }, [layout]);

  const finishLater = layout.chunks !== null && needsWholeParse(body);
  useEffect(() => {
    if (!finishLater) return undefined;
    const timer = window.setTimeout(() => setSettledBody(body), ANSWER_SETTLE_MS);
    return () => window.clearTimeout(timer);
  }, [finishLater, body]);

  // Settled blocks keep their drawings, so a step of a long answer parses only the growing one.
  const blockDrawings = useRef<BlockDrawings>(takenOver?.blocks ?? new Map());
  const settled = layout.chunks?.settled;
  const step = layout.step;
  const settledBlocks = useMemo(() => {
    const previous = blockDrawings.current;
    const next: BlockDrawings = new Map();
    for (const chunk of settled ?? []) {
      const kept = previous.get(chunk.start);
      if (kept?.text === chunk.text) {
        next.set(chunk.start, kept);
        continue;
      }
      const nodes = step?.fresh.get(chunk.start);
      const drawing = nodes ? drawNodes(nodes, step!.source) : parseBlock(chunk.text);
      next.set(chunk.start, { text: chunk.text, drawing });
    }
    blockDrawings.current = next;
    return Array.from(next, ([start, entry]) => <AnswerBlock key={start} drawing={entry.drawing} />);
    // The step only brings the nodes of blocks that settled with it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [settled]);
  const tailStart = layout.chunks?.tailStart ?? 0;
  const tailText = layout.chunks ? body.slice(tailStart) : body;
  const tailRef = useRef(takenOver?.tail);
  const tail = useMemo(
    () =>
      tailRef.current?.text === tailText
        ? tailRef.current
        : {
            text: tailText,
            drawing: step ? drawNodes(step.tail, step.source) : parseBlock(tailText),
          },
    // A new tail text always comes with the step that parsed it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [tailText],
  );
  tailRef.current = tail;
  const tailDrawing = tail.drawing;

  useEffect(() => {
    const drawn: Drawn = { layout, blocks: blockDrawings.current, tail };
    drawnAnswers.set(layout.body, drawn);
    return () => {
      if (drawnAnswers.get(layout.body) === drawn) drawnAnswers.delete(layout.body);
    };
  }, [layout, tail]);

  return layout.chunks ? (
    // One list, so the growing block keeps its instance (and a drawn diagram) when it settles.
    <>{[...settledBlocks, <AnswerBlock key={tailStart} drawing={tailDrawing} />]}</>
  ) : (
    <AnswerBlock drawing={tailDrawing} />
  );
});
