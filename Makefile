# Tessaloom: `make run` starts the simulated box and the panel, `make test`
# runs every test, `make package` builds the Debian package. Each first
# installs the Debian packages it needs that are missing.

# Building and running the panel and the simulator.
RUN_PACKAGES := cmake ninja-build g++ pkg-config libudev-dev \
                qt6-base-dev qt6-base-dev-tools libgl-dev \
                fonts-liberation2 fonts-dejavu-core
# Building the Debian package (dpkg-shlibdeps; file finds the programs).
PACKAGE_PACKAGES := dpkg-dev file
# The tests, sanitizers, fuzzers and benchmarks (picocom, gtkterm and strace
# for the running costs; dbus-run-session, the AT-SPI bus and pyatspi for the
# screen reader's tests, and Orca itself with speech-dispatcher and a window
# manager; weston and Qt's Wayland plugin for the window on native Wayland),
# and the tools that check the installed files and the package.
TEST_PACKAGES := libgtest-dev libgmock-dev googletest libbenchmark-dev \
                 clang libclang-rt-14-dev \
                 xvfb xauth xdotool x11-utils libx11-dev picocom gtkterm strace \
                 dbus-daemon at-spi2-core python3-pyatspi orca speech-dispatcher openbox \
                 weston qt6-wayland \
                 desktop-file-utils appstream man-db lintian $(PACKAGE_PACKAGES)
PACKAGES := $(RUN_PACKAGES) $(TEST_PACKAGES)
# tessaloom-ctl.exe cross-built for Windows (GoogleTest from its sources)
# and its zip (unzip to check it);
# Qt for Windows built from Debian's qt6-base source (xz for its tarball, the
# host's Qt for moc, rcc and uic); the installer (nsis); and Wine to test them, on Xvfb with a window manager (openbox), installed
# without recommends: Wine's would bring a desktop's worth of packages that
# the tests never need.
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix googletest zip unzip nsis xz-utils \
                    qt6-base-dev qt6-base-dev-tools
WINE_PACKAGES := wine wine64 xvfb xauth xdotool x11-utils openbox

BUILD := build/default
WINDOWS_BUILD := build/windows
WINDOWS_GUI_BUILD := build/windows-gui
APP_BUILD := build/app
PACKAGE_BUILD := build/package

.PHONY: all deps deps-run deps-package build app test run package bench clean asan fuzz \
        fuzz-smoke fuzz-build

# The tests are independent processes (each makes its own temporary
# directories and pseudo-terminals), so CTest runs them side by side.
JOBS := $(shell nproc 2>/dev/null || echo 2)
# Seconds per fuzzer: `make fuzz FUZZ_SECONDS=3600`; `make test` runs each
# for FUZZ_SMOKE_SECONDS.
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 20

all: build

# $(call install-missing,PACKAGES[,APT-OPTIONS]): apt-get installs those not
# installed when root; anyone else gets the line to run.
define install-missing
@missing=$$(for p in $(1); do \
  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; \
done); \
if [ -n "$$missing" ]; then \
  if [ "$$(id -u)" -eq 0 ]; then \
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(2) $$missing; \
  else \
    echo "Missing packages; run: sudo apt-get install -y $(2)" $$missing; exit 1; \
  fi; \
fi
endef

deps:
	$(call install-missing,$(PACKAGES))

deps-run:
	$(call install-missing,$(RUN_PACKAGES))

deps-package:
	$(call install-missing,$(RUN_PACKAGES) $(PACKAGE_PACKAGES))

.PHONY: deps-windows qt-windows windows windows-test

deps-windows:
	$(call install-missing,cmake ninja-build $(WINDOWS_PACKAGES))
	$(call install-missing,$(WINE_PACKAGES),--no-install-recommends)

build: deps
	cmake --preset default
	cmake --build --preset default

# The default suite, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, a short run of each fuzzer, then the Windows
# build's tests under Wine.
test: build
	ctest --preset default -j$(JOBS)
	$(MAKE) --no-print-directory asan
	$(MAKE) --no-print-directory fuzz-smoke
	$(MAKE) --no-print-directory windows-test

# Qt for Windows in ~/.cache/tessaloom/qt6-win64-<version> (outside the
# clone, one folder per Qt version), built when missing: about 4 minutes on
# 15 cores, half an hour of CPU. A second run finds it. The script prints its
# folder, where the windows-gui preset takes its toolchain from
# (TESSALOOM_QT_WINDOWS).
qt-windows: deps-windows
	tools/qt-windows.sh --jobs $(JOBS)

# build/windows/tessaloom-ctl.exe and build/windows/tessaloom-ctl-<version>-win64.zip;
# build/windows-gui/tessaloom.exe and its installer,
# build/windows-gui/Tessaloom-Setup-<version>.exe.
windows: deps-windows
	cmake --preset windows
	cmake --build --preset windows
	qt=$$(tools/qt-windows.sh --jobs $(JOBS)) && \
	  TESSALOOM_QT_WINDOWS=$$qt cmake --preset windows-gui && \
	  TESSALOOM_QT_WINDOWS=$$qt cmake --build --preset windows-gui

# The link's, the command line's and the backend's tests under Wine,
# tessaloom-ctl.exe beside the Linux program against the Linux simulator, and
# the installer and the window beside the Linux window (which is why the
# default build comes first). The prefix's wineserver is ended afterwards,
# pass or fail.
windows-test: build windows
	tests/win32/wine-run.sh $(CURDIR)/$(WINDOWS_BUILD)/wine --prepare
	ctest --preset windows -j$(JOBS); status=$$?; \
	tests/win32/wine-stop.sh $(CURDIR)/$(WINDOWS_BUILD)/wine; exit $$status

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

# Only the three programs, without the test toolchain.
app: deps-run
	cmake --preset app
	cmake --build --preset app

run: app
	@app/run-with-sim.sh $(APP_BUILD)

# build/package/tessaloom_<version>_<arch>.deb
package: deps-package
	cmake --preset package
	cmake --build --preset package
	cd $(PACKAGE_BUILD) && cpack

# The receive path's speed, then the running costs of the real program beside
# picocom, which also writes docs/performance.md.
bench: build
	$(BUILD)/bench/tessaloom_bench
	bench/running-cost.sh $(BUILD)

clean:
	rm -rf build
