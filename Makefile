# Thin wrappers over CMake. BUILD_DIR lets several checkouts or helpers build
# side by side; `make build` always leaves the executable at $(BUILD_DIR)/omb.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# A clone in another folder on this machine reuses the objects compiled here:
# ccache keys on paths relative to the checkout, and precompiled headers are
# accepted by their contents rather than their time stamps.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_SLOPPINESS ?= pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: all bootstrap configure build test run bench clean

all: build

bootstrap:
	@scripts/bootstrap

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

configure: $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: bootstrap
	@$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

run: bootstrap
	@$(MAKE) --no-print-directory configure >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target omb >/dev/null
	@$(BUILD_DIR)/omb $(ARGS)

bench: bootstrap
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DOMB_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cmake --build $(BUILD_DIR) --target bench

clean:
	rm -rf $(BUILD_DIR)
