#!/usr/bin/env python3
"""Every relative link in README.md and docs/*.md leads somewhere.

Usage: check_links.py ROOT

A link's file must exist inside ROOT, and its #anchor must be the anchor GitHub
gives one of the target's headings (or an id/name of its own HTML). Links to
other sites (anything with a scheme, such as https: or mailto:) are not
fetched. What lies in code (fenced blocks, `spans`) is text, not a link.
"""

import html
import os
import re
import sys
import unicodedata
import urllib.parse

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
ATX_HEADING = re.compile(r"^ {0,3}(#{1,6})(?=[ \t]|$)(.*)$")
SETEXT_UNDERLINE = re.compile(r"^ {0,3}(=+|-+)[ \t]*$")
# Up to ")" or a blank (the start of a title); <...> may hold blanks.
INLINE_LINK = re.compile(r"\]\(\s*(<[^>\n]*>|[^\s)]+)")
REFERENCE_DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(<[^>\n]*>|\S+)")
HTML_LINK = re.compile(r"""\b(?:href|src)\s*=\s*["']([^"']*)["']""", re.IGNORECASE)
HTML_ANCHOR = re.compile(r"""\b(?:id|name)\s*=\s*["']([^"']+)["']""", re.IGNORECASE)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
# GitHub's anchors for the lines of a file that is shown as source: #L10, #L10-L20.
LINE_ANCHOR = re.compile(r"^L\d+(-L\d+)?$")


def strip_code_spans(line):
    """The line with each code span replaced by blanks of its length."""
    out = []
    i = 0
    while i < len(line):
        if line[i] == "`":
            run = len(line[i:]) - len(line[i:].lstrip("`"))
            end = line.find("`" * run, i + run)
            # A closing run must be exactly as long: ``a`b`` holds "a`b".
            while end != -1 and line[end + run:end + run + 1] == "`":
                end = line.find("`" * run, end + run + 1)
            if end == -1:
                out.append(line[i:i + run])
                i += run
                continue
            out.append(" " * (end + run - i))
            i = end + run
            continue
        out.append(line[i])
        i += 1
    return "".join(out)


def text_lines(lines):
    """(number, line, text) of the lines outside fenced code blocks; text is
    the line with its code spans blanked."""
    fence = None
    for number, line in enumerate(lines, 1):
        match = FENCE.match(line)
        if fence is None:
            if match:
                fence = match.group(1)
                continue
            yield number, line, strip_code_spans(line)
        elif match and match.group(1)[0] == fence[0] and len(match.group(1)) >= len(fence) \
                and not line.strip().strip(fence[0]):
            fence = None


def heading_text(markdown):
    """The text a heading shows: its inline markup taken away."""
    text = re.sub(r"`+([^`]*)`+", r"\1", markdown)
    text = re.sub(r"!\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"<[^>]+>", "", text)
    text = re.sub(r"\\([!-/:-@\[-`{-~])", r"\1", text)
    # Emphasis; an underscore inside a word is a letter of it.
    text = re.sub(r"\*+", "", text)
    text = re.sub(r"(?<![^\W_])_+|_+(?![^\W_])", "", text)
    return html.unescape(text).strip()


def slug(text):
    """GitHub's anchor for a heading: lower case, letters, digits, '_', '-';
    each blank a '-'."""
    kept = []
    for char in text.lower():
        category = unicodedata.category(char)
        if char in "- " or category[0] in "LMN" or category == "Pc":
            kept.append("-" if char == " " else char)
    return "".join(kept)


def anchors(lines):
    """The anchors a Markdown file offers: its headings' (a repeated one gets
    -1, -2, ...) and the ids and names of its HTML."""
    found = set()
    paragraph = []
    for _, line, text in text_lines(lines):
        found.update(HTML_ANCHOR.findall(text))
        heading = None
        match = ATX_HEADING.match(line)
        if match:
            content = re.sub(r"(^|[ \t]+)#+[ \t]*$", "", match.group(2)).strip()
            heading = content
        elif SETEXT_UNDERLINE.match(line) and paragraph:
            heading = " ".join(part.strip() for part in paragraph)
        if heading is not None:
            paragraph = []
            base = slug(heading_text(heading))
            if not base:
                continue
            candidate, count = base, 0
            while candidate in found:
                count += 1
                candidate = f"{base}-{count}"
            found.add(candidate)
        elif line.strip():
            paragraph.append(line)
        else:
            paragraph = []
    return found


def links(lines):
    """(line number, destination) of every link and image in the file."""
    for number, _, text in text_lines(lines):
        for pattern in (INLINE_LINK, REFERENCE_DEFINITION, HTML_LINK):
            for destination in pattern.findall(text):
                yield number, destination.strip("<>")


def read_lines(path):
    with open(path, encoding="utf-8") as file:
        return file.read().splitlines()


def check_file(root, path, anchor_cache):
    """The problems of the links in PATH, as 'path:line: text'."""
    problems = []
    here = os.path.dirname(path)
    shown = os.path.relpath(path, root)
    for number, destination in links(read_lines(path)):
        if SCHEME.match(destination):
            continue
        target, _, anchor = destination.partition("#")
        target = urllib.parse.unquote(target)
        anchor = urllib.parse.unquote(anchor)
        target_path = os.path.normpath(os.path.join(here, target)) if target else path

        def problem(text):
            problems.append(f"{shown}:{number}: ({destination}) {text}")

        if os.path.relpath(target_path, root).startswith(os.pardir):
            problem("leads out of the repository")
            continue
        if not os.path.exists(target_path):
            problem("no such file")
            continue
        if not anchor:
            continue
        if not target_path.endswith(".md"):
            if os.path.isdir(target_path) or not LINE_ANCHOR.match(anchor):
                problem("an anchor into a file that is not Markdown")
            continue
        if target_path not in anchor_cache:
            anchor_cache[target_path] = anchors(read_lines(target_path))
        if anchor not in anchor_cache[target_path]:
            problem(f"no heading with the anchor #{anchor} in {os.path.relpath(target_path, root)}")
    return problems


def documents(root):
    docs = os.path.join(root, "docs")
    names = sorted(name for name in os.listdir(docs) if name.endswith(".md"))
    return [os.path.join(root, "README.md")] + [os.path.join(docs, name) for name in names]


def check(root):
    root = os.path.abspath(root)
    cache = {}
    problems = []
    for path in documents(root):
        problems += check_file(root, path, cache)
    return problems


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    problems = check(root)
    for line in problems:
        print(line)
    files = documents(os.path.abspath(root))
    count = sum(1 for path in files for _ in links(read_lines(path)))
    print(f"{len(problems)} broken of {count} links in {len(files)} files")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
