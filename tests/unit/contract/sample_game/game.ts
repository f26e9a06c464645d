// A small memory game's use of the shell, as a game studio would write it against the package
// in sdk/types. tsc checks it; each `@ts-expect-error` line is a misuse the declaration must
// refuse (tsc fails when such a line type-checks), so the check cannot pass by accepting
// anything.
import type { Monitor, Rid, Settings, Size } from "@tavro/desktop-types";

// Present also where the shell refuses every call: a call tells whether this page may use it.
async function shellApi() {
  const shell = window.__TAVRO__;
  if (shell === undefined) return undefined;
  try {
    await shell.invoke("app.name");
    return shell;
  } catch {
    return undefined;
  }
}

async function start(): Promise<void> {
  const shell = await shellApi();
  if (!shell) return;

  // Commands
  const settings: Settings = await shell.invoke("load_settings");
  const saved = await shell.invoke("save_settings", {
    width: settings.display.width,
    height: 1080,
    mode: "fullscreen",
  });
  const mode: "windowed" | "borderless" | "fullscreen" = saved.display.mode;
  console.log(mode);

  // Window facts
  const size: Size = await shell.invoke("window.inner_size");
  const monitor: Monitor | null = await shell.invoke("window.monitor_from_point", { x: 10, y: 20 });
  const theme = await shell.invoke("window.theme");
  if (theme === "dark" && monitor !== null) console.log(size.width, monitor.scale_factor);
  const labels: string[] = await shell.invoke("window.get_all_windows");
  console.log(labels, await shell.invoke("app.bundle_type"));

  // A menu bar with an icon item, a pop-up, a tray icon
  const png = new Uint8Array(await (await fetch("/icons/card.png")).arrayBuffer());
  const icon: Rid = await shell.invoke("image.from_bytes", png);
  const pixels: Rid = await shell.invoke("image.from_rgba", { rgba: "AAAAAA==", width: 1, height: 1 });
  const deck = await shell.invoke("menu.new", { kind: "icon", text: "Deck", icon });
  const sound = await shell.invoke("menu.new", { kind: "check", id: "sound", checked: true });
  const quit = await shell.invoke("menu.new", { kind: "predefined", action: "quit" });
  const game = await shell.invoke("menu.new", { kind: "submenu", text: "Game", items: [deck, sound, quit] });
  const bar = await shell.invoke("menu.new", { kind: "menu", items: [game] });
  await shell.invoke("menu.set_as_window_menu", { rid: bar });
  await shell.invoke("menu.set_accelerator", { rid: deck, accelerator: null });
  const entries = await shell.invoke("menu.items", { rid: game });
  for (const entry of entries) console.log(entry.kind, entry.text);
  await shell.invoke("menu.popup", { rid: game });
  const tray = await shell.invoke("tray.new", { id: "memory", icon: pixels, tooltip: "Memory" });
  await shell.invoke("tray.set_menu", { rid: tray, menu: game });
  const home: string = await shell.invoke("path.resolve_directory", { directory: "app_data" });
  console.log(await shell.invoke("path.join", { paths: [home, "saves"] }));
  await shell.invoke("resources.close", { rid: pixels });

  // Events
  if (shell.listen) {
    const stop = await shell.listen("resized", (e) => console.log(e.payload.width, e.payload.height));
    await shell.listen("menu", (e) => {
      if (e.payload.id === "sound") console.log(e.payload.checked);
    });
    await shell.listen("close_requested", (e) => e.preventDefault());
    await shell.listen("drag_drop", (e) => console.log(e.payload.paths.join(", "), e.payload.position.x));
    await shell.listen("round-won", (e) => console.log(e.payload));  // the game's own event
    await stop();
  }
  await shell.invoke("event.emit", { event: "round-won", payload: { pairs: 8 } });
  await shell.invoke("event.emit_to", { target: { kind: "window", label: "main" }, event: "round-won" });

  // Misuse the declaration refuses.
  // @ts-expect-error: a window change is not an operation a page may call
  await shell.invoke("window.set_size", { width: 800, height: 600 });
  // @ts-expect-error: width is a number
  await shell.invoke("save_settings", { width: "1920", height: 1080, mode: "windowed" });
  // @ts-expect-error: mode is required
  await shell.invoke("save_settings", { width: 1920, height: 1080 });
  // @ts-expect-error: an unknown mode
  await shell.invoke("save_settings", { width: 1920, height: 1080, mode: "maximised" });
  // @ts-expect-error: menu.append needs its items
  await shell.invoke("menu.append", { rid: bar });
  // @ts-expect-error: an unknown menu kind
  await shell.invoke("menu.new", { kind: "button" });
  // @ts-expect-error: the accelerator must be given (null removes it)
  await shell.invoke("menu.set_accelerator", { rid: deck });
  // @ts-expect-error: image.from_bytes takes bytes, not named arguments
  await shell.invoke("image.from_bytes", { path: "/tmp/x.png" });
  // @ts-expect-error: app.name takes no arguments
  await shell.invoke("app.name", { verbose: true });
  // @ts-expect-error: the answer is a Size, not a string
  const wrong: string = await shell.invoke("window.inner_size");
  // @ts-expect-error: resized carries a Size
  await shell.listen?.("resized", (e) => console.log(e.payload.x));
  // @ts-expect-error: an unknown directory
  await shell.invoke("path.resolve_directory", { directory: "secrets" });
  // @ts-expect-error: listen is absent in a frame: it must be tested first
  await shell.listen("menu", () => {});
  console.log(wrong);
}

void start();
