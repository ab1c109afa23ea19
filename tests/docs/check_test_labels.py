#!/usr/bin/env python3
"""Every test of a build carries a label, and only labels the developer's guide lists.

Usage: check_test_labels.py CTEST BUILD_DIR GUIDE.md

A test without a label drops out of every `ctest -L` run that is meant to
cover its kind; a label the guide does not list (a typo such as "e2e " or
"unti") makes a subset nobody asks for. The guide lists the labels in a table
whose first column is headed "Label", one `label` per row.
"""

import json
import re
import subprocess
import sys


def documented_labels(guide):
    labels = set()
    in_table = False
    with open(guide, encoding="utf-8") as file:
        for line in file:
            if re.match(r"^\|\s*Label\s*\|", line):
                in_table = True
            elif in_table and line.startswith("|"):
                match = re.match(r"^\|\s*`([^`]+)`\s*\|", line)
                if match:
                    labels.add(match.group(1))
            else:
                in_table = False
    return labels


def test_labels(ctest, build_dir):
    listing = subprocess.run([ctest, "--test-dir", build_dir, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    labels = {}
    for test in json.loads(listing)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        labels[test["name"]] = properties.get("LABELS", [])
    return labels


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    ctest, build_dir, guide = sys.argv[1:]
    known = documented_labels(guide)
    if not known:
        sys.exit(f"FAIL: no table of labels in {guide}")
    tests = test_labels(ctest, build_dir)
    problems = []
    for name, labels in sorted(tests.items()):
        if not labels:
            problems.append(f"{name}: no label")
        for label in labels:
            if label not in known:
                problems.append(f"{name}: label {label!r} is not in {guide}")
    for problem in problems:
        print(f"FAIL: {problem}")
    used = sorted({label for labels in tests.values() for label in labels})
    print(f"{len(tests)} tests; labels used: {' '.join(used)}; listed: {' '.join(sorted(known))}")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
