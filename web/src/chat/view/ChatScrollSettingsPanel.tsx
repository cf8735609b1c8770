// The settings tab "Chat": how the conversation stays positioned while replies stream.
import type { ReactNode } from 'react';
import { SlideToggle } from '../../components/Dialogs';
import type { ChatScrollBehavior } from '../chatScrollBehavior';

const SWITCH_SIZE = { width: 46, height: 26, thumbSize: 20, radius: 6, thumbRadius: 5 };

export function ChatScrollSettingsPanel({
  notice,
  chatScrollBehavior,
  setChatScrollBehavior,
}: {
  notice?: ReactNode;
  chatScrollBehavior: ChatScrollBehavior;
  setChatScrollBehavior: (value: ChatScrollBehavior) => void;
}) {
  return (
    <div className="chat-scroll-settings">
      <h2>Scroll behavior</h2>
      <p>Choose how the conversation stays positioned while replies stream.</p>
      <div className="chat-scroll-settings-row">
        <SlideToggle
          label="Snap to top"
          checked={chatScrollBehavior === 'snap-to-top'}
          size={SWITCH_SIZE}
          onChange={(on) => setChatScrollBehavior(on ? 'snap-to-top' : 'stream-in-view')}
        />
        <div className="chat-scroll-settings-text">
          <strong>Snap to top</strong>
          <small>Pin your latest message while the reply streams.</small>
        </div>
      </div>
      {notice}
    </div>
  );
}
