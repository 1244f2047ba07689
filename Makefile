# korvel: set-up, build, tests and benchmarks. Every target installs what it
# needs first (scripts/setup.sh is quick when all is present).

BUILD_DIR ?= build
# One compile of a runtime file can take over a gigabyte, so the job count
# follows the memory available (about 1.5 GB a job) as well as the cores.
JOBS ?= $(shell awk -v cores=$$(nproc) '/^MemAvailable:/ { j = int($$2 / 1572864); if (j < 1) j = 1; if (j > cores) j = cores; print j }' /proc/meminfo)
export KORVEL_THIRD_PARTY ?= $(CURDIR)/$(BUILD_DIR)/third_party

.PHONY: setup configure build run test bench fuzz clean

setup:
	bash scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Starts the program; ARGS are passed on (e.g. ARGS="--data-dir /tmp/k").
run: build
	$(BUILD_DIR)/src/main/korvel $(ARGS)

# Tests run inside a private D-Bus session with an unlocked keyring, so the
# credential store talks to a real Secret Service.
test: build
	bash scripts/run_tests.sh $(BUILD_DIR)

bench: build
	bash scripts/run_benchmarks.sh $(BUILD_DIR)

# Runs each fuzz target for a bounded time (FUZZ_SECONDS, 60 by default).
FUZZ_SECONDS ?= 60
fuzz: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target fuzz_telnet_layer
	$(BUILD_DIR)/fuzz/fuzz_telnet_layer -max_total_time=$(FUZZ_SECONDS) fuzz/corpus/telnet_layer

clean:
	rm -rf $(BUILD_DIR)
