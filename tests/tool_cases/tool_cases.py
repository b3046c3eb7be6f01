#!/usr/bin/env python3
"""The zk tool as a user meets it: each family's cases (FAMILY.py beside this
file) run the built zk on inputs made at test time with the ffmpeg CLI and
check the exit status, what it printed and what it wrote, and that it left
nothing behind and overwrote nothing it must not. With the families named,
only theirs run (and each command's help and option checks); without, all.

Usage: tool_cases.py ZK FFMPEG FFPROBE SOURCE_DIR WORK_DIR [FAMILY...]
The cases run in WORK_DIR/FAMILY (WORK_DIR/all without a family), which is
made anew.
"""
import os
import shutil
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402


def main(argv):
    if len(argv) < 5:
        sys.exit(__doc__)
    chosen = argv[5:]
    harness.configure(*argv[:4], os.path.join(argv[4], "-".join(chosen) or "all"))
    shutil.rmtree(harness.WORK, ignore_errors=True)
    os.makedirs(harness.WORK)
    modules = harness.family_modules()
    unknown = [f for f in chosen if f not in modules]
    if unknown:
        sys.exit(f"no cases for {unknown}; the families are {sorted(modules)}")
    cases = []
    for name in chosen or sorted(modules):
        module = modules[name]
        cases += list(getattr(module, "CASES", []))
        for command in getattr(module, "COMMANDS", ()):
            cases += harness.command_cases(command)
        cases += harness.function_cases(module)
    names = [c.name for c in cases]
    twice = sorted({n for n in names if names.count(n) > 1})
    if twice:
        sys.exit(f"cases named twice: {twice}")
    results = harness.run_cases(cases)
    for name, failures in results.items():
        for why in failures:
            print(f"FAIL {name}: {why}")
    failed = sum(1 for failures in results.values() if failures)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
