# Front door. `make demo` sets up a fresh Debian machine and runs the saver; `make test` builds
# everything and runs every suite.
CMAKE_GEN := -G Ninja
JOBS ?= $(shell nproc)

.PHONY: all linux windows deps test unit sanitize tsan e2e demo fuzz fuzz-smoke bench soak golden-record sheet-preview install uninstall clean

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

# Fuzz targets: `make fuzz` runs them as long as asked (FUZZ_SECONDS, FUZZ_TARGET); the short,
# fixed runs are part of `make test`.
fuzz:
	scripts/fuzz

fuzz-smoke:
	scripts/fuzz --smoke

bench:
	scripts/bench

# A million frames of `hopfall render`, memory sampled as it runs (SOAK_FRAMES to change).
soak:
	scripts/soak

# Rewrites the committed golden frames on purpose, after a deliberate change to what frames show.
golden-record: linux
	HOPFALL_RECORD=1 build/linux/tests/unit/hopfall_unit_tests --gtest_filter='Renders/GoldenFrames.*'

sheet-preview: linux
	cmake --build build/linux --target sheet-preview

# Installs the Linux saver where xscreensaver looks for it: the program in bin and, linked, in
# xscreensaver's hack folder; its settings-dialog description; its man page.
PREFIX ?= /usr/local
DESTDIR ?=
XSCREENSAVER_HACKDIR ?= $(PREFIX)/libexec/xscreensaver

install: linux
	install -D -m 755 build/linux/hopfall $(DESTDIR)$(PREFIX)/bin/hopfall
	install -d $(DESTDIR)$(XSCREENSAVER_HACKDIR)
	ln -sf $(PREFIX)/bin/hopfall $(DESTDIR)$(XSCREENSAVER_HACKDIR)/hopfall
	install -D -m 644 platform/x11/hopfall.xml $(DESTDIR)$(PREFIX)/share/xscreensaver/config/hopfall.xml
	install -D -m 644 platform/x11/hopfall.6 $(DESTDIR)$(PREFIX)/share/man/man6/hopfall.6

uninstall:
	rm -f $(DESTDIR)$(PREFIX)/bin/hopfall $(DESTDIR)$(XSCREENSAVER_HACKDIR)/hopfall \
	  $(DESTDIR)$(PREFIX)/share/xscreensaver/config/hopfall.xml \
	  $(DESTDIR)$(PREFIX)/share/man/man6/hopfall.6

clean:
	rm -rf build
