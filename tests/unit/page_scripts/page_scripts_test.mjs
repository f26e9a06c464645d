// The page's own scripts, run in a bare JavaScript context with a fake engine around them: the
// events script every engine uses, and the WebView2 page API that no Wine scenario can run (the
// stand-in engine has no JavaScript).
//
//   node page_scripts_test.mjs <page_events.js> <page_api_webview2.js>
import assert from "node:assert/strict";
import {readFileSync} from "node:fs";
import {test} from "node:test";
import vm from "node:vm";

const [eventsPath, apiPath] = process.argv.slice(2);
const eventsSource = readFileSync(eventsPath, "utf8");
const apiSource = readFileSync(apiPath, "utf8");

// A context of its own, with a setTimeout that keeps what it was given, so a rethrown handler
// error can be seen without ending the test.
function context(extra = {}) {
  const timers = [];
  const sandbox = vm.createContext({setTimeout: (fn) => timers.push(fn), ...extra});
  return {sandbox, timers, run: (code) => vm.runInContext(code, sandbox)};
}

// The events script over a recording invoke that answers event.listen with ids 1, 2, ...
function events() {
  const c = context();
  const calls = [];
  let nextId = 0;
  const invoke = (command, args) => {
    calls.push([command, JSON.parse(JSON.stringify(args))]);
    return Promise.resolve(command === "event.listen" ? ++nextId : null);
  };
  const [listen, deliver] = c.run(eventsSource)(invoke);
  return {...c, calls, listen, deliver};
}

test("listen registers through invoke and its unlisten stops delivery", async () => {
  const e = events();
  const seen = [];
  const unlisten = await e.listen("resized", (ev) => seen.push(ev.payload), {target: "main"});
  await e.listen("resized", (ev) => seen.push(["second", ev.payload]));
  assert.deepEqual(e.calls, [["event.listen", {event: "resized", target: "main"}],
                             ["event.listen", {event: "resized"}]]);
  e.deliver([[1, "resized", {w: 1}], [2, "resized", {w: 1}]]);
  await unlisten();
  assert.deepEqual(e.calls[2], ["event.unlisten", {event: "resized", id: 1}]);
  e.deliver([[1, "resized", {w: 2}], [2, "resized", {w: 2}]]);
  assert.deepEqual(seen, [{w: 1}, ["second", {w: 1}], ["second", {w: 2}]]);
});

test("listen without a handler function is refused before any call", async () => {
  const e = events();
  for (const handler of [undefined, null, "f", {}]) {
    await assert.rejects(e.listen("x", handler), (error) => error === "listen needs a handler function");
  }
  assert.deepEqual(e.calls, []);
});

test("a batch runs in order, skips unknown listeners, and survives a handler that throws", async () => {
  const e = events();
  const order = [];
  await e.listen("a", (ev) => { order.push(["a", ev.id, ev.event, ev.payload]); throw new Error("boom"); });
  await e.listen("b", (ev) => {
    assert.ok(Object.isFrozen(ev));
    order.push(["b", ev.id, ev.event, ev.payload]);
  });
  const prevented = e.deliver([[2, "b", 1], [9, "gone", 0], [1, "a", 2], [2, "b", 3]]);
  assert.equal(prevented, false);
  assert.deepEqual(order, [["b", 2, "b", 1], ["a", 1, "a", 2], ["b", 2, "b", 3]]);
  // The error comes back on its own, later.
  assert.equal(e.timers.length, 1);
  assert.throws(e.timers[0], /boom/);
});

test("deliver says whether any handler prevented the default", async () => {
  const e = events();
  await e.listen("close_requested", () => {});
  await e.listen("close_requested", (ev) => ev.preventDefault());
  assert.equal(e.deliver([[1, "close_requested", null]]), false);
  assert.equal(e.deliver([[1, "close_requested", null], [2, "close_requested", null]]), true);
  assert.equal(e.deliver([]), false);
});

test("a page that replaces Map, Reflect.apply or setTimeout later changes nothing", async () => {
  const e = events();
  const seen = [];
  await e.listen("a", (ev) => seen.push(ev.payload));
  await e.listen("b", () => { throw new Error("late"); });
  e.run(`Map.prototype.get = () => undefined; Map.prototype.set = () => {};
         Reflect.apply = () => { throw new Error("hijacked"); }; setTimeout = () => {};`);
  e.deliver([[1, "a", "still"], [2, "b", null]]);
  assert.deepEqual(seen, ["still"]);
  assert.equal(e.timers.length, 1);
});

// A DOM event as far as the page script reads it; a class of its own for each page, so a page
// that replaces its methods changes no other test.
function eventClass() {
  return class Event {
    constructor(type, fields) {
      Object.assign(this, {type, defaultPrevented: false}, fields);
    }
    preventDefault() { this.defaultPrevented = true; }
  };
}

// The WebView2 page API as the host injects it, in a window with a fake chrome.webview.
function page({top = true, failPost = false, everything = false} = {}) {
  const posted = [];
  const withObjects = [];
  const listeners = [];
  const windowListeners = [];
  const webview = {
    postMessage(message) {
      if (failPost) throw new Error("the host is gone");
      posted.push(JSON.parse(JSON.stringify(message)));
    },
    postMessageWithAdditionalObjects(message, objects) {
      withObjects.push({message: JSON.parse(JSON.stringify(message)), objects});
    },
    addEventListener(type, fn) { if (type === "message") listeners.push(fn); },
  };
  const Event = eventClass();
  const consoleCalls = [];
  const pageConsole = {};
  for (const level of ["error", "warn", "log", "info", "debug"]) {
    pageConsole[level] = function (...parts) { consoleCalls.push([level, this, ...parts]); return level; };
  }
  const c = context({
    crypto: globalThis.crypto, chrome: {webview}, Event, console: pageConsole,
    location: {href: "https://game.example/play?session=1"},
    addEventListener: (type, fn, capture) => windowListeners.push({type, fn, capture}),
  });
  c.run("var window = globalThis;");
  if (!top) c.run("window.top = {};"); else c.run("window.top = window;");
  c.run(`(${apiSource})(${eventsSource}, ${everything});\n`);
  const api = c.sandbox.__TAVRO__;
  const answer = (data) => listeners.forEach((fn) => fn({data}));
  // A drag event as the engine dispatches it to the window's listeners (capture phase first).
  const drag = (type, fields) => {
    const event = new Event(type, fields);
    for (const l of windowListeners) if (l.type === type) l.fn(event);
    return event;
  };
  const dispatch = (type, fields) => {
    for (const l of windowListeners) if (l.type === type) l.fn(fields);
  };
  return {...c, posted, withObjects, windowListeners, answer, api, drag, dispatch, consoleCalls,
          pageConsole};
}

test("the top document says its token first, and the API cannot be replaced", () => {
  const p = page();
  assert.equal(p.posted.length, 1);
  assert.match(p.posted[0].doc, /^[0-9a-f]{32}$/);
  assert.deepEqual(Object.keys(p.posted[0]), ["doc"]);
  assert.ok(Object.isFrozen(p.api));
  assert.equal(typeof p.api.invoke, "function");
  assert.equal(typeof p.api.listen, "function");
  const property = Object.getOwnPropertyDescriptor(p.sandbox, "__TAVRO__");
  assert.equal(property.writable, false);
  assert.equal(property.configurable, false);
  p.run("window.__TAVRO__ = {invoke: () => 1};");
  assert.equal(p.sandbox.__TAVRO__, p.api);
  // A second injection into the same document leaves the first in place.
  p.run(`(${apiSource})(${eventsSource});\n`);
  assert.equal(p.sandbox.__TAVRO__, p.api);
  assert.equal(p.posted.length, 1);
});

test("a child frame gets invoke only and says no token", () => {
  const p = page({top: false});
  assert.deepEqual(Object.keys(p.api), ["invoke"]);
  assert.deepEqual(p.posted, []);
});

test("calls carry this document's token; only answers naming it are taken", async () => {
  const p = page();
  const doc = p.posted[0].doc;
  const first = p.api.invoke("load_settings");
  const second = p.api.invoke("save_settings", {display: {mode: "windowed"}});
  assert.deepEqual(p.posted.slice(1), [
    {id: 1, cmd: "load_settings", doc, args: {}},
    {id: 2, cmd: "save_settings", doc, args: {display: {mode: "windowed"}}},
  ]);
  // Another document's answer with the same id, a message without a token, an unknown id.
  p.answer({id: 1, ok: true, value: "other", doc: "f".repeat(32)});
  p.answer({id: 1, ok: true, value: "none"});
  p.answer({id: 7, ok: true, value: "unknown", doc});
  p.answer(null);
  p.answer({id: 2, ok: false, error: "refused", doc});
  p.answer({id: 1, ok: true, value: {mode: "fullscreen"}, doc});
  assert.deepEqual(await first, {mode: "fullscreen"});
  await assert.rejects(second, (error) => error === "refused");
});

test("binary arguments go as bytes, whatever view holds them", () => {
  const p = page();
  // Made in the page's own realm, as a game's buffers are.
  p.run(`const buffer = new Uint8Array([0, 1, 254, 255, 7]).buffer;
         __TAVRO__.invoke("image.from_bytes", buffer);
         __TAVRO__.invoke("image.from_bytes", new Uint8Array(buffer, 1, 3));
         __TAVRO__.invoke("image.from_bytes", new DataView(buffer, 3, 2));
         __TAVRO__.invoke("image.from_bytes", [1, 2]);`);
  assert.deepEqual(p.posted.slice(1).map((m) => [m.bytes, m.args]), [
    [[0, 1, 254, 255, 7], undefined],
    [[1, 254, 255], undefined],
    [[255, 7], undefined],
    [undefined, [1, 2]],
  ]);
});

test("a call the engine will not post is refused at once", async () => {
  const p = page({failPost: true});
  await assert.rejects(p.api.invoke("quit_app"), /the host is gone/);
});

test("events reach listeners, and a close question is answered for this document", async () => {
  const p = page();
  const doc = p.posted[0].doc;
  const listening = p.api.listen("close_requested", (ev) => ev.preventDefault());
  p.answer({id: 1, ok: true, value: 5, doc});
  await listening;
  p.answer({doc: "f".repeat(32), events: [[5, "close_requested", null]], close: 1});
  p.answer({doc, events: [[5, "close_requested", null]], close: 2});
  p.answer({doc, events: [[6, "resized", null]], close: 3});
  p.answer({doc, events: [[5, "close_requested", null]]});
  assert.deepEqual(p.posted.slice(2), [{doc, close: 2, prevented: true},
                                       {doc, close: 3, prevented: false}]);
});

// ---- drops --------------------------------------------------------------------------------

// What a drag carries, as DataTransfer shows it: the types, and the files at the drop.
const FILES = ["Files"];
const LINK = ["text/uri-list", "text/plain"];
const TEXT = ["text/plain"];
function transfer(types, {files = [], effectAllowed = "all"} = {}) {
  const list = {length: files.length};
  files.forEach((file, i) => { list[i] = file; });
  return {types, files: list, effectAllowed, dropEffect: "none"};
}
const card = {name: "card one.png"};
const queen = {name: "K\u00f6nigin \u2660.png"};

const div = {tagName: "DIV"};
const textarea = {tagName: "TEXTAREA"};
const textField = {tagName: "INPUT", type: "text"};
const editable = {tagName: "SPAN", isContentEditable: true};
const checkbox = {tagName: "INPUT", type: "checkbox"};
const readOnlyField = {tagName: "INPUT", type: "search", readOnly: true};
const disabledArea = {tagName: "TEXTAREA", disabled: true};

test("the drop guard listens on the window in the capture phase, ahead of the page", () => {
  const p = page();
  assert.deepEqual(p.windowListeners.slice(0, 2).map((l) => [l.type, l.capture]),
                   [["dragover", true], ["drop", true]]);
});

test("console errors, warnings and uncaught errors are posted for the log; the rest with everything", () => {
  for (const everything of [false, true]) {
    const p = page({everything});
    const sent = () => p.posted.filter((m) => m.console).map((m) => m.console);
    // The page's own console still runs, with its this and arguments, and answers as before.
    assert.equal(p.run(`console.error("boom", 42, {toString() { return "obj"; }})`), "error");
    p.run(`console.warn("careful"); console.log("chatty"); console.info("i"); console.debug("d")`);
    assert.deepEqual(p.consoleCalls.map(([level, self, first]) => [level, self === p.pageConsole, first]),
                     [["error", true, "boom"], ["warn", true, "careful"], ["log", true, "chatty"],
                      ["info", true, "i"], ["debug", true, "d"]]);
    p.dispatch("error", {message: "Uncaught TypeError: x", filename: "https://game.example/a.js", lineno: 7});
    p.dispatch("unhandledrejection", {reason: "nope"});
    const href = "https://game.example/play?session=1";
    const expected = [{level: "error", text: "boom 42 obj", source: href, line: 0},
                      {level: "warn", text: "careful", source: href, line: 0}];
    if (everything) {
      expected.push({level: "log", text: "chatty", source: href, line: 0},
                    {level: "info", text: "i", source: href, line: 0},
                    {level: "debug", text: "d", source: href, line: 0});
    }
    expected.push({level: "error", text: "Uncaught TypeError: x", source: "https://game.example/a.js", line: 7},
                  {level: "error", text: "Unhandled Promise Rejection: nope", source: href, line: 0});
    assert.deepEqual(sent(), expected, `everything: ${everything}`);
    for (const m of p.posted.filter((m) => m.console)) assert.equal(m.doc, p.posted[0].doc);
  }
});

test("a console message is cut at 4096 characters, and a value that cannot be printed is named so", () => {
  const p = page();
  p.run(`console.error("x".repeat(5000), {toString() { throw new Error("no"); }})`);
  const [message] = p.posted.filter((m) => m.console);
  assert.equal(message.console.text, "x".repeat(4096));
  p.run(`console.error({toString() { throw new Error("no"); }})`);
  assert.equal(p.posted.filter((m) => m.console)[1].console.text, "[unprintable]");
});

test("dragover and drop of files, links and text are cancelled outside a text field", () => {
  const p = page();
  // (what is dragged, where to, cancelled)
  const cases = [
    [FILES, div, true], [LINK, div, true], [TEXT, div, true], [[], div, true],
    [FILES, textarea, true], [FILES, textField, true], [FILES, editable, true],
    [LINK, textarea, false], [TEXT, textField, false], [LINK, editable, false],
    [TEXT, checkbox, true], [LINK, readOnlyField, true], [TEXT, disabledArea, true],
  ];
  for (const type of ["dragover", "drop"]) {
    for (const [types, target, cancelled] of cases) {
      const event = p.drag(type, {dataTransfer: transfer(types), target});
      assert.equal(event.defaultPrevented, cancelled, `${type} of ${types} on ${JSON.stringify(target)}`);
    }
  }
  // A drag the engine gives no data for at all.
  assert.equal(p.drag("drop", {dataTransfer: null, target: div}).defaultPrevented, true);
});

test("dragged files are asked for as a copy whenever the source offers one", () => {
  const p = page();
  // (effects the source allows, the effect asked for)
  for (const [allowed, effect] of [["all", "copy"], ["copyMove", "copy"], ["copyLink", "copy"],
                                   ["copy", "copy"], ["uninitialized", "copy"],
                                   ["move", "none"], ["linkMove", "none"]]) {
    const data = transfer(FILES, {effectAllowed: allowed});
    p.drag("dragover", {dataTransfer: data, target: div});
    assert.equal(data.dropEffect, effect, allowed);
  }
  const link = transfer(LINK);
  p.drag("dragover", {dataTransfer: link, target: div});
  assert.equal(link.dropEffect, "none");
});

test("dropped files go to the host with the token and the position", () => {
  const p = page();
  const doc = p.posted[0].doc;
  const data = transfer(FILES, {files: [card, queen]});
  p.drag("drop", {dataTransfer: data, target: div, clientX: 300, clientY: 200.5});
  assert.equal(p.withObjects.length, 1);
  assert.deepEqual(p.withObjects[0].message, {doc, drop: {x: 300, y: 200.5}});
  // The engine's own FileList, as the engine reads additional objects from it.
  assert.equal(p.withObjects[0].objects, data.files);
  assert.deepEqual(p.posted, [{doc}], "nothing else posted");
});

test("no drop is posted without files, nor from a child frame", () => {
  const p = page();
  p.drag("drop", {dataTransfer: transfer(FILES), target: div, clientX: 1, clientY: 2});
  p.drag("drop", {dataTransfer: transfer(LINK), target: div, clientX: 1, clientY: 2});
  p.drag("drop", {dataTransfer: null, target: div, clientX: 1, clientY: 2});
  p.drag("dragover", {dataTransfer: transfer(FILES, {files: [card]}), target: div});
  assert.deepEqual(p.withObjects, []);

  const frame = page({top: false});
  const event = frame.drag("drop", {dataTransfer: transfer(FILES, {files: [card]}), target: div,
                                    clientX: 1, clientY: 2});
  assert.equal(event.defaultPrevented, true, "the frame is not replaced either");
  assert.deepEqual(frame.withObjects, []);
});

test("a page that replaces preventDefault or Reflect.apply later changes nothing", () => {
  const p = page();
  p.run(`Event.prototype.preventDefault = function () {};
         Reflect.apply = () => { throw new Error("hijacked"); };`);
  const event = p.drag("drop", {dataTransfer: transfer(FILES, {files: [card]}), target: div,
                                clientX: 3, clientY: 4});
  assert.equal(event.defaultPrevented, true);
  assert.equal(p.withObjects.length, 1);
});
