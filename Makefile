# The two everyday commands:
#   make run    installs what is missing, builds QV_Software alone and starts it (against the bundled
#               sample platform unless QV_API_BASE_URL or a stored address says otherwise)
#   make test   installs what is missing, builds, runs the whole test suite
# Options: BUILD_DIR=build BUILD_TYPE=RelWithDebInfo SANITIZE=ON (ASan + UBSan)

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
SANITIZE ?= OFF
JOBS ?= $(shell nproc)
# The sanitizer build reports leaks at exit; those kept for the life of the process inside
# third-party libraries are listed in tests/support/lsan.supp (ours are never suppressed).
export LSAN_OPTIONS ?= suppressions=$(CURDIR)/tests/support/lsan.supp:print_suppressions=0

.PHONY: run test setup configure build bench clean

setup:
	@bash scripts/setup-debian

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQV_SANITIZE=$(SANITIZE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@tests/support/harness ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The program alone (its plug-ins are linked into it; setup installs the sample platform's
# modules and media): not the tests and benchmarks.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target QV_Software
	@scripts/run-app $(BUILD_DIR)

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf $(BUILD_DIR)
