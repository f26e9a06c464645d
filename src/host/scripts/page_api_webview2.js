// The page API on WebView2: a function of the events script (page_events.js); the host injects
// "(this)(events);" before every document's own scripts.
//
// `chrome.webview` exists in every frame the engine gives it to; the host answers only the
// top-level document's calls, frames get the refusal. window.__TAVRO__ is frozen and not writable,
// so a page script cannot swap `invoke` for another function under the same name.
//
// Each document makes its own token: the engine posts to whatever document the web view shows
// now, and every document numbers its calls from 1, so an answer or an event is taken only when
// it names this document. The top document says its token first, before any page script runs.
// A close question ({events, close: n}) is answered with whether a handler prevented the close.
(events) => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window.__TAVRO__) return;
  const random = new Uint8Array(16);
  crypto.getRandomValues(random);
  const doc = Array.from(random, (b) => b.toString(16).padStart(2, "0")).join("");
  const post = (message) => webview.postMessage(message);
  const pending = new Map();
  let next = 1;
  const bytesOf = (args) => {
    if (args instanceof ArrayBuffer) return Array.from(new Uint8Array(args));
    if (ArrayBuffer.isView(args))
      return Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    return null;
  };
  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, {resolve, reject});
    const message = {id, cmd: String(command), doc};
    const bytes = bytesOf(args);
    if (bytes) message.bytes = bytes; else message.args = args === undefined ? {} : args;
    try { post(message); } catch (e) { pending.delete(id); reject(String(e)); }
  });
  const [listen, deliver] = events(invoke);
  webview.addEventListener("message", (event) => {
    const m = event.data;
    if (!m || m.doc !== doc) return;
    if (Array.isArray(m.events)) {
      const prevented = deliver(m.events);
      if (typeof m.close === "number") post({doc, close: m.close, prevented});
      return;
    }
    if (typeof m.id !== "number" || !pending.has(m.id)) return;
    const {resolve, reject} = pending.get(m.id);
    pending.delete(m.id);
    if (m.ok) resolve(m.value); else reject(m.error);
  });
  const top = window === window.top;
  if (top) { try { post({doc}); } catch (e) {} }
  Object.defineProperty(window, "__TAVRO__", {
    value: Object.freeze(top ? {invoke, listen} : {invoke}),
    writable: false, configurable: false, enumerable: false});
}
