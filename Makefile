# korvel: set-up, build, tests and benchmarks. Every target installs what it
# needs first (scripts/setup.sh is quick when all is present).

BUILD_DIR ?= build
# The job count follows the memory available as well as the cores: a file
# takes about 0.5 GB to compile on average and the heaviest about 1.5 GB, so
# a job is given 1.3 GB of what /proc/meminfo says is available.
# jobs_for(KB a job) prints how many jobs of that size fit.
jobs_for = $(shell awk -v cores=$$(nproc) -v per=$(1) '/^MemAvailable:/ { j = int($$2 / per); if (j < 1) j = 1; if (j > cores) j = cores; print j }' /proc/meminfo)
JOBS ?= $(call jobs_for,1363149)
# Instrumented compiles take about a third more.
SANITIZED_JOBS ?= $(call jobs_for,2411724)
export KORVEL_THIRD_PARTY ?= $(CURDIR)/$(BUILD_DIR)/third_party

.PHONY: setup configure build run test bench fuzz clean

# How long each phase took; `make test` prints it at its end.
PHASE_LOG = $(BUILD_DIR)/phase-times.txt
phase = bash scripts/phase.sh $(PHASE_LOG)

setup:
	@$(phase) --reset
	$(phase) setup bash scripts/setup.sh

configure: setup
	$(phase) configure cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	$(phase) build cmake --build $(BUILD_DIR) -j $(JOBS)

# Starts the program; ARGS are passed on (e.g. ARGS="--data-dir /tmp/k").
run: build
	$(BUILD_DIR)/src/main/korvel $(ARGS)

# Tests run inside a private D-Bus session with an unlocked keyring, so the
# credential store talks to a real Secret Service.
test: build
	@$(phase) test bash scripts/run_tests.sh $(BUILD_DIR); status=$$?; $(phase) --report; exit $$status

bench: build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	bash scripts/run_benchmarks.sh $(BUILD_DIR)

# Runs each fuzz target for a bounded time (FUZZ_SECONDS, 60 by default): the
# telnet layer's, then every script api function called with hostile values
# in a real session (KORVEL_FUZZ_SEED replays a run; its seed is printed).
FUZZ_SECONDS ?= 60
fuzz: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target fuzz_telnet_layer
	$(BUILD_DIR)/fuzz/fuzz_telnet_layer -max_total_time=$(FUZZ_SECONDS) fuzz/corpus/telnet_layer
	cmake --build $(BUILD_DIR) -j $(JOBS) --target core_tests
	KORVEL_FUZZ_SECONDS=$(FUZZ_SECONDS) KORVEL_FUZZ_SEED=$${KORVEL_FUZZ_SEED:-$$(date +%s)} \
	  $(BUILD_DIR)/tests/core_tests --gtest_filter='ScriptApiHostileTest.*'

# The suite under sanitizers, each in its own build folder, with the
# suppressions in sanitizers/ (each with its reason). Warnings are not errors
# there: the plain build checks them, and the sanitizers' instrumentation
# makes g++ warn on code it cannot see through. Benchmarks are left out,
# and a test has three times as long to run.
# ASAN_TARGETS / TSAN_TARGETS narrow the build to some test programs, and
# ASAN_TESTS / TSAN_TESTS the run to the ctest names matching a regex.
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
ASAN_TARGETS ?=
TSAN_TARGETS ?=
ASAN_TESTS ?=
TSAN_TESTS ?=
# vptr is off: libnode is built without RTTI, so code that uses V8's classes
# has no type information to check and does not link with the check on.
ASAN_FLAGS = -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined -fno-omit-frame-pointer
TSAN_FLAGS = -fsanitize=thread -fno-omit-frame-pointer
SANITIZED_CMAKE = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_WERROR=OFF -DKORVEL_BENCH=OFF -DKORVEL_TEST_TIMEOUT=360

asan: setup
	cmake -S . -B $(ASAN_DIR) $(SANITIZED_CMAKE) "-DCMAKE_CXX_FLAGS=$(ASAN_FLAGS)"
	cmake --build $(ASAN_DIR) -j $(SANITIZED_JOBS) $(if $(ASAN_TARGETS),--target $(ASAN_TARGETS))
	bash scripts/run_sanitized_tests.sh $(ASAN_DIR) asan "$(ASAN_TESTS)"

tsan: setup
	cmake -S . -B $(TSAN_DIR) $(SANITIZED_CMAKE) "-DCMAKE_CXX_FLAGS=$(TSAN_FLAGS)"
	cmake --build $(TSAN_DIR) -j $(SANITIZED_JOBS) $(if $(TSAN_TARGETS),--target $(TSAN_TARGETS))
	bash scripts/run_sanitized_tests.sh $(TSAN_DIR) tsan "$(TSAN_TESTS)"

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR)
