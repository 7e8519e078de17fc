# Tessaloom: `make run` starts the simulated box and the panel, `make test`
# runs every test. Both first install the Debian packages that are missing.

PACKAGES := cmake ninja-build g++ pkg-config \
            qt6-base-dev qt6-base-dev-tools libgl-dev \
            libgtest-dev libgmock-dev googletest libbenchmark-dev \
            clang libclang-rt-14-dev \
            xvfb xauth xdotool x11-utils fonts-liberation2 fonts-dejavu-core

BUILD := build/default

.PHONY: all deps build test run bench clean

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

test: build
	ctest --preset default

run: build
	@app/run-with-sim.sh $(BUILD)

bench: build
	$(BUILD)/bench/tessaloom_bench

clean:
	rm -rf build
