#!/usr/bin/env python3
"""Writes stubs that load a shared library on the first call into it.

Usage: lazy_library.py NAME LIBRARY_PATH OUT_DIR [OTHER_LIBRARY_PATH...]

Functions that one of the other libraries exports as well are left out, so
that they stay bound to that library (the C library's copies of a few of
the maths library's functions).

For every function the library exports, the generated assembly defines a
symbol of the same name that jumps through a table slot. A slot starts out
empty, and a stub whose slot is empty goes to a small thunk that asks the
generated C resolver to dlopen the library by its soname, look the function
up, and fill the slot; later calls jump straight to the library. Arguments
pass through untouched (registers and stack are restored before the jump), so
variadic functions work too. A library that cannot be loaded, or lacks a
function, ends the process with status 1 and a line saying so on standard
error, once the program's omb_prepare_hurried_end, when it has one (a weak
reference), has put the terminal back.

Linking these stubs instead of the library keeps it out of the program's
start-up: a command that never calls into it never loads it. Nothing here
needs relocating when the program loads: the slots start as zeros (.bss, no
page of them touched until a call), and the resolver finds a function's name
by its offset in one string rather than through a table of pointers. With
some ten thousand functions across the libraries, pointers would have been
twenty thousand addresses for the loader to fix at every start.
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
    for other in sys.argv[4:]:
        kept = set(exported_functions(other))
        funcs = [f for f in funcs if f not in kept]
    so = soname(lib)
    os.makedirs(out_dir, exist_ok=True)
    table = f"omb_lazy_{name}_table"
    common = f"omb_lazy_{name}_common"
    resolve = f"omb_lazy_{name}_resolve"

    asm = [
        f"# Generated from {so}; do not edit.",
        "\t.section .note.GNU-stack,\"\",@progbits",
        "\t.bss",
        "\t.p2align 3",
        f"\t.globl {table}",
        "\t.hidden " + table,
        f"{table}:",
        f"\t.zero {8 * max(len(funcs), 1)}",
        "\t.text",
    ]
    # %r11 carries no argument and need not survive a call (the PLT's own
    # scratch register).
    for i, f in enumerate(funcs):
        asm += [
            f"\t.globl {f}",
            f"\t.type {f}, @function",
            f"{f}:",
            f"\tmovq {table}+{8 * i}(%rip), %r11",
            "\ttestq %r11, %r11",
            f"\tjz omb_lazy_{name}_thunk_{i}",
            "\tjmp *%r11",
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
        "/* The program's preparation for ending at once, when it has one: it puts",
        "   back a terminal whose modes it changed, so that the line below lands on",
        "   a clean line of a terminal in its ordinary modes. A weak reference: a",
        "   program without it ends without. */",
        "extern void omb_prepare_hurried_end(void) __attribute__((weak));",
        "/* Ends the process for want of the library; what was printed stays. */",
        "__attribute__((noreturn)) static void end_without(const char* what, const char* detail) {",
        "  fflush(stdout);",
        "  if (omb_prepare_hurried_end != NULL) omb_prepare_hurried_end();",
        '  fprintf(stderr, "omb: %s%s\\n", what, detail);',
        "  _exit(1);",
        "}",
        "/* The names one after another, each ended by its NUL. */",
        "static const char names[] =",
    ]
    c += [f'  "{f}\\0"' for f in funcs]
    c += [
        "  \"\";",
        "static const unsigned int name_at[] = {",
    ]
    at = 0
    for f in funcs:
        c.append(f"  {at},")
        at += len(f) + 1
    c += [
        "};",
        f"void* {resolve}(unsigned long index) {{",
        "  static void* handle;",
        "  void* h = __atomic_load_n(&handle, __ATOMIC_ACQUIRE);",
        "  if (h == NULL) {",
        f'    h = dlopen("{so}", RTLD_LAZY | RTLD_LOCAL);',
        f'    if (h == NULL) end_without("cannot load {so}: ", dlerror());',
        "    __atomic_store_n(&handle, h, __ATOMIC_RELEASE);",
        "  }",
        "  const char* name = names + name_at[index];",
        "  void* fn = dlsym(h, name);",
        f'  if (fn == NULL) end_without("{so} lacks ", name);',
        f"  __atomic_store_n(&{table}[index], fn, __ATOMIC_RELEASE);",
        "  return fn;",
        "}",
    ]
    with open(os.path.join(out_dir, f"lazy_{name}_resolve.c"), "w") as fh:
        fh.write("\n".join(c) + "\n")


if __name__ == "__main__":
    main()
