#!/usr/bin/python3
"""Starts the demo server and the shell on it; stops the server when the shell exits.

With a display (DISPLAY or WAYLAND_DISPLAY), the shell opens on it and runs until it is closed or
the page's Quit button is pressed. Without one, the shell runs on a private Xvfb display: once the
page reports that its art has loaded, the screen is saved as a PNG, its path is printed, and the
page is asked to quit. Ctrl-C stops everything.

With --wine-prefix, PROGRAM is the Windows program (tavro-desktop.exe, the stand-in engine's
WebView2Loader.dll beside it): it runs under Wine in that prefix on the stand-in's live engine,
headless Chromium behind a relay (tests/windows/standin/README.md), which this launcher starts and
stops with the program.

Usage: launch.py PROGRAM [--screenshot PATH] [--headless | --no-headless] [--wine-prefix DIR]
"""

import argparse
import contextlib
import errno
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from headless import HeadlessDisplay, HeadlessError, harness, stop_process  # noqa: E402
from serve import DemoServer  # noqa: E402

READY_TIMEOUT = 120  # a cold first start on a loaded machine can take a while
OTHER_PAGE_SETTLE = 20  # a page that is not the demo's: the wait before its screenshot


class Stop(Exception):
    pass


def on_signal(signum, _frame):
    raise Stop(signal.Signals(signum).name)


def say(text):
    print(f"run: {text}", file=sys.stderr, flush=True)


def wait_until_ready(server, shell):
    """The page's ready report; None when the shell ends first or READY_TIMEOUT passes."""
    def arrived():
        ready = server.wait_ready(0.5)  # blocks until the page reports, so the poll needs no pause
        if ready is not None:
            return [ready]
        return [None] if shell.poll() is not None else None

    got = harness.deadline_poll(arrived, READY_TIMEOUT, interval=0)
    return got[0] if got else None


def run_headless(command, env, server, screenshot):
    with HeadlessDisplay() as display:
        say(f"no display: running on a private Xvfb display {display.display} with openbox")
        shell = subprocess.Popen(command, env=display.env(env), start_new_session=True, stdin=subprocess.DEVNULL)
        try:
            ready = wait_until_ready(server, shell)
            if ready is None:
                if shell.poll() is not None:
                    say(f"tavro-desktop ended (status {shell.returncode}) before the page was ready")
                    return shell.returncode or 1
                say(f"the page did not report ready within {READY_TIMEOUT} s")
                return 1
            art = ready.get("art") or []
            decoded = [a for a in art if a.get("naturalWidth", 0) > 0]
            say(f"page ready: shell API {'present' if ready.get('shell') else 'ABSENT'}, "
                f"{len(decoded)} of {len(art)} pictures decoded")
            for a in art:
                if not a.get("naturalWidth"):
                    say(f"  not decoded: {a.get('src')}")
            time.sleep(1.0)  # let the compositor put the last frame on the screen
            display.screenshot(screenshot)
            print(screenshot.resolve(), flush=True)
            server.push({"action": "quit"})
            try:
                status = shell.wait(timeout=20)
            except subprocess.TimeoutExpired:
                say("the shell did not quit through quit_app within 20 s; stopping it")
                stop_process(shell)
                return 1
            say(f"tavro-desktop exited with status {status}")
            ok = ready.get("shell") and len(decoded) == len(art) and art and status == 0
            return 0 if ok else 1
        finally:
            stop_process(shell)


def run_headless_elsewhere(command, env, screenshot):
    """Another page than the demo's: it reports nothing, so the screen is saved once the page
    has had OTHER_PAGE_SETTLE seconds, and the program is stopped."""
    with HeadlessDisplay() as display:
        say(f"no display: running on a private Xvfb display {display.display} with openbox")
        shell = subprocess.Popen(command, env=display.env(env), start_new_session=True, stdin=subprocess.DEVNULL)
        try:
            ended = harness.deadline_poll(lambda: shell.poll() is not None, OTHER_PAGE_SETTLE, interval=0.5)
            if ended:
                say(f"tavro-desktop ended (status {shell.returncode}) before the screenshot")
                return shell.returncode or 1
            display.screenshot(screenshot)
            print(screenshot.resolve(), flush=True)
            return 0
        finally:
            stop_process(shell)


def run_on_display(command, env):
    shell = subprocess.Popen(command, env=env, start_new_session=True, stdin=subprocess.DEVNULL)
    try:
        return shell.wait()
    finally:
        stop_process(shell)


def open_server(port, driven):
    """The demo server on 127.0.0.1:port; waits a while for a port another run still holds."""
    said = False

    def busy(error):
        nonlocal said
        if error.errno != errno.EADDRINUSE:
            return False
        if not said:
            say(f"port {port} is busy; waiting up to 30 s for it")
            said = True
        return True

    try:
        return harness.when_free(lambda: DemoServer(port, driven=driven), 30, interval=0.5,
                                 busy=busy)
    except OSError as error:
        say(f"cannot serve the demo page on 127.0.0.1:{port}: {error.strerror} "
            "(is another demo server or a window test using the port?)")
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", type=Path)
    parser.add_argument("--screenshot", type=Path, default=Path("demo-screenshot.png"))
    parser.add_argument("--port", type=int, default=3001)
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--headless", dest="headless", action="store_true", default=None)
    mode.add_argument("--no-headless", dest="headless", action="store_false")
    parser.add_argument("--wine-prefix", type=Path,
                        help="run the Windows program under Wine on the live engine")
    args = parser.parse_args()

    headless = args.headless
    if headless is None:
        headless = not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))
    program = args.program.resolve()
    if not (program.is_file() if args.wine_prefix else os.access(program, os.X_OK)):
        say(f"{program} is not built")
        return 1

    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)
    try:
        server = open_server(args.port, headless)
    except Stop as stop:
        say(f"stopped ({stop})")
        return 130
    if server is None:
        return 1
    env = dict(os.environ)
    env["TAVRO_DESKTOP_URL"] = server.url
    # The Windows program honours an address of the caller's, as the shell itself does.
    if args.wine_prefix and os.environ.get("TAVRO_DESKTOP_URL"):
        env["TAVRO_DESKTOP_URL"] = os.environ["TAVRO_DESKTOP_URL"]
    command = [str(program)]
    with contextlib.ExitStack() as stack:
        try:
            if args.wine_prefix:
                command = [harness.WINE, str(program)]
                env.update(windows_environment(stack, args.wine_prefix))
            stack.enter_context(server)
            say(f"demo page on {server.url}; starting {program.name} with TAVRO_DESKTOP_URL={env['TAVRO_DESKTOP_URL']}")
            if headless and env["TAVRO_DESKTOP_URL"] != server.url:
                return run_headless_elsewhere(command, env, args.screenshot)
            if headless:
                return run_headless(command, env, server, args.screenshot)
            return run_on_display(command, env)
        except Stop as stop:
            say(f"stopped ({stop})")
            return 130
        except (HeadlessError, RuntimeError) as error:
            say(str(error))
            return 1


def windows_environment(stack, prefix_path):
    """Wine's prefix (booted on its first use) and the live engine's relay, both stopped when
    `stack` closes; the variables the Windows program runs with."""
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "windows" / "standin"))
    from relay import RelayProcess

    prefix = harness.WinePrefix(str(prefix_path))
    if not prefix.booted():
        say(f"making the Wine prefix {prefix.path} (once)")
        prefix.boot()
    stack.callback(prefix.stop)
    relay = stack.enter_context(RelayProcess())
    say(f"live engine: headless Chromium behind the relay on 127.0.0.1:{relay.port}")
    env = prefix.env()
    env.pop("PATH", None)
    env.pop("HOME", None)
    env["TAVRO_STANDIN_LIVE"] = str(relay.port)
    return env


if __name__ == "__main__":
    sys.exit(main())
