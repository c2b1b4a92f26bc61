# Sourced by every bench/NAME/run. A benchmark runs from the project's root
# with no argument: it builds what it needs and prints one line per figure,
#   NAME ratio: X (target <= Y)
# on standard output; the measured times behind a figure go to standard error.
set -euo pipefail
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_build_dir=${BUILD_DIR:-build}
case $bench_build_dir in /*) ;; *) bench_build_dir="$bench_root/$bench_build_dir" ;; esac
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$bench_root}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}

# bench_build TARGET...: installs what is missing, configures the build with
# the benchmarks on and builds TARGET... quietly (the build's output only on
# failure).
bench_build() {
  "$bench_root/scripts/bootstrap" >&2
  local log
  log=$(mktemp)
  if ! { cmake -S "$bench_root" -B "$bench_build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release} \
           -DOMB_BENCH=ON && cmake --build "$bench_build_dir" -j "$(nproc)" --target "$@"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

# ratio_line NAME VALUE TARGET: the one line of a figure, VALUE to 2 places.
ratio_line() {
  printf '%s ratio: %.2f (target <= %s)\n' "$1" "$2" "$3"
}

# ratio_of_medians NAME TARGET HYPERFINE-JSON [WHAT BASE OURS DIGITS]: the
# figure of the second command's median over the first's in a hyperfine
# export, and on standard error the two medians as
#   WHAT: BASE 12.3 ms, OURS 15.0 ms
# with DIGITS after the point; without the four, NAME, git, omb and 1.
ratio_of_medians() {
  python3 - "$@" <<'PY'
import json, sys
name, target, path, *labels = sys.argv[1:]
what, base_name, ours_name, digits = labels or [name, "git", "omb", "1"]
r = json.load(open(path))["results"]
base, ours = r[0]["median"], r[1]["median"]
d = int(digits)
print(f"{what}: {base_name} {base*1e3:.{d}f} ms, {ours_name} {ours*1e3:.{d}f} ms", file=sys.stderr)
print(f"{name} ratio: {ours/base:.2f} (target <= {target})")
PY
}

# peak_kib COMMAND...: the peak resident size of one run, in KiB.
peak_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
