#!/usr/bin/env python3
"""Writes stubs that load a shared library on the first call into it.

Usage: lazy_library.py NAME LIBRARY_PATH OUT_DIR

For every function the library exports, the generated assembly defines a
symbol of the same name that jumps through a table slot. Each slot starts out
pointing at a small thunk that asks the generated C resolver to dlopen the
library by its soname, look the function up, and patch the slot; later calls
jump straight to the library. Arguments pass through untouched (registers and
stack are restored before the jump), so variadic functions work too.

Linking these stubs instead of the library keeps it out of the program's
start-up: a command that never calls into it never loads it.
"""
import os
import re
import subprocess
import sys


def exported_functions(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True,
                         capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in ("T", "W", "i"):
            name = parts[2].split("@")[0]
            # C names, and C++ functions by their mangled names.
            if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name) and (not name.startswith("_") or name.startswith("_Z")):
                names.append(name)
    return sorted(set(names))


def soname(path):
    out = subprocess.run(["objdump", "-p", path], check=True,
                         capture_output=True, text=True).stdout
    m = re.search(r"SONAME\s+(\S+)", out)
    return m.group(1) if m else os.path.basename(path)


def main():
    name, lib, out_dir = sys.argv[1:4]
    funcs = exported_functions(lib)
    so = soname(lib)
    os.makedirs(out_dir, exist_ok=True)
    table = f"omb_lazy_{name}_table"
    common = f"omb_lazy_{name}_common"
    resolve = f"omb_lazy_{name}_resolve"

    asm = [
        f"# Generated from {so}; do not edit.",
        "\t.section .note.GNU-stack,\"\",@progbits",
        "\t.data",
        "\t.p2align 3",
        f"\t.globl {table}",
        "\t.hidden " + table,
        f"{table}:",
    ]
    for i in range(len(funcs)):
        asm.append(f"\t.quad omb_lazy_{name}_thunk_{i}")
    asm += ["\t.text"]
    for i, f in enumerate(funcs):
        asm += [
            f"\t.globl {f}",
            f"\t.type {f}, @function",
            f"{f}:",
            f"\tjmp *{table}+{8 * i}(%rip)",
            f"omb_lazy_{name}_thunk_{i}:",
            f"\tpushq ${i}",
            f"\tjmp {common}",
        ]
    # On entry: [rsp] = index, [rsp+8] = the caller's return address.
    asm += [
        f"{common}:",
        "\tpushq %rdi", "\tpushq %rsi", "\tpushq %rdx", "\tpushq %rcx",
        "\tpushq %r8", "\tpushq %r9", "\tpushq %rax",
        "\tsubq $136, %rsp",
    ]
    for r in range(8):
        asm.append(f"\tmovdqu %xmm{r}, {16 * r}(%rsp)")
    asm += [
        "\tmovq 192(%rsp), %rdi",
        f"\tcall {resolve}",
        "\tmovq %rax, %r11",
    ]
    for r in range(8):
        asm.append(f"\tmovdqu {16 * r}(%rsp), %xmm{r}")
    asm += [
        "\taddq $136, %rsp",
        "\tpopq %rax", "\tpopq %r9", "\tpopq %r8", "\tpopq %rcx",
        "\tpopq %rdx", "\tpopq %rsi", "\tpopq %rdi",
        "\taddq $8, %rsp",
        "\tjmp *%r11",
    ]
    with open(os.path.join(out_dir, f"lazy_{name}_stubs.S"), "w") as fh:
        fh.write("\n".join(asm) + "\n")

    c = [
        f"/* Generated from {so}; do not edit. */",
        "#include <dlfcn.h>",
        "#include <stdio.h>",
        "#include <stdlib.h>",
        "#include <unistd.h>",
        f"extern void* {table}[];",
        f"static const char* const names[] = {{",
    ]
    c += [f'  "{f}",' for f in funcs]
    c += [
        "};",
        f"void* {resolve}(unsigned long index) {{",
        "  static void* handle;",
        "  void* h = __atomic_load_n(&handle, __ATOMIC_ACQUIRE);",
        "  if (h == NULL) {",
        f'    h = dlopen("{so}", RTLD_LAZY | RTLD_LOCAL);',
        "    if (h == NULL) {",
        f'      fprintf(stderr, "omb: cannot load {so}: %s\\n", dlerror());',
        "      fflush(stdout);",
        "      _exit(1);",
        "    }",
        "    __atomic_store_n(&handle, h, __ATOMIC_RELEASE);",
        "  }",
        "  void* fn = dlsym(h, names[index]);",
        "  if (fn == NULL) {",
        f'    fprintf(stderr, "omb: {so} lacks %s\\n", names[index]);',
        "    fflush(stdout);",
        "    _exit(1);",
        "  }",
        f"  __atomic_store_n(&{table}[index], fn, __ATOMIC_RELEASE);",
        "  return fn;",
        "}",
    ]
    with open(os.path.join(out_dir, f"lazy_{name}_resolve.c"), "w") as fh:
        fh.write("\n".join(c) + "\n")


if __name__ == "__main__":
    main()
