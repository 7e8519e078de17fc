# Tessaloom: `make run` starts the simulated box and the panel, `make test`
# runs every test. Both first install the Debian packages that are missing.

PACKAGES := cmake ninja-build g++ pkg-config \
            qt6-base-dev qt6-base-dev-tools libgl-dev libglib2.0-dev \
            libgtest-dev libgmock-dev googletest libbenchmark-dev \
            clang libclang-rt-14-dev \
            xvfb xauth xdotool x11-utils libx11-dev fonts-liberation2 fonts-dejavu-core \
            picocom strace

BUILD := build/default

.PHONY: all deps build test run bench clean asan fuzz fuzz-smoke fuzz-build

# The tests are independent processes (each makes its own temporary
# directories and pseudo-terminals), so CTest runs them side by side.
JOBS := $(shell nproc 2>/dev/null || echo 2)
# Seconds per fuzzer: `make fuzz FUZZ_SECONDS=3600`; `make test` runs each
# for FUZZ_SMOKE_SECONDS.
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 20

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -eq 0 ]; then \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages; run: sudo apt-get install -y" $$missing; exit 1; \
	  fi; \
	fi

build: deps
	cmake --preset default
	cmake --build --preset default

# The default suite, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short run of each fuzzer.
test: build
	ctest --preset default -j$(JOBS)
	$(MAKE) --no-print-directory asan
	$(MAKE) --no-print-directory fuzz-smoke

asan: deps
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan -j$(JOBS)

fuzz-build: deps
	cmake --preset fuzz
	cmake --build --preset fuzz

fuzz: fuzz-build
	tests/fuzz/run.sh $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	tests/fuzz/run.sh $(FUZZ_SMOKE_SECONDS)

run: build
	@app/run-with-sim.sh $(BUILD)

# The receive path's speed, then the running costs of the real program beside
# picocom, which also writes docs/performance.md.
bench: build
	$(BUILD)/bench/tessaloom_bench
	bench/running-cost.sh $(BUILD)

clean:
	rm -rf build
