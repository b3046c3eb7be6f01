#!/usr/bin/env python3
"""Checks the note above every export of the public header: some prose saying
what the call does, then the closing lines Returns:, Fails:, Owns: (may be left
out) and Threads:, each once and in that order, Threads: last."""
import re
import sys

LABELS = ("Returns:", "Fails:", "Owns:", "Threads:")


def notes(text):
    """(export name, comment lines) for every ZK_API declaration."""
    for match in re.finditer(r"^ZK_API [^(]*\b(zk_[a-z0-9_]+)\(", text, re.M):
        before = text[: match.start()].rstrip()
        if not before.endswith("*/"):
            yield match.group(1), None
            continue
        start = before.rfind("/*")
        body = before[start + 2 : -2]
        lines = [re.sub(r"^\s*\*? ?", "", line, count=1) for line in body.split("\n")]
        yield match.group(1), [line.rstrip() for line in lines if line.strip()]


def problem(lines):
    if lines is None:
        return "no comment right above the declaration"
    found = [(i, line.split()[0]) for i, line in enumerate(lines) if line.split()[0] in LABELS]
    order = [label for _, label in found]
    if order not in (list(LABELS), [l for l in LABELS if l != "Owns:"]):
        return "closing lines " + (" ".join(order) or "missing") + "; want Returns: Fails: [Owns:] Threads:"
    first = found[0][0]
    if first == 0:
        return "no prose before Returns:"
    # Continuation lines of a closing line are indented under its text.
    for line in lines[first:]:
        if line.split()[0] not in LABELS and not line.startswith("         "):
            return "prose after the closing lines: " + line.strip()
    return None


def main():
    text = open(sys.argv[1], encoding="utf-8").read()
    failures = 0
    count = 0
    for name, lines in notes(text):
        count += 1
        why = problem(lines)
        if why:
            failures += 1
            print(f"{name}: {why}")
    if count == 0:
        print("no ZK_API declarations found")
        return 1
    if failures:
        return 1
    print(f"{count} export notes, each with prose and Returns: Fails: [Owns:] Threads:")
    return 0


if __name__ == "__main__":
    sys.exit(main())
