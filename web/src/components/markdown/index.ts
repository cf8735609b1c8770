export { MessageMarkdown, type MessageMarkdownProps } from './MessageMarkdown';
export { MermaidBlock } from './MermaidBlock';
export { MermaidViewer } from './MermaidViewer';
export type { ChatSource, ChatSourceKind } from './sources';
