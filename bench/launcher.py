"""Starting a program (the shell, the bare window or a peer browser) for a benchmark, measuring
its process tree and stopping it: shared by bench/startup and bench/frame_rate.

Every start gets fresh XDG config and data directories (or a kept profile) and, for a first start,
an emptied application cache; the font and shader caches are kept (rebuilding them would cost
seconds that no real start pays).
"""

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
sys.path.insert(0, str(REPO / "demo"))
from headless import HeadlessDisplay, harness, stop_process  # noqa: E402,F401  (HeadlessDisplay: for the benches)

KEEP_IN_CACHE = ("fontconfig", "mesa_shader_cache", "mesa_shader_cache_db")

# What a player might run instead of the shell, from Debian. The benches install them themselves:
# they are no part of building or testing the shell.
PEER_PACKAGES = {"surf": "surf", "chromium": "chromium"}


def process_tree(root):
    """root and every process below it."""
    return [root] + [pid for pid, _ in harness.descendants(root)]


def memory_kib(pid):
    """(PSS, USS) of one process in KiB. USS, the private pages alone, does not move when other
    programs on the machine map the same libraries; PSS does (its shared part is divided among
    every process mapping a page), so on a shared machine both are worth a look."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                    fields[parts[0][:-1]] = int(parts[1])
    except OSError:
        pass
    return fields.get("Pss", 0), fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)


def process_name(pid):
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "?"


def tree_memory(root):
    """{pss_kib, uss_kib, processes: [(pid, name, pss, uss)]} of a program and its descendants."""
    per_process = [(pid, process_name(pid), *memory_kib(pid)) for pid in process_tree(root)]
    return {"pss_kib": sum(p[2] for p in per_process), "uss_kib": sum(p[3] for p in per_process),
            "processes": per_process}


def cpu_seconds(pids):
    """User + system CPU time the processes have used so far, in seconds."""
    ticks = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return ticks / os.sysconf("SC_CLK_TCK")


class Launched:
    """A started program: its process and the wall-clock time just before exec."""

    def __init__(self, proc, start):
        self.proc = proc
        self.start = start

    def failure(self, what):
        err = b""
        if self.proc.poll() is not None:
            err = self.proc.stderr.read()
        return (f"{what} (exit status {self.proc.poll()}): "
                f"{err.decode(errors='replace')[-500:]}")


@contextlib.contextmanager
def launched(argv, extra_env, display, url, cache, kept_home=None):
    """Runs `argv` (a function of the profile's home folder) on `display` and stops it and its
    whole tree on leaving. Without `kept_home`: a first start (fresh config and data, the
    applications' cache folders emptied). With it: a later start on the profile an earlier run
    left there. The shell is pointed at `url` through TAVRO_DESKTOP_URL."""
    cache = Path(cache)
    if kept_home is None:
        for entry in cache.iterdir():
            if entry.name not in KEEP_IN_CACHE:
                shutil.rmtree(entry, ignore_errors=True)
    # A runtime folder of its own with a short path: without XDG_RUNTIME_DIR the engine puts its
    # sockets under the cache folder, and a socket path past 108 bytes makes the web process fail.
    with tempfile.TemporaryDirectory(prefix="tavro-bench-") as fresh_home, \
            tempfile.TemporaryDirectory(prefix="tavro-rt-") as runtime:
        home = kept_home or fresh_home
        env = display.env()
        env["XDG_RUNTIME_DIR"] = runtime
        for var in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"):
            env[var] = os.path.join(home, var.lower())
        env["XDG_CACHE_HOME"] = str(cache) if kept_home is None else os.path.join(home, "xdg_cache_home")
        env["TAVRO_DESKTOP_URL"] = url
        env.update(extra_env)
        start = time.time()
        proc = subprocess.Popen(argv(home), env=env, start_new_session=True, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            yield Launched(proc, start)
        finally:
            tree = process_tree(proc.pid) if proc.poll() is None else []
            stop_process(proc)
            # the web and network processes follow their parent; wait for them so that the next run
            # starts on a quiet machine
            harness.deadline_poll(lambda: not any(os.path.exists(f"/proc/{pid}") for pid in tree), 10)
            for pid in tree:
                try:
                    os.kill(pid, signal.SIGKILL)
                except (ProcessLookupError, PermissionError):
                    pass


def find_program(build):
    path_file = build / "tavro-desktop.path"
    if path_file.exists():
        return Path(path_file.read_text().strip())
    return build / "src" / "shell" / "tavro-desktop"


def ensure_package(binary, package, who):
    """The path of `binary`, installing Debian's `package` with apt when it is missing."""
    found = shutil.which(binary)
    if found:
        return found
    if os.geteuid() != 0:
        sys.exit(f"{who}: {binary} is not installed (apt-get install {package})")
    print(f"{who}: installing {package}", file=sys.stderr)
    installed = subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", package],
                               stdout=subprocess.DEVNULL, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    if installed.returncode != 0 or not shutil.which(binary):
        sys.exit(f"{who}: could not install {package}")
    return shutil.which(binary)


def ensure_peer(binary, who="startup"):
    return ensure_package(binary, PEER_PACKAGES[binary], who)


def chromium_argv(binary, url, profile_root):
    # An app window, as a player would make one; background services off, as this machine has no
    # network beyond loopback.
    argv = [binary, f"--app={url}", "--no-first-run", "--no-default-browser-check",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-quic", f"--user-data-dir={profile_root}", "--window-size=1280,800"]
    if os.geteuid() == 0:
        argv.append("--no-sandbox")
    return argv


def no_render_node():
    return not any(Path("/dev/dri").glob("renderD*"))
