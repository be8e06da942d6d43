// The post-capture panel window's view: the mivo just shared (title, preview, processing state),
// with buttons to open it in the main window, copy or annotate a screenshot, or discard it. It
// reads the stored payload when it loads, follows "mivor:post-capture-hud" afterwards and hides
// itself when "autoCloseMs" runs out.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { createHudClient } from '../../ipc/hud';
import { describe } from '../../ipc/result';
import type { Route } from '../../router';
import {
  autoCloseDelay,
  discardArguments,
  discardQuestion,
  emptyPanel,
  kindOf,
  linkText,
  newRequestId,
  openArguments,
  processingOf,
  titleOf,
  endedOf,
  withPayload,
  type Action,
  type PanelState,
} from './panelState';
import { copyImage } from './copyImage';
import './post-capture.css';

export function PostCaptureView(_props: { route: Extract<Route, { view: 'post-capture' }> }) {
  const hud = useMemo(() => createHudClient(), []);
  const [state, setState] = useState<PanelState>(emptyPanel);
  const [copied, setCopied] = useState<string | null>(null);

  useEffect(() => {
    const stop = hud.on('mivor:post-capture-hud', (payload) => setState((s) => withPayload(s, payload)));
    void hud.getPostCaptureHudPayload().then((stored) => {
      if (stored.ok && stored.value) setState((s) => (s.payload ? s : withPayload(s, stored.value!)));
    });
    return stop;
  }, [hud]);

  const delay = autoCloseDelay(state);
  useEffect(() => {
    if (delay === null) return;
    const timer = setTimeout(() => void hud.closePostCaptureHud(), delay);
    return () => clearTimeout(timer);
  }, [hud, delay, state.payload]);

  const run = async (action: Action) => {
    const payload = state.payload;
    if (!payload || state.busy) return;
    setState((s) => ({ ...s, busy: action, error: null }));
    const id = newRequestId();
    const done =
      action === 'discard'
        ? await hud.discardMivoFromHud(discardArguments(payload, id))
        : await hud.openMivoInMain(openArguments(payload, action, id));
    if (!done.ok) return setState((s) => ({ ...s, busy: null, confirmingDiscard: false, error: describe(done.error) }));
    setState((s) => ({ ...s, busy: null, confirmingDiscard: false }));
    await hud.closePostCaptureHud();
  };

  const copy = async (url: string) => {
    const problem = await copyImage(url);
    if (problem) setState((s) => ({ ...s, error: problem }));
    else setCopied(url);
  };

  const payload = state.payload;
  if (!payload)
    return (
      <main class="post-capture empty" aria-label="Post-capture panel">
        <p>Nothing shared yet.</p>
      </main>
    );
  const kind = kindOf(payload.contentType);
  const processing = processingOf(payload);
  const ended = endedOf(payload);
  return (
    <main class="post-capture" aria-labelledby="pc-title" data-kind={kind}>
      <header>
        <h1 id="pc-title">{titleOf(payload)}</h1>
        <button class="close" aria-label="Close" onClick={() => void hud.closePostCaptureHud()}>
          ×
        </button>
      </header>
      <div class="preview">
        {payload.previewUrl ? <img src={payload.previewUrl} alt="" /> : <div class="placeholder">{kind}</div>}
      </div>
      {ended && (
        <p class="processing failed" role="status">
          The recording ended early: {ended}
        </p>
      )}
      {processing.kind !== 'ready' && (
        <p class={`processing ${processing.kind}`} role="status">
          {processing.text}
        </p>
      )}
      <p class="link">
        <a href={payload.viewerUrl} target="_blank" rel="noreferrer" title={payload.viewerUrl}>
          {linkText(payload.viewerUrl)}
        </a>
      </p>
      <div class="actions">
        <button onClick={() => void run('details')} disabled={state.busy !== null}>
          Open
        </button>
        {kind === 'image' && payload.previewUrl && (
          <button onClick={() => void copy(payload.previewUrl!)} disabled={state.busy !== null}>
            {copied === payload.previewUrl ? 'Copied' : 'Copy'}
          </button>
        )}
        <button
          class="danger"
          onClick={() => setState((s) => ({ ...s, confirmingDiscard: true, error: null }))}
          disabled={state.busy !== null || state.confirmingDiscard === true}
        >
          Discard
        </button>
      </div>
      {state.confirmingDiscard && (
        <div class="confirm" role="alertdialog" aria-label={discardQuestion(kind).text}>
          <span>{discardQuestion(kind).text}</span>
          <div class="actions">
            <button class="delete" onClick={() => void run('discard')} disabled={state.busy !== null}>
              {discardQuestion(kind).yes}
            </button>
            <button onClick={() => setState((s) => ({ ...s, confirmingDiscard: false }))} disabled={state.busy !== null}>
              Keep
            </button>
          </div>
        </div>
      )}
      {state.error && (
        <p class="error" role="alert">
          {state.error}
        </p>
      )}
    </main>
  );
}
