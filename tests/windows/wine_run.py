#!/usr/bin/env python3
"""Runs one Windows test program under Wine in the test run's prefix (ctest's emulator for the
Windows build), or prepares and stops that prefix (the `windows` tests' setup and clean-up).

  wine_run.py --prefix DIR --boot            a fresh prefix (wineboot)
  wine_run.py --prefix DIR --stop            stops the prefix's wineserver
  wine_run.py --prefix DIR -- PROGRAM ARGS   runs PROGRAM; exits with its status
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import harness  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--boot", action="store_true")
    parser.add_argument("--stop", action="store_true")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    prefix = harness.WinePrefix(args.prefix)
    if args.boot:
        prefix.boot()
        return 0
    if args.stop:
        prefix.stop()
        return 0
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no program to run")
    if not prefix.booted():
        # A program run by hand (or a discovery at build time) before the test run's setup.
        prefix.boot()
    # Wine passes the console's streams through; the program's exit status is Wine's.
    # The test's own settings (TAVRO_*) reach the program; nothing else of the caller's environment.
    passed = {k: v for k, v in os.environ.items() if k.startswith("TAVRO_")}
    proc = prefix.popen(command, extra_env=passed, stdin=subprocess.DEVNULL)
    return proc.wait()


if __name__ == "__main__":
    sys.exit(main())
