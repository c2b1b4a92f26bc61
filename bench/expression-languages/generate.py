"""Inputs of the expression-language benchmark.

  generate.py parse   OUT  32 MB of revision sets, one per line, all valid
  generate.py nesting OUT  revision sets nested 20 to 40 levels deep
  generate.py match   DIR  DIR/union (a file set of 1,000 patterns),
                           DIR/regexes (the same selection as grep -E
                           patterns) and DIR/paths (1,000,000 paths)
"""
import random
import sys

rng = random.Random(27)
NAMES = ["main", "trunk", "feature-x", "release/1.2", "v1.0.3", "abc123", "x", "topic_7", "a.b"]
FUNCS = ["ancestors", "descendants", "heads", "roots", "parents", "children", "author",
         "description", "files", "latest", "present", "visible_heads", "all", "none"]
INFIX = [" | ", " & ", " ~ ", "::", ".."]


def leaf():
    r = rng.random()
    if r < 0.5:
        return rng.choice(NAMES)
    if r < 0.6:
        return '"' + rng.choice(NAMES) + ' \\t"'
    if r < 0.7:
        return "'" + rng.choice(NAMES) + "'"
    if r < 0.8:
        return rng.choice(NAMES) + "@origin"
    if r < 0.9:
        return "@"
    return "author:" + rng.choice(NAMES)


def expr(depth):
    if depth <= 0:
        s = leaf()
    else:
        r = rng.random()
        if r < 0.3:
            s = expr(depth - 1) + rng.choice(INFIX[:3]) + expr(depth - 1)
        elif r < 0.5:
            s = rng.choice(FUNCS) + "(" + expr(depth - 1) + (", 3" if rng.random() < 0.3 else "") + ")"
        elif r < 0.6:
            s = "(" + expr(depth - 1) + ")"
        elif r < 0.7:
            s = "~" + expr(depth - 1)
        elif r < 0.8:
            s = leaf() + rng.choice(["::", ".."]) + leaf()
        else:
            s = leaf()
    if rng.random() < 0.15:
        s = "(" + s + ")" + rng.choice(["-", "+", "--", "::", ".."])
    return s


def write_lines(path, size, make):
    total = 0
    with open(path, "w") as out:
        while total < size:
            line = make() + "\n"
            out.write(line)
            total += len(line)


def nested_line():
    depth = rng.randint(20, 40)
    s = leaf()
    for _ in range(depth):
        r = rng.random()
        if r < 0.4:
            s = "(" + s + ")"
        elif r < 0.7:
            s = rng.choice(FUNCS) + "(" + s + ")"
        elif r < 0.85:
            s = "(" + s + " | " + leaf() + ")"
        else:
            s = "(" + s + ")-"
    return s


def match_inputs(out_dir):
    paths = []
    for i in range(1_000_000):
        d = i % 1000
        paths.append(f"dir{d:03d}/sub{(i // 1000) % 10}/file{i // 10000:03d}.{['rs', 'md', 'txt', 'c'][i % 4]}")
    with open(f"{out_dir}/paths", "w") as out:
        out.write("\n".join(paths) + "\n")
    union, regexes = [], []
    for k in range(1000):
        d = rng.randrange(1000)
        kind = k % 3
        if kind == 0:
            p = rng.choice(paths)
            union.append(f"file:'{p}'")
            regexes.append("^" + p.replace(".", "\\.") + "$")
        elif kind == 1:
            sub = rng.randrange(10)
            union.append(f"dir{d:03d}/sub{sub}")
            regexes.append(f"^dir{d:03d}/sub{sub}(/|$)")
        else:
            ext = rng.choice(["rs", "md"])
            union.append(f"glob:'dir{d:03d}/*/file0[0-4]?.{ext}'")
            regexes.append(f"^dir{d:03d}/[^/]*/file0[0-4][^/]\\.{ext}$")
    with open(f"{out_dir}/union", "w") as out:
        out.write(" | ".join(union))
    with open(f"{out_dir}/regexes", "w") as out:
        out.write("\n".join(regexes) + "\n")


if __name__ == "__main__":
    what, out = sys.argv[1], sys.argv[2]
    if what == "parse":
        write_lines(out, 32 << 20, lambda: expr(rng.randint(1, 4)))
    elif what == "nesting":
        write_lines(out, 8 << 20, nested_line)
    else:
        match_inputs(out)
