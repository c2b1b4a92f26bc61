# Thin wrappers over CMake. BUILD_DIR lets several checkouts or helpers build
# side by side; `make build` always leaves the executable at $(BUILD_DIR)/omb.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# A clone in another folder on this machine reuses the objects compiled here:
# ccache keys on paths relative to the checkout, and takes a header by its
# contents rather than its time stamps (a fresh clone's are all new). The
# build uses no precompiled headers: they were measured slower here (see
# ARCHITECTURE.md).
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_SLOPPINESS ?= time_macros,include_file_mtime,include_file_ctime

.PHONY: all bootstrap sources configure build test test-sanitize run bench fuzz clean

all: build

bootstrap:
	@scripts/bootstrap

# The pinned tree-sitter C sources (third_party/node_modules); fast when present.
sources:
	@scripts/tree-sitter-sources

$(BUILD_DIR)/build.ninja: | sources
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

configure: $(BUILD_DIR)/build.ninja

build: sources configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: bootstrap
	@$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The same tests built with AddressSanitizer, UndefinedBehaviorSanitizer (no
# recovery) and LeakSanitizer, in a build directory of their own.
SANITIZE_DIR ?= build-sanitize
test-sanitize: bootstrap
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMB_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# Each fuzz target under fuzz/ for SECONDS seconds (libFuzzer with clang),
# starting from its seed corpus; what a run finds is kept in
# $(FUZZ_DIR)/corpus/NAME and crashes in $(FUZZ_DIR)/findings/.
FUZZ_DIR ?= build-fuzz
SECONDS ?= 60
fuzz:
	@scripts/bootstrap --fuzz
	CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMB_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_all
	@scripts/fuzz $(FUZZ_DIR) $(SECONDS)

# Installing, configuring and building report on standard error, and say
# nothing when there is nothing to do: standard output is omb's alone.
run:
	@scripts/bootstrap >&2
	@$(MAKE) -s --no-print-directory configure >&2
	@scripts/build-target $(BUILD_DIR) $(JOBS) omb
	@$(BUILD_DIR)/omb $(ARGS)

# Every bench/NAME/run builds what it needs and prints its ratio lines.
bench: bootstrap
	@status=0; for run in bench/*/run; do BUILD_DIR=$(BUILD_DIR) $$run || status=1; done; exit $$status

clean:
	rm -rf $(BUILD_DIR)
