import './messages.css';

export * from './activityRows';
export * from './streamingAnswer';
export * from './viewMessages';
export { ActivityBubbleList } from './ActivityBubbleList';
export { EditCard } from './EditCard';
export { MessageActions } from './MessageActions';
export { SearchingCard, sampleActivityRows } from './SearchingCard';
export { SourceCard } from './SourceCard';
export { LiveThinkingBlock, WorkingMessage, WorkingStatusLine } from './WorkingMessage';
export { useRetryCountdown } from './useRetryCountdown';
export { formatAssistantFailure } from './assistantFailure';
