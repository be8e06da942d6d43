// The script every page of ours gets at document start (top frame): `window.__mivorIpc` with
// invoke (JSON arguments, or raw bytes plus headers), listen/unlisten, emit and emitTo.
#include "platform/shell/gtk_internal.h"

namespace platform::shell {

// Returns a view of a static raw string literal, so the view stays valid for the whole program.
// The script returns early when window.__mivorIpc already exists, so running it a second time
// keeps the first copy.
std::string_view page_script() {
    // invoke sends ArrayBuffers and typed views as octet-stream and anything else as JSON, with
    // undefined sent as {}. It sets content-type after the caller's headers, so a caller's own
    // content-type is overridden, and it throws the decoded body on a non-ok status. listen stores
    // the handler under a page-local id before registering it natively. deliver calls each handler
    // whose event matches and logs any exception it throws. The frozen, non-configurable property
    // stops the page from swapping these functions.
    return R"JS((() => {
  if (window.__mivorIpc) return;
  const handlers = new Map();
  let nextId = 1;
  async function invoke(command, args, options) {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const headers = Object.assign({}, (options && options.headers) || {});
    headers['content-type'] = raw ? 'application/octet-stream' : 'application/json';
    const response = await fetch('ipc://localhost/' + encodeURIComponent(command), {
      method: 'POST', headers, body: raw ? args : JSON.stringify(args === undefined ? {} : args)
    });
    const type = response.headers.get('content-type') || '';
    const body = type.startsWith('application/json') ? await response.json() : await response.arrayBuffer();
    if (!response.ok) throw body;
    return body;
  }
  async function unlisten(event, id) {
    handlers.delete(id);
    await invoke('plugin:event|unlisten', { event, eventId: id });
  }
  async function listen(event, handler) {
    const id = nextId++;
    handlers.set(id, { event, handler });
    await invoke('plugin:event|listen', { event, handler: id });
    return () => unlisten(event, id);
  }
  const emit = (event, payload) => invoke('plugin:event|emit', { event, payload });
  const emitTo = (target, event, payload) => invoke('plugin:event|emit_to', { target, event, payload });
  function deliver(event, payload) {
    for (const [id, entry] of handlers)
      if (entry.event === event) {
        try { entry.handler({ event, id, payload }); } catch (e) { console.error(e); }
      }
  }
  Object.defineProperty(window, '__mivorIpc', {
    value: Object.freeze({ invoke, listen, unlisten, emit, emitTo, __deliver: deliver }),
    writable: false, configurable: false
  });
})();)JS";
}

}  // namespace platform::shell
