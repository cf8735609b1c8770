// The File Drop screen: choose or drop up to 25 files, upload them as one
// batch and follow the batch until the service reports an end state.
import { useEffect, useLayoutEffect, useRef, useState, type DragEvent, type FormEvent } from 'react';
import { formatAppError, visibleName } from '../../platform';
import { createFileDrop, fileDropStatus } from '../commands';
import {
  chooseFileDropFiles,
  FILE_DROP_ACCEPT,
  FILE_DROP_POLL_MS,
  FILE_DROP_TEXTS,
  fileDropFileError,
  fileDropFileName,
  fileDropRowKey,
  fileDropSelectionLabel,
  fileDropStatusLabel,
  isFileDropEnded,
  newIdempotencyKey,
  toFileDropUploadFile,
  type FileDropBatch,
} from './fileDrops';
import './fileDrop.css';

export interface FileDropScreenProps {
  accessToken: string | null;
}

export function FileDropScreen({ accessToken }: FileDropScreenProps) {
  const [selection, setSelection] = useState<File[]>([]);
  const [batch, setBatch] = useState<FileDropBatch | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [dragActive, setDragActive] = useState(false);
  const [error, setError] = useState('');
  const inputRef = useRef<HTMLInputElement>(null);
  const pollTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Only the latest upload's batch is followed, and nothing once the screen is left.
  const followedBatchId = useRef<string | null>(null);
  const shown = useRef(false);
  const token = useRef(accessToken);
  useLayoutEffect(() => {
    token.current = accessToken;
  });

  const clearPollTimer = () => {
    if (pollTimer.current !== null) clearTimeout(pollTimer.current);
    pollTimer.current = null;
  };

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
      clearPollTimer();
    };
  }, []);

  const isCurrent = (batchId: string) => shown.current && followedBatchId.current === batchId;

  // The next request starts a fixed time after the previous answer, so requests never overlap.
  const scheduleFileDropPoll = (batchId: string) => {
    if (!token.current) return;
    clearPollTimer();
    pollTimer.current = setTimeout(() => {
      pollTimer.current = null;
      void pollFileDrop(batchId);
    }, FILE_DROP_POLL_MS);
  };

  const pollFileDrop = async (batchId: string) => {
    const accessTokenNow = token.current;
    if (!accessTokenNow) return;
    try {
      const next = await fileDropStatus(accessTokenNow, batchId);
      if (!isCurrent(batchId)) return;
      setBatch(next);
      if (!isFileDropEnded(next.status)) scheduleFileDropPoll(batchId);
    } catch (failure) {
      if (isCurrent(batchId)) setError(formatAppError(failure));
    }
  };

  const chooseFiles = (files: ArrayLike<File>) => {
    setSelection(chooseFileDropFiles(files));
    setError('');
  };

  const submitFileDrop = async (event: FormEvent) => {
    event.preventDefault();
    if (!accessToken) {
      setError(FILE_DROP_TEXTS.signedOut);
      return;
    }
    if (selection.length === 0) {
      setError(FILE_DROP_TEXTS.noFiles);
      return;
    }
    followedBatchId.current = null;
    clearPollTimer();
    setSubmitting(true);
    setError('');
    setBatch(null);
    try {
      const files = await Promise.all(selection.map(toFileDropUploadFile));
      const created = await createFileDrop({
        accessToken,
        files,
        scope: 'private',
        destinationPath: '~/raw',
        idempotencyKey: newIdempotencyKey(),
      });
      if (!shown.current) return;
      followedBatchId.current = created.batch_id;
      setBatch(created);
      if (!isFileDropEnded(created.status)) scheduleFileDropPoll(created.batch_id);
    } catch (failure) {
      if (shown.current) setError(formatAppError(failure));
    } finally {
      if (shown.current) setSubmitting(false);
    }
  };

  const onDragEnter = (event: DragEvent) => {
    event.preventDefault();
    setDragActive(true);
  };
  const onDragOver = (event: DragEvent) => event.preventDefault();
  const onDragLeave = () => setDragActive(false);
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragActive(false);
    const files = event.dataTransfer?.files;
    if (files && files.length > 0) chooseFiles(files);
  };

  return (
    <div className="file-drop-shell">
      <form className="file-drop-uploader" aria-label="File drop" onSubmit={(e) => void submitFileDrop(e)}>
        <div className="file-drop-heading">
          <h1>{FILE_DROP_TEXTS.heading}</h1>
        </div>
        <label
          className={dragActive ? 'drop-zone active' : 'drop-zone'}
          onDragEnter={onDragEnter}
          onDragOver={onDragOver}
          onDragLeave={onDragLeave}
          onDrop={onDrop}
        >
          <input
            ref={inputRef}
            className="file-drop-input"
            type="file"
            multiple
            accept={FILE_DROP_ACCEPT}
            onChange={(event) => {
              const files = event.target.files;
              if (files) chooseFiles(files);
            }}
          />
          <span
            className="drop-zone-label"
            title={selection.length === 1 ? visibleName(selection[0]!.name) : undefined}
          >
            {visibleName(fileDropSelectionLabel(selection))}
          </span>
        </label>
        <div className="file-drop-actions">
          <button type="button" className="auth-button secondary" onClick={() => inputRef.current?.click()}>
            {FILE_DROP_TEXTS.choose}
          </button>
          <button
            type="submit"
            className="auth-button submit"
            disabled={submitting || selection.length === 0}
          >
            {submitting ? FILE_DROP_TEXTS.uploading : FILE_DROP_TEXTS.upload}
          </button>
        </div>
        {batch !== null && <FileDropBatchStatus batch={batch} />}
        {error !== '' && <div className="error-banner">{error}</div>}
      </form>
    </div>
  );
}

export function FileDropBatchStatus({ batch }: { batch: FileDropBatch }) {
  const files = Array.isArray(batch.files) ? batch.files : [];
  return (
    <div className={`batch-status ${batch.status}`}>
      <div className="batch-status-header">
        <strong>{fileDropStatusLabel(batch.status)}</strong>
      </div>
      {files.length > 0 && (
        <ol>
          {files.map((file, index) => {
            const fileError = fileDropFileError(file);
            return (
              <li key={fileDropRowKey(file, index)}>
                <span className="batch-file-name" title={visibleName(fileDropFileName(file))}>
                  {visibleName(fileDropFileName(file))}
                </span>{' '}
                <em>{fileDropStatusLabel(file.status)}</em>
                {fileError !== null && fileError !== '' && <p>{fileError}</p>}
              </li>
            );
          })}
        </ol>
      )}
    </div>
  );
}
