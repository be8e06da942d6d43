// A plain message at the top of the main window for things that came from outside the page (a
// link this version cannot open, a share that is not here): always in view, until dismissed.
import { useEffect, useState } from 'preact/hooks';
import { useServices } from '../context';
import './page-notice.css';

export function PageNotice() {
  const { requests } = useServices();
  const [text, setText] = useState<string | null>(null);
  useEffect(() => requests.on('notice', (request) => setText(request.text)), [requests]);
  if (text === null) return null;
  return (
    <div class="page-notice" role="alert">
      <p>{text}</p>
      <button onClick={() => setText(null)}>Dismiss</button>
    </div>
  );
}
