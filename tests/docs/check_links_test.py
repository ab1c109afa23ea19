#!/usr/bin/env python3
"""check_links.py on small trees of README.md and docs/*.md: what it must let
through and each kind of broken link it must name, by file and line."""

import os
import sys
import tempfile
import textwrap
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_links  # noqa: E402

# A guide whose headings hold what GitHub's anchors drop or change: punctuation,
# code, a link, umlauts, emphasis, a repeated heading, a setext heading, and a
# heading-like line inside a code block, which is none.
GUIDE = """\
# The guide

## Monitoring (Prometheus and its peers)

## `Tavimo.ini`

## Größe & Maß — 2× [mehr](page.md)

## The *first* lines and __init__

## Notes

## Notes

Setext heading
--------------

```sh
# not a heading
```

<a id="by-hand"></a>
"""

SOUND_README = """\
# Keldrun

[guide](docs/guide.md), [page](docs/page.md "with a title"), ![a picture](docs/shot.png)
[monitoring](docs/guide.md#monitoring-prometheus-and-its-peers)
[ini](docs/guide.md#tavimoini), [size](docs/guide.md#größe--maß--2-mehr)
[umlaut, encoded](docs/guide.md#gr%C3%B6%C3%9Fe--ma%C3%9F--2-mehr)
[emphasis](docs/guide.md#the-first-lines-and-init)
[first notes](docs/guide.md#notes) [second notes](docs/guide.md#notes-1)
[setext](docs/guide.md#setext-heading) [html](docs/guide.md#by-hand)
[here](#keldrun) [a source line](docs/tool.py#L3-L5) [a folder](docs/)
[other site](https://example.org/missing.md#nowhere) <mailto:keldrun@example.org>
[reference][ref] and `[in code](nowhere.md)`

```
[in a block](nowhere.md)
```

[ref]: docs/page.md
<img src="docs/shot.png" alt="">
"""

FILES = {
    "docs/guide.md": GUIDE,
    "docs/page.md": "# Page\n\n[back](../README.md) [spaced](my%20notes.md)\n",
    "docs/my notes.md": "# Notes\n",
    "docs/shot.png": "",
    "docs/tool.py": "",
}

# name, README.md's text, the lines it must name with a word of the reason.
CASES = [
    ("sound links", SOUND_README, []),
    ("missing file", "# K\n\nsee [x](docs/gone.md)\n", [(3, "no such file")]),
    ("missing picture", "# K\n\n![x](docs/gone.png)\n", [(3, "no such file")]),
    ("missing anchor", "# K\n\n[x](docs/guide.md#monitoring)\n", [(3, "#monitoring")]),
    ("anchor of a line in a code block", "[x](docs/guide.md#not-a-heading)\n",
     [(1, "#not-a-heading")]),
    ("third of two repeated headings", "[x](docs/guide.md#notes-2)\n", [(1, "#notes-2")]),
    ("anchor in upper case", "[x](docs/guide.md#Tavimoini)\n", [(1, "#Tavimoini")]),
    ("missing anchor in the same file", "# K\n[x](#k) [y](#nope)\n", [(2, "#nope")]),
    ("anchor into a picture", "[x](docs/shot.png#top)\n", [(1, "not Markdown")]),
    ("out of the repository", "[x](../outside.md)\n", [(1, "out of the repository")]),
    ("broken reference definition", "[x][r]\n\n[r]: docs/gone.md\n", [(3, "no such file")]),
    ("broken HTML picture", '<img src="docs/gone.png">\n', [(1, "no such file")]),
    ("each broken link on its line", "[a](gone.md)\n\n[b](docs/guide.md#x) [c](docs/page.md)\n",
     [(1, "no such file"), (3, "#x")]),
]


class CheckLinksTest(unittest.TestCase):
    def test_cases(self):
        for name, readme, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for path, text in dict(FILES, **{"README.md": readme}).items():
                    full = os.path.join(root, path)
                    os.makedirs(os.path.dirname(full), exist_ok=True)
                    with open(full, "w", encoding="utf-8") as file:
                        file.write(text)
                problems = check_links.check(root)
                readme_problems = [p for p in problems if p.startswith("README.md:")]
                self.assertEqual(readme_problems, problems, "the fixture's docs/ is sound")
                self.assertEqual(len(problems), len(expected), problems)
                for problem, (line, reason) in zip(problems, expected):
                    self.assertTrue(problem.startswith(f"README.md:{line}:"), problem)
                    self.assertIn(reason, problem)

    def test_slugs(self):
        for heading, slug in [
            ("Monitoring (Prometheus and its peers)", "monitoring-prometheus-and-its-peers"),
            ("`Tavimo.ini`", "tavimoini"),
            ("Debian 12 (and other systems with systemd)", "debian-12-and-other-systems-with-systemd"),
            ("Seats that can go, and what one seat more or less would have done",
             "seats-that-can-go-and-what-one-seat-more-or-less-would-have-done"),
            ("keldrun-report", "keldrun-report"),
            ("snake_case stays", "snake_case-stays"),
        ]:
            with self.subTest(heading):
                self.assertEqual(check_links.slug(check_links.heading_text(heading)), slug)


if __name__ == "__main__":
    unittest.main()
