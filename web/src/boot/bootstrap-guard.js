// First script of the page. Until the main module sets `window.__mivor_boot_ok`, the first error or
// unhandled rejection sends one crash report and replaces the page with a fallback that can reload.
(function () {
  var INGEST = '__MIVOR_CRASH_INGEST__';
  var RELEASE = '__MIVOR_RELEASE__';
  var handled = false;

  function messageOf(reason) {
    if (reason && typeof reason.message === 'string') return reason.message;
    try { return String(reason); } catch (e) { return 'unknown error'; }
  }

  function report(message) {
    try {
      // A test's document-start script may name a receiver of its own.
      var ingest = window.__mivorCrashIngest || INGEST;
      var body = JSON.stringify({
        level: 'fatal',
        message: 'Pre-React bootstrap crash: ' + message,
        tags: { boot_stage: 'pre-react' },
        environment: location.protocol === 'mivor-app:' ? 'production' : 'development',
        release: RELEASE,
        timestamp: Date.now() / 1000
      });
      fetch(ingest.replace(/\/$/, '') + '/api/report', {
        // Plain text keeps the request simple: no preflight before a crash report.
        method: 'POST', headers: { 'content-type': 'text/plain;charset=UTF-8' }, body: body, keepalive: true
      }).catch(function () {});
    } catch (e) {}
  }

  function showFallback() {
    var root = document.getElementById('root');
    if (!root) {
      root = document.createElement('div');
      root.id = 'root';
      (document.body || document.documentElement).appendChild(root);
    }
    root.innerHTML = '';
    root.setAttribute('style', 'position:fixed;inset:0;display:flex;flex-direction:column;align-items:center;' +
      'justify-content:center;gap:16px;background:#15171c;color:#e8eaf0;font:15px system-ui,sans-serif');
    var text = document.createElement('p');
    text.textContent = 'Mivor failed to load.';
    text.style.margin = '0';
    var button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Reload';
    button.setAttribute('style', 'font:inherit;padding:6px 18px;border-radius:6px;border:1px solid #5b6270;' +
      'background:#2a2e37;color:inherit;cursor:pointer');
    button.addEventListener('click', function () { location.reload(); });
    root.appendChild(text);
    root.appendChild(button);
    button.focus();
  }

  function fail(reason) {
    if (handled || window.__mivor_boot_ok === true) return;
    handled = true;
    report(messageOf(reason));
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', showFallback);
    else showFallback();
  }

  window.addEventListener('error', function (event) { fail(event.error || event.message); });
  window.addEventListener('unhandledrejection', function (event) { fail(event.reason); });
  // A main module that could not be fetched or parsed raises no error event on the window.
  window.addEventListener('load', function () {
    if (window.__mivor_boot_ok !== true) fail(new Error('the main module did not start'));
  });
})();
