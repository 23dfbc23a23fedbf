# Front door. `make demo` sets up a fresh Debian machine and runs the saver; `make test` builds
# everything and runs every suite.
CMAKE_GEN := -G Ninja
JOBS ?= $(shell nproc)

.PHONY: all linux windows deps test unit sanitize tsan e2e demo fuzz fuzz-smoke bench cpu soak soak-x11 soak-wine golden-record sheet-preview install uninstall deb clean

all: linux windows

deps:
	@scripts/install-deps

linux:
	cmake -S . -B build/linux $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/linux -j $(JOBS)

windows:
	cmake -S . -B build/windows $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake
	cmake --build build/windows -j $(JOBS)

# Unit tests, natively on the in-memory platform.
unit: linux
	ctest --test-dir build/linux --output-on-failure -j $(JOBS)

# The same unit tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	cmake -S . -B build/sanitize $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DHOPFALL_SANITIZE=ON
	cmake --build build/sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build/sanitize --output-on-failure -j $(JOBS)

# The tests where the worker and the window thread meet, built with ThreadSanitizer.
tsan:
	cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOPFALL_TSAN=ON
	cmake --build build/tsan -j $(JOBS) --target hopfall_unit_tests
	HOPFALL_CYCLES=100 TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build/tsan/tests/unit/hopfall_unit_tests \
	  --gtest_filter='WorkerThreads.*:Lifecycle.*'

# End-to-end: the real artefacts under Wine and on X11, on virtual displays.
e2e: all
	tests/e2e/run-all

test: deps all unit sanitize tsan fuzz-smoke e2e
	@echo "make test: every suite passed"

demo: deps all
	scripts/demo

# Fuzz targets: `make fuzz` runs them as long as asked (FUZZ_SECONDS, or FUZZ_RUNS for a long run
# to a number of runs; FUZZ_TARGET); the short, fixed runs are part of `make test`.
fuzz:
	scripts/fuzz

fuzz-smoke:
	scripts/fuzz --smoke

bench:
	scripts/bench

# What the saver costs on Xvfb and under Wine beside its peers, in one table (measured, not tested).
cpu: all
	scripts/cpu

# A million frames of `hopfall render`, memory sampled as it runs (SOAK_FRAMES to change).
soak:
	scripts/soak

# An hour of the saver in its real hosts, memory sampled every 10 s and CPU every minute, with a
# verdict on the memory (SOAK_SECONDS to change): the X11 saver on Xvfb, Hopfall.scr under Wine.
soak-x11: linux
	scripts/soak-host x11

soak-wine: windows
	scripts/soak-host wine

# Rewrites the committed golden frames on purpose, after a deliberate change to what frames show.
golden-record: linux
	HOPFALL_RECORD=1 build/linux/tests/unit/hopfall_unit_tests --gtest_filter='Renders/GoldenFrames.*'

sheet-preview: linux
	cmake --build build/linux --target sheet-preview

# Installs the Linux saver where xscreensaver looks for it: the program and its man page under
# PREFIX, its settings-dialog description (hopfall.xml) in XSCREENSAVER_CONFIGDIR and a link to the
# program in XSCREENSAVER_HACKDIR. Left unset, those two are the folders of the xscreensaver
# installed here, or Debian's (cmake/install.cmake). Builds the program alone: no GoogleTest.
PREFIX ?= /usr/local
DESTDIR ?=
XSCREENSAVER_CONFIGDIR ?=
XSCREENSAVER_HACKDIR ?=
INSTALL_BUILD := build/release
# An unset folder is detected again rather than taken from an earlier run's cache.
XSCREENSAVER_DIRS = $(if $(XSCREENSAVER_CONFIGDIR),-DXSCREENSAVER_CONFIGDIR=$(XSCREENSAVER_CONFIGDIR),-UXSCREENSAVER_CONFIGDIR) \
  $(if $(XSCREENSAVER_HACKDIR),-DXSCREENSAVER_HACKDIR=$(XSCREENSAVER_HACKDIR),-UXSCREENSAVER_HACKDIR)

install:
	cmake -S . -B $(INSTALL_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOPFALL_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(XSCREENSAVER_DIRS)
	cmake --build $(INSTALL_BUILD) -j $(JOBS) --target hopfall hopfall_man
	DESTDIR=$(DESTDIR) cmake --install $(INSTALL_BUILD) --strip

# Removes what the installs from $(INSTALL_BUILD) put, and the folders they made once empty.
uninstall:
	DESTDIR=$(DESTDIR) cmake -DMANIFEST=$(INSTALL_BUILD)/install_manifest.txt \
	  -DMADE_DIRS=$(INSTALL_BUILD)/install_made_dirs.txt -P cmake/uninstall.cmake

# A Debian package of the same install rules, in Debian's folders: DEB_BUILD/hopfall_VERSION_ARCH.deb.
DEB_BUILD ?= build/deb
deb:
	cmake -S . -B $(DEB_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOPFALL_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr -DXSCREENSAVER_CONFIGDIR=/usr/share/xscreensaver/config \
	  -DXSCREENSAVER_HACKDIR=/usr/libexec/xscreensaver
	cmake --build $(DEB_BUILD) -j $(JOBS) --target hopfall hopfall_man
	cd $(DEB_BUILD) && cpack -G DEB

clean:
	rm -rf build
