"""Inputs of the revision-set expression benchmark.

  generate.py DIR  DIR/bookmarks (500 names, one per line), DIR/corpus (32 MB
                   of revision sets over those names, every line resolvable)
                   and DIR/large (8 lines, each a union of 50,000 terms)
"""
import os
import random
import sys

rng = random.Random(28)
NAMES = [f"{rng.choice(['main', 'feature', 'topic', 'release', 'fix'])}-{i}" for i in range(500)]
FUNCS = ["ancestors", "descendants", "heads", "roots", "parents", "children", "present", "connected", "latest"]
INFIX = [" | ", " & ", " ~ "]
# One line in ten holds one of these.
PATTERNS = ['author(glob:"a*")', 'description(substring:"fix")', 'committer(regex:"^b")',
            'files("src/lib")', 'diff_lines(exact:"x", glob:"*.c")', 'bookmarks(glob:"feature-*")']


def leaf():
    r = rng.random()
    if r < 0.75:
        return rng.choice(NAMES)
    if r < 0.85:
        return "@"
    if r < 0.95:
        return "root()"
    return '"' + rng.choice(NAMES) + '"'


def expr(depth):
    if depth <= 0:
        return leaf()
    r = rng.random()
    if r < 0.35:
        return expr(depth - 1) + rng.choice(INFIX) + expr(depth - 1)
    if r < 0.55:
        return rng.choice(FUNCS) + "(" + expr(depth - 1) + ")"
    if r < 0.7:
        return leaf() + rng.choice(["::", ".."]) + leaf()
    if r < 0.8:
        return "(" + expr(depth - 1) + ")" + rng.choice(["-", "+", "::", ".."])
    if r < 0.85:
        return "::" + leaf()
    return leaf()


def line():
    s = expr(rng.randint(1, 4))
    if rng.random() < 0.1:
        s = "(" + s + ") & " + rng.choice(PATTERNS)
    return s


def main():
    out = sys.argv[1]
    with open(os.path.join(out, "bookmarks"), "w") as f:
        f.write("".join(n + "\n" for n in NAMES))
    total = 0
    with open(os.path.join(out, "corpus"), "w") as f:
        while total < 32 * 1024 * 1024:
            text = line() + "\n"
            f.write(text)
            total += len(text)
    with open(os.path.join(out, "large"), "w") as f:
        for _ in range(8):
            f.write(" | ".join(rng.choice(NAMES) for _ in range(50000)) + "\n")


main()
