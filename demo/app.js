// The demo page: what the Tavro shell gives a page, shown with nothing but the page API.
// It must also work in an ordinary browser, where window.__TAVRO__ is absent.
"use strict";

const shell = window.__TAVRO__ && typeof window.__TAVRO__.invoke === "function" ? window.__TAVRO__ : null;
const $ = (id) => document.getElementById(id);

// invoke() that always settles into {ok, value} or {ok: false, text}; a rejection carries the
// failure text as the shell sent it.
async function call(command, args) {
  try {
    return { ok: true, value: await shell.invoke(command, args) };
  } catch (reason) {
    return { ok: false, text: typeof reason === "string" ? reason : String(reason) };
  }
}

// ---- the reply box: the reply exactly as it came, or the failure text ----
function showReply(command, outcome) {
  $("reply-command").textContent = command;
  const kind = $("reply-kind");
  const box = $("reply");
  kind.className = outcome.ok ? "ok" : "failed";
  kind.textContent = outcome.ok ? "replied" : "failed";
  box.className = outcome.ok ? "" : "failed";
  box.textContent = outcome.ok ? JSON.stringify(outcome.value) : outcome.text;
}

function fillForm(display) {
  if (!display) return;
  const form = $("settings");
  const radio = form.querySelector(`input[name=mode][value="${CSS.escape(String(display.mode))}"]`);
  if (radio) radio.checked = true;
  const size = `${display.width}x${display.height}`;
  if ([...form.size.options].some((o) => o.value === size)) form.size.value = size;
}

function formValues() {
  const form = $("settings");
  const [width, height] = form.size.value.split("x").map(Number);
  return { width, height, mode: form.querySelector("input[name=mode]:checked").value };
}

async function loadSettings() {
  const outcome = await call("load_settings");
  showReply("load_settings", outcome);
  if (outcome.ok) fillForm(outcome.value && outcome.value.display);
  return outcome;
}

async function applySettings(values) {
  $("apply").disabled = true;
  const outcome = await call("save_settings", values);
  showReply("save_settings", outcome);
  if (outcome.ok) fillForm(outcome.value && outcome.value.display);
  $("apply").disabled = false;
  const info = await refreshInfo();
  return { outcome, info };
}

// ---- application and window facts from the host operations ----
function showFact(id, outcome, format) {
  const el = $(id);
  el.className = outcome.ok ? "" : "failed";
  el.textContent = outcome.ok ? format(outcome.value) : outcome.text;
}

function formatSize(value) {
  if (value && typeof value === "object" && "width" in value && "height" in value) {
    return `${value.width} × ${value.height}`;
  }
  return JSON.stringify(value);
}

const plain = (v) => (typeof v === "string" ? v : JSON.stringify(v));

async function refreshWindow() {
  const [fullscreen, size] = await Promise.all([call("window.is_fullscreen"), call("window.inner_size")]);
  showFact("window-fullscreen", fullscreen, (v) => (v === true ? "yes" : v === false ? "no" : plain(v)));
  showFact("window-size", size, formatSize);
  return { fullscreen, size };
}

async function refreshInfo() {
  const [name, version, identifier] = await Promise.all(
    ["app.name", "app.version", "app.identifier"].map((c) => call(c)));
  showFact("app-name", name, plain);
  showFact("app-version", version, plain);
  showFact("app-identifier", identifier, plain);
  return { name, version, identifier, ...(await refreshWindow()) };
}

// ---- art ----
function artState() {
  return [...document.querySelectorAll("img.art")].map((img) => ({
    src: img.currentSrc || img.src,
    complete: img.complete,
    naturalWidth: img.naturalWidth,
    naturalHeight: img.naturalHeight,
  }));
}

function showBackdropName() {
  const img = $("backdrop");
  const src = img.currentSrc || img.src;
  $("backdrop-name").textContent = img.naturalWidth > 0 ? src.slice(src.lastIndexOf("/") + 1) : "not loaded";
}

function watchArt() {
  const images = [...document.querySelectorAll("img.art")];
  const update = () => {
    const decoded = images.filter((img) => img.complete && img.naturalWidth > 0).length;
    $("art-count").textContent = `${decoded} of ${images.length} pictures from tavroasset decoded`;
    showBackdropName();
  };
  const settled = images.map((img) => new Promise((resolve) => {
    const done = () => {
      img.classList.toggle("failed", !(img.naturalWidth > 0));
      update();
      resolve();
    };
    if (img.complete) done();
    img.addEventListener("load", done);
    img.addEventListener("error", done);
  }));
  update();
  return Promise.all(settled);
}

// ---- layout: where the page's parts are, to check that it fits its window ----
const PARTS = [["header", ".top"], ["status", "#shell-status"], ["hand", ".hand"], ["panels", ".panels"],
  ["footer", "footer"]];

function layoutState() {
  const root = document.documentElement;
  const boxes = PARTS.map(([name, selector]) => {
    const r = document.querySelector(selector).getBoundingClientRect();
    return { name, top: r.top, bottom: r.bottom, left: r.left, right: r.right };
  });
  return {
    viewport: { width: window.innerWidth, height: window.innerHeight },
    scroll: { width: root.scrollWidth, height: root.scrollHeight },
    boxes,
  };
}

// ---- talking to the demo server (only when it asks for it: headless runs and tests) ----
async function post(path, body) {
  try {
    await fetch(path, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
  } catch (_) {
    // the page works without its server's ear
  }
}

async function followServer() {
  for (;;) {
    let response;
    try {
      response = await fetch("/api/next", { cache: "no-store" });
    } catch (_) {
      return;
    }
    if (response.status !== 200) return; // 204: nobody drives this page
    const step = await response.json();
    if (step.action === "apply") {
      const values = { width: step.width, height: step.height, mode: step.mode };
      fillForm(values);
      const { outcome, info } = await applySettings(values);
      await post("/api/report", { action: "apply", outcome, info, art: artState() });
    } else if (step.action === "info") {
      await post("/api/report", { action: "info", info: await refreshInfo() });
    } else if (step.action === "layout") {
      await post("/api/report", { action: "layout", layout: layoutState() });
    } else if (step.action === "quit") {
      const outcome = await call("quit_app");
      await post("/api/report", { action: "quit", outcome });
    }
  }
}

// ---- start ----
async function start() {
  const status = $("shell-status");
  const art = watchArt();
  let settings = null;
  let info = null;

  if (shell) {
    status.className = "status present";
    status.textContent = "Running inside the Tavro desktop shell: the page API window.__TAVRO__ is present.";
    $("settings").addEventListener("submit", (event) => {
      event.preventDefault();
      applySettings(formValues());
    });
    $("quit").addEventListener("click", async () => {
      const outcome = await call("quit_app");
      showReply("quit_app", outcome);
    });
    [settings, info] = await Promise.all([loadSettings(), refreshInfo()]);
    let pending = 0;
    window.addEventListener("resize", () => {
      clearTimeout(pending);
      pending = setTimeout(refreshWindow, 150);
    });
  } else {
    status.className = "status absent";
    status.textContent = "The shell API is absent (no window.__TAVRO__): this is an ordinary browser. " +
      "Open the page in tavro-desktop to load the art, change the display settings and quit.";
    for (const el of document.querySelectorAll("#settings input, #settings select, #apply, #quit")) el.disabled = true;
    $("reply-command").textContent = "load_settings";
    $("reply").textContent = "not called: the shell API is absent";
  }

  await art;
  // two frames later the art is on screen, not only decoded: a screenshot taken now shows it
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  await post("/api/ready", { shell: shell !== null, settings, info, art: artState() });
  followServer();
}

start();
