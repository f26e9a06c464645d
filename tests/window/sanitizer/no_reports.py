"""Fails when the sanitized shell wrote any report (ASan, LSan or UBSan) during the window tests,
and prints each one; with --clear, empties the folder before them."""

import os
import sys


def main(folder, clear=False):
    if clear:
        # Before the tests: an empty folder for the reports to come (the sanitizers do not make it).
        if os.path.isdir(folder):
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
        os.makedirs(folder, exist_ok=True)
        return 0
    reports = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    for name in reports:
        with open(os.path.join(folder, name), errors="replace") as f:
            sys.stdout.write("==== %s ====\n%s\n" % (name, f.read()))
    print("%d sanitizer report(s) in %s" % (len(reports), folder))
    return 1 if reports else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[-1], clear="--clear" in sys.argv[1:-1]))
