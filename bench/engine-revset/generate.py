#!/usr/bin/env python3
"""Writes a git fast-import stream of COUNT commits with merges to stdout.

main grows with a two-commit side line merged back every 25 commits; old
splits from main after a tenth of the history and takes every fifth commit
from then on, never merging; half marks main at the middle. About one
description in a hundred holds "fix".
"""
import sys

count = int(sys.argv[1])
out = sys.stdout.buffer
mark = 0
tips = {}


def commit(ref, parents, n):
    global mark
    mark += 1
    text = f"fix crash {n}\n" if n % 100 == 7 else f"change {n}\n"
    data = text.encode()
    lines = [f"commit refs/heads/{ref}", f"mark :{mark}",
             f"committer Bench <bench@example.com> {1700000000 + n} +0000",
             f"data {len(data)}"]
    out.write(("\n".join(lines) + "\n").encode() + data)
    if parents:
        out.write(f"from :{parents[0]}\n".encode())
        for p in parents[1:]:
            out.write(f"merge :{p}\n".encode())
    out.write(b"\n")
    tips[ref] = mark
    return mark


n = 0
commit("main", [], n)
n += 1
while n < count:
    if n >= count // 10 and "old" not in tips:
        commit("old", [tips["main"]], n)
        n += 1
    elif "old" in tips and n % 5 == 0:
        commit("old", [tips["old"]], n)
        n += 1
    elif n % 25 == 0 and n + 3 <= count:
        base = tips["main"]
        side = commit("side", [base], n)
        side = commit("side", [side], n + 1)
        main = commit("main", [base], n + 2)
        commit("main", [main, side], n + 3)
        n += 4
    else:
        commit("main", [tips["main"]], n)
        n += 1
    if n >= count // 2 and "half" not in tips:
        out.write(f"reset refs/heads/half\nfrom :{tips['main']}\n\n".encode())
        tips["half"] = tips["main"]
