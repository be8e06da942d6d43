/*
 * Holds the WebKit fetch patch as JavaScript text in a raw string literal.
 */
#include "lib/fetch_patch.h"

namespace lib {

// Returned as a view of a string literal, so the text lasts for the whole program and is never
// copied.
std::string_view fetch_patch_script() {
    // A window flag makes a second run do nothing. Options are rebuilt from the KEPT list alone,
    // with Headers turned into name-value pairs. For a Request input, the options are copied from
    // its properties and init is laid over them. A 'navigate' mode is left out, and the body is
    // read into bytes while unused for any method but GET and HEAD. A ReadableStream body in init
    // is read into bytes too. The wrapped Request keeps NativeRequest's prototype, so instanceof
    // still holds.
    return R"JS((() => {
  if (window.__mivor_wkwebview_fetch_patch_applied__) return;
  window.__mivor_wkwebview_fetch_patch_applied__ = true;
  const NativeRequest = window.Request;
  const nativeFetch = window.fetch.bind(window);
  const KEPT = ['method', 'headers', 'body', 'mode', 'credentials', 'cache', 'redirect', 'referrer',
                'referrerPolicy', 'integrity', 'keepalive', 'signal', 'duplex'];
  const headerPairs = (headers) => {
    if (!(headers instanceof Headers)) return headers;
    const pairs = [];
    headers.forEach((value, name) => pairs.push([name, value]));
    return pairs;
  };
  const sanitize = (init) => {
    if (init === null || typeof init !== 'object') return init;
    if ('fetcher' in init)
      console.warn("[mivor-patch] 'fetcher' detected in RequestInit and stripped.", new Error().stack);
    const clean = {};
    for (const key of KEPT)
      if (init[key] !== undefined) clean[key] = key === 'headers' ? headerPairs(init[key]) : init[key];
    return clean;
  };
  const isRequest = (input) => input instanceof NativeRequest ||
    (input !== null && typeof input === 'object' && Object.prototype.toString.call(input) === '[object Request]');
  const readAll = async (stream) => new Uint8Array(await new Response(stream).arrayBuffer());

  function Request(input, init) { return new NativeRequest(input, sanitize(init)); }
  Object.setPrototypeOf(Request, NativeRequest);
  Request.prototype = NativeRequest.prototype;
  window.Request = Request;

  window.fetch = async function fetch(input, init) {
    if (isRequest(input)) {
      const options = {
        method: input.method, headers: headerPairs(input.headers), credentials: input.credentials,
        cache: input.cache, redirect: input.redirect, referrer: input.referrer,
        referrerPolicy: input.referrerPolicy, integrity: input.integrity, keepalive: input.keepalive,
        signal: input.signal
      };
      const extra = sanitize(init);
      if (extra && typeof extra === 'object') Object.assign(options, extra);
      if (input.mode !== 'navigate') options.mode = input.mode;
      const method = String(input.method).toUpperCase();
      if (!input.bodyUsed && method !== 'GET' && method !== 'HEAD') options.body = new Uint8Array(await input.arrayBuffer());
      return nativeFetch(input.url, options);
    }
    const options = sanitize(init);
    if (options && typeof options === 'object' && typeof ReadableStream !== 'undefined' &&
        options.body instanceof ReadableStream)
      options.body = await readAll(options.body);
    return nativeFetch(input, options);
  };
})();)JS";
}

}  // namespace lib
