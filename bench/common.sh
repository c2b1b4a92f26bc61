# Sourced by every bench/NAME/run. A benchmark runs from the project's root
# with no argument: it builds what it needs and prints one line per figure,
#   NAME ratio: X (target <= Y)     or, for one of several,
#   NAME-FIGURE ratio: X (target <= Y)
# on standard output, NAME being the benchmark's folder, so that no two
# benchmarks print the same figure name; the measured times behind a figure,
# and anything else, go to standard error.
set -euo pipefail
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_build_dir=${BUILD_DIR:-build}
case $bench_build_dir in /*) ;; *) bench_build_dir="$bench_root/$bench_build_dir" ;; esac
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$bench_root}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-time_macros,include_file_mtime,include_file_ctime}
# The caller's home, where the compilers' cache lives whatever HOME a
# benchmark points elsewhere.
bench_user_home=${HOME:-}

# bench_seal_git: the one place where a benchmark's git runs, and the
# programs it measures, are kept apart from the machine: every GIT_* variable
# and EMAIL the caller exported is removed (the repository, work tree, index
# and object directories, configuration overrides, identities and dates),
# HOME and XDG_CONFIG_HOME point at an empty home in the build directory
# (made afresh), the system configuration is off, and every author and
# committer is "bench <bench@example.com>". bench_build ends with it, after
# the compilers have run with the caller's own HOME (ccache keeps its cache
# there); a benchmark may still point HOME elsewhere for omb's own files.
bench_seal_git() {
  local name
  for name in $(compgen -e); do
    case $name in GIT_* | EMAIL) unset "$name" ;; esac
  done
  local home="$bench_build_dir/bench-home"
  rm -rf "$home"
  mkdir -p "$home/.config"
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0
  export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.com
  export GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.com
}

# bench_build TARGET...: installs what is missing, configures the build with
# the benchmarks on and builds TARGET... quietly (the build's output only on
# failure), then seals git's environment (bench_seal_git).
bench_build() {
  HOME=$bench_user_home "$bench_root/scripts/bootstrap" >&2
  local log
  log=$(mktemp)
  if ! { HOME=$bench_user_home cmake -S "$bench_root" -B "$bench_build_dir" -G Ninja \
           -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release} -DOMB_BENCH=ON &&
         HOME=$bench_user_home cmake --build "$bench_build_dir" -j "$(nproc)" --target "$@"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
  bench_seal_git
}

# bench_workdir: makes the benchmark's scratch folder and sets $work to it.
# At exit, however the benchmark ends, the processes named to
# bench_stop_at_exit are stopped and the folder is removed.
bench_workdir() {
  work=$(mktemp -d)
  bench_exit_pids=()
  trap bench_cleanup EXIT
}

# bench_stop_at_exit PID...: stops PID... when the benchmark exits (a local
# server started in the background, say).
bench_stop_at_exit() {
  bench_exit_pids+=("$@")
}

bench_cleanup() {
  local pid
  for pid in "${bench_exit_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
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
# HYPERFINE-JSON may be a folder of exports, one per round of the same two
# commands: the medians are then of all rounds' times together.
ratio_of_medians() {
  python3 - "$@" <<'PY'
import glob, json, os, statistics, sys
name, target, path, *labels = sys.argv[1:]
what, base_name, ours_name, digits = labels or [name, "git", "omb", "1"]
paths = sorted(glob.glob(os.path.join(path, "*.json"))) if os.path.isdir(path) else [path]
times = [[], []]
for export in paths:
    for t, result in zip(times, json.load(open(export))["results"]):
        t.extend(result["times"])
base, ours = statistics.median(times[0]), statistics.median(times[1])
d = int(digits)
print(f"{what}: {base_name} {base*1e3:.{d}f} ms, {ours_name} {ours*1e3:.{d}f} ms", file=sys.stderr)
print(f"{name} ratio: {ours/base:.2f} (target <= {target})")
PY
}

# paired_rounds FOLDER FIRST LAST BASE-COMMAND OURS-COMMAND: hyperfine exports
# FOLDER/ROUND.json of rounds FIRST to LAST, one run of each command a round,
# the base first in odd rounds and ours first in even ones, so that neither
# always runs right after the other. Both runs of a round are held to one
# processor, each two rounds on the next of those the benchmark may use: on
# a virtual machine some processors run a third slower than others, and two
# runs left to land where they may set one against the other.
paired_rounds() {
  local folder=$1 first=$2 last=$3 base=$4 ours=$5 round cpu
  local -a cpus
  read -r -a cpus < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')
  mkdir -p "$folder"
  for round in $(seq "$first" "$last"); do
    cpu=${cpus[$(( round / 2 % ${#cpus[@]} ))]}
    if (( round % 2 )); then
      taskset -c "$cpu" hyperfine -N --runs 1 --export-json "$folder/$round.json" "$base" "$ours" >/dev/null
    else
      taskset -c "$cpu" hyperfine -N --runs 1 --export-json "$folder/$round.json" "$ours" "$base" >/dev/null
    fi
  done
}

# ratio_of_paired_rounds NAME TARGET FOLDER BASE-COMMAND WHAT BASE OURS DIGITS:
# the figure of the median over the rounds of paired_rounds of each round's
# ratio, ours over the base, and on standard error the two commands' medians
# as ratio_of_medians gives them. A round's two runs share the machine's
# state of the moment (a processor, a burst of other work), which each ratio
# cancels where a ratio of medians over all rounds keeps it.
ratio_of_paired_rounds() {
  python3 - "$@" <<'PY'
import glob, json, os, statistics, sys
name, target, path, base_command, what, base_name, ours_name, digits = sys.argv[1:]
base_times, ours_times, ratios = [], [], []
for export in sorted(glob.glob(os.path.join(path, "*.json"))):
    results = json.load(open(export))["results"]
    base = next(r["times"][0] for r in results if r["command"] == base_command)
    ours = next(r["times"][0] for r in results if r["command"] != base_command)
    base_times.append(base)
    ours_times.append(ours)
    ratios.append(ours / base)
d = int(digits)
print(f"{what}: {base_name} {statistics.median(base_times)*1e3:.{d}f} ms, "
      f"{ours_name} {statistics.median(ours_times)*1e3:.{d}f} ms, "
      f"median of {len(ratios)} round ratios {statistics.median(ratios):.3f}", file=sys.stderr)
print(f"{name} ratio: {statistics.median(ratios):.2f} (target <= {target})")
PY
}

# peak_kib COMMAND...: the peak resident size of one run, in KiB.
peak_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}

# peak_ratio NAME TARGET BASE-KIB OURS-KIB [WHAT BASE OURS]: the figure of
# the second peak resident size (from peak_kib) over the first, and on
# standard error the two peaks as
#   WHAT: BASE 14.2 MiB, OURS 18.0 MiB
# without the three, NAME, git and omb.
peak_ratio() {
  awk -v name="$1" -v target="$2" -v base="$3" -v ours="$4" -v what="${5:-$1}" \
      -v base_name="${6:-git}" -v ours_name="${7:-omb}" \
    'BEGIN { printf "%s: %s %.1f MiB, %s %.1f MiB\n", what, base_name, base/1024, ours_name, ours/1024 > "/dev/stderr"
             printf "%s ratio: %.2f (target <= %s)\n", name, ours/base, target }'
}
