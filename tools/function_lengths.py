#!/usr/bin/env python3
"""Lists the longest function bodies of the program code, measured by brace matching.

A function is a '{' whose preceding text (after the last ';', '{' or '}') ends with a ')' and
optional qualifiers (const, noexcept, override, a trailing return type, an initialiser list).
Lambdas inside a function count towards it. Comments and string literals are skipped.
Usage: tools/function_lengths.py [--top N] [ROOT]
"""
import argparse
import os
import re
import sys

SKIP_DIRS = {"tests", "bench", ".git", "docs", "packaging"}
CONTROL = re.compile(r"\b(if|for|while|switch|catch|return|sizeof|decltype)\s*\($")


def strip(text):
    """Blanks comments, string and character literals, keeping line breaks and offsets."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i)
            j = n if j < 0 else j + len(end)
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and (text[i - 1].isalnum()):
                out.append(" ")  # digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(" " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def functions(path):
    text = strip(open(path, encoding="utf-8", errors="replace").read())
    results = []
    depth_stack = []  # (is_function_start, start_line, name)
    in_function = 0
    last_stmt = 0
    for i, c in enumerate(text):
        if c == "{":
            head = text[last_stmt:i].strip()
            name = None
            if in_function == 0:
                h = re.sub(r"\s+", " ", head)
                # drop a constructor initialiser list and trailing qualifiers
                h2 = re.sub(r"\)\s*:\s*[^()]*(\([^()]*\)[^()]*)*$", ")", h)
                h2 = re.sub(r"\)\s*(const|noexcept|override|final|mutable|->\s*[\w:<>,\s*&]+|\s)*$", ")", h2)
                if h2.endswith(")") and not CONTROL.search(h2.split("(")[0] + "(") \
                        and not re.search(r"=\s*\[", h2) and not re.match(r"^(namespace|class|struct|enum)", h2):
                    m = re.search(r"([~\w:]+(?:operator\S*)?)\s*\(", h2)
                    name = m.group(1) if m else "?"
            start_line = text.count("\n", 0, i) + 1
            depth_stack.append((name, start_line))
            if name is not None:
                in_function += 1
            elif in_function:
                in_function += 1
            last_stmt = i + 1
        elif c == "}":
            if depth_stack:
                name, start_line = depth_stack.pop()
                if in_function:
                    in_function -= 1
                if name is not None and in_function == 0:
                    end_line = text.count("\n", 0, i) + 1
                    results.append((end_line - start_line + 1, name, start_line))
            last_stmt = i + 1
        elif c == ";":
            last_stmt = i + 1
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--top", type=int, default=10)
    ap.add_argument("root", nargs="?", default=".")
    args = ap.parse_args()
    rows = []
    for dirpath, dirnames, filenames in os.walk(args.root):
        rel = os.path.relpath(dirpath, args.root)
        top = rel.split(os.sep)[0]
        if rel != "." and (top in SKIP_DIRS or top.startswith("build") or top.startswith(".")):
            dirnames[:] = []
            continue
        for fn in filenames:
            if fn.endswith((".cpp", ".h", ".hpp", ".cc")):
                p = os.path.join(dirpath, fn)
                for length, name, line in functions(p):
                    rows.append((length, os.path.relpath(p, args.root), line, name))
    rows.sort(key=lambda r: (-r[0], r[1], r[2]))
    for length, path, line, name in rows[: args.top]:
        print(f"{length:5d}  {path}:{line}  {name}")
    print(f"functions measured: {len(rows)}", file=sys.stderr)


if __name__ == "__main__":
    main()
