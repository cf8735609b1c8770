import type { ChatScene } from '../types';
import type { ActivityRow } from './activityRows';
import { ActivityBubbleList, TypingDots } from './ActivityBubbleList';
import './messages.css';

// Invented sample companies for the placeholder rows.
const HARBORLIGHT = 'Harborlight Foods';
const QUILLSTONE = 'Quillstone Robotics';
const COPPERFEN = 'Copperfen Energy';
const LARCHMONT = 'Larchmont Health';
const SALTMARSH = 'Saltmarsh Logistics';

export const sampleActivityRows: Record<ChatScene, { title: string; rows: ActivityRow[] }> = {
  'future-capital': {
    title: 'Searching calendar, CRM, and notes',
    rows: [
      { iconKey: 'google', label: `Checking Calendar for ${HARBORLIGHT}` },
      { iconKey: 'microsoft', label: 'Searching CRM relationship history' },
      { iconKey: 'notion', label: 'Reading last meeting notes' },
      { iconKey: 'murtavine', label: 'Reviewing data room requests' },
      { iconKey: 'outlook', label: 'Pulling follow-up commitments' },
    ],
  },
  'portfolio-meeting': {
    title: 'Searching portfolio docs and meeting notes',
    rows: [
      { iconKey: 'murtavine', label: 'Reading portfolio quarterly review' },
      { iconKey: 'slack', label: 'Checking last portfolio ops meeting' },
      { iconKey: 'outlook', label: 'Pulling open action items' },
      { iconKey: 'notion', label: `Reviewing ${QUILLSTONE} procurement notes` },
      { iconKey: 'google', label: `Checking ${COPPERFEN} finance memo` },
    ],
  },
  portfolio: {
    title: 'Searching your company',
    rows: [
      { iconKey: 'murtavine', label: 'Portfolio / quarterly reviews' },
      { iconKey: 'slack', label: `${HARBORLIGHT} / board packs` },
      { iconKey: 'google', label: `${COPPERFEN} / sales pipeline` },
      { iconKey: 'notion', label: `${LARCHMONT} / finance memos` },
      { iconKey: 'microsoft', label: `${SALTMARSH} / hiring plans` },
    ],
  },
};

export function SearchingCard({ scene = 'portfolio' }: { scene?: ChatScene }) {
  const sample = sampleActivityRows[scene] ?? sampleActivityRows.portfolio;
  return (
    <div className="searching-card">
      <div className="searching-title">
        {sample.title}
        <TypingDots />
      </div>
      <ActivityBubbleList rows={sample.rows} variant="searching" />
    </div>
  );
}
