// The main window's one place for messages: pinned under the header, so a refusal, a failure or
// a link this version cannot open is never below the fold. The plain words come first; the
// technical text behind them opens under "Details".
import type { Message } from './messages';
import { readable } from './messages';
import './page-notice.css';

// A text in plain words with its detail on demand, for messages shown inside a panel.
export function ReadableText({ raw, class: className = '' }: { raw: string; class?: string }) {
  const { text, detail } = readable(raw);
  return (
    <span class={`readable ${className}`}>
      {text}
      {detail && (
        <details class="readable-details">
          <summary>Details</summary>
          <code>{detail}</code>
        </details>
      )}
    </span>
  );
}

export function PageNotice({ message, onDismiss }: { message: Message | null; onDismiss: () => void }) {
  if (!message) return <div class="page-notice page-notice--empty" aria-hidden="true" />;
  return (
    <div class={`page-notice page-notice--${message.tone}`} role={message.tone === 'error' ? 'alert' : 'status'}>
      <div class="page-notice-body">
        <p class="page-notice-text">{message.text}</p>
        {message.detail && (
          <details class="page-notice-details">
            <summary>Details</summary>
            <code>{message.detail}</code>
          </details>
        )}
      </div>
      <button type="button" class="page-notice-dismiss" onClick={onDismiss}>
        Dismiss
      </button>
    </div>
  );
}
