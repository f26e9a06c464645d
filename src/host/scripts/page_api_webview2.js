// The page API on WebView2: a function of the events script (page_events.js) and of whether the
// whole console goes to the log; the host injects "(this)(events, everything);" before every
// document's own scripts.
//
// `chrome.webview` exists in every frame the engine gives it to; the host answers only the
// top-level document's calls, frames get the refusal. window.__TAVRO__ is frozen and not writable,
// so a page script cannot swap `invoke` for another function under the same name.
//
// Each document makes its own token: the engine posts to whatever document the web view shows
// now, and every document numbers its calls from 1, so an answer or an event is taken only when
// it names this document. The top document says its token first, before any page script runs.
// A close question ({events, close: n}) is answered with whether a handler prevented the close.
//
// Drops: the engine would load a dropped file, link or text in place of the game. Before any
// handler of the page (window, capture phase, added first) the default of every dragover and drop
// is cancelled, except for a text or link dragged into a text field, which goes in as usual; the
// page's own handlers still get the events. Dragged files are asked for as a copy when the source
// offers one, so that it keeps them. The top document hands dropped files to the host with the
// drop's position ({doc, drop: {x, y}}, the files as the message's additional objects); the host
// sends them to the page as drag_enter and drag_drop. A frame's drop is the frame's alone.
//
// The console: the engine tells the host nothing of it, so the calls of console.error and
// console.warn (and, with `everything`, log, info and debug), uncaught errors and unhandled
// rejections are posted to the host's log as {doc, console: {level, text, source, line}}, from
// frames too. Only the message's text leaves the page, cut at 4096 characters.
(events, everything) => {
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
  // Kept now, as the events script keeps its own: a page that replaces them later changes
  // nothing here. Input types and effects are the DOM's own lower-case keywords.
  const apply = Reflect.apply;
  const cancel = Event.prototype.preventDefault;
  const textInputs = {__proto__: null, "": 1, text: 1, search: 1, url: 1, tel: 1, email: 1,
                      password: 1};
  const copyable = {__proto__: null, copy: 1, copyLink: 1, copyMove: 1, all: 1, uninitialized: 1};
  const takesText = (target) => !!target && !target.disabled && !target.readOnly &&
    (target.isContentEditable === true || target.tagName === "TEXTAREA" ||
     (target.tagName === "INPUT" && textInputs[target.type] === 1));
  const hasFiles = (data) => {
    const types = data ? data.types : null;
    for (let i = 0; types && i < types.length; i++) if (types[i] === "Files") return true;
    return false;
  };
  const guard = (event) => {
    const data = event.dataTransfer;
    const files = hasFiles(data);
    if (!files && takesText(event.target)) return;
    apply(cancel, event, []);
    if (files && event.type === "dragover" && copyable[data.effectAllowed] === 1)
      data.dropEffect = "copy";
  };
  const dropped = (event) => {
    guard(event);
    const files = event.dataTransfer ? event.dataTransfer.files : null;
    if (!top || !files || files.length === 0) return;
    try {
      webview.postMessageWithAdditionalObjects({doc, drop: {x: event.clientX, y: event.clientY}},
                                               files);
    } catch (e) {}
  };
  window.addEventListener("dragover", guard, true);
  window.addEventListener("drop", dropped, true);
  const textOf = (value) => {
    if (typeof value === "string") return value;
    try { return String(value); } catch (e) { return "[unprintable]"; }
  };
  const say = (level, parts, source, line) => {
    let text = "";
    for (let i = 0; i < parts.length; i++) text += (i > 0 ? " " : "") + textOf(parts[i]);
    try {
      post({doc, console: {level, text: text.slice(0, 4096), source: textOf(source || location.href),
                           line: typeof line === "number" ? line : 0}});
    } catch (e) {}
  };
  const pageConsole = window.console;
  for (const level of ["error", "warn", "log", "info", "debug"]) {
    const original = pageConsole && pageConsole[level];
    if (typeof original !== "function" || (!everything && level !== "error" && level !== "warn"))
      continue;
    pageConsole[level] = function (...parts) {
      say(level, parts, "", 0);
      return apply(original, this, parts);
    };
  }
  window.addEventListener("error", (event) =>
    say("error", [event.message], event.filename, event.lineno));
  window.addEventListener("unhandledrejection", (event) =>
    say("error", ["Unhandled Promise Rejection:", event.reason], "", 0));
  Object.defineProperty(window, "__TAVRO__", {
    value: Object.freeze(top ? {invoke, listen} : {invoke}),
    writable: false, configurable: false, enumerable: false});
}
