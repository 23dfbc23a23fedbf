# SPDX-License-Identifier: MIT
# Front door. `make demo` sets up a fresh Debian machine and runs the saver; `make test` builds
# everything and runs every suite.
CMAKE_GEN := -G Ninja
JOBS ?= $(shell nproc)
# Every date a build writes (the .deb's, the zip's) is the last commit's, or in an unpacked source
# tarball that of its files, so one commit gives the same bytes wherever and whenever it is built.
SOURCE_DATE_EPOCH ?= $(shell git -C '$(CURDIR)' log -1 --format=%ct 2>/dev/null || stat -c %Y '$(CURDIR)/CMakeLists.txt')
export SOURCE_DATE_EPOCH

.PHONY: all linux windows deps test unit sanitize tsan e2e demo fuzz fuzz-smoke bench cpu soak soak-x11 soak-wine golden-record sheet-preview install uninstall deb dist clean

all: linux windows

deps:
	@scripts/install-deps

LINUX_CONFIGURE = cmake -S . -B build/linux $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
WINDOWS_CONFIGURE = cmake -S . -B build/windows $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake

# The tests are asked for by name: `make demo` leaves them out of the same build.
linux:
	$(LINUX_CONFIGURE) -DHOPFALL_TESTS=ON
	cmake --build build/linux -j $(JOBS)

windows:
	$(WINDOWS_CONFIGURE)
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

# Installs and builds only what the demo runs: the Linux saver (no tests, no GoogleTest), or with
# DEMO=windows Hopfall.scr and Wine. DEMO=windows needs a display; without one `make demo` renders
# a GIF with the Linux saver.
DEMO ?= linux
ifeq ($(DEMO),windows)
demo:
	@test -n "$$DISPLAY" || { echo "make demo DEMO=windows shows Hopfall.scr on your desktop, and DISPLAY is not set;" \
	  "plain make demo renders the animation to a GIF without one" >&2; exit 1; }
	scripts/install-deps windows wine
	$(WINDOWS_CONFIGURE)
	cmake --build build/windows -j $(JOBS) --target Hopfall
	DEMO=windows scripts/demo
else
demo:
	scripts/install-deps linux
	$(LINUX_CONFIGURE) -DHOPFALL_TESTS=OFF
	cmake --build build/linux -j $(JOBS) --target hopfall
	DEMO=linux scripts/demo
endif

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

# A Debian package of the same install rules, in Debian's folders: DEB_BUILD/hopfall_VERSION_ARCH.deb,
# with the copyright file and changelog (packaging/debian), built with Debian's hardening flags
# (bindnow too) and stripped of symbols and compiler notes.
# Installs what it needs first (the build's packages, dpkg-dev, file); refuses to make a package
# without the hardening flags or a Depends line rather than make a wrong one. CPack gives the
# package's own members the builder's umask: it runs under 022.
DEB_BUILD ?= build/deb
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
DEB_REFUSE = { echo "make deb: $(1); refusing to build a package without Debian's hardening flags and dependencies (scripts/install-deps linux deb installs dpkg-dev and file)" >&2; exit 2; }
deb:
	scripts/install-deps linux deb
	@for tool in dpkg-buildflags dpkg-shlibdeps file; do \
	  command -v $$tool >/dev/null || $(call DEB_REFUSE,$$tool not found); done
	@$(DEB_FLAGS) LDFLAGS | grep -q -- '-z,now' || $(call DEB_REFUSE,dpkg-buildflags gives no bind-now flags)
	cmake -S . -B $(DEB_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOPFALL_TESTS=OFF \
	  -DHOPFALL_DEBIAN=ON -DCMAKE_INSTALL_PREFIX=/usr -DXSCREENSAVER_CONFIGDIR=/usr/share/xscreensaver/config \
	  -DXSCREENSAVER_HACKDIR=/usr/libexec/xscreensaver \
	  -DCMAKE_C_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(DEB_BUILD) -j $(JOBS) --target hopfall hopfall_man hopfall_deb_doc
	cd $(DEB_BUILD) && umask 022 && cpack -G DEB
	@deb=$(DEB_BUILD)/hopfall_$(VERSION)_$(DEB_ARCH).deb; \
	  dpkg-deb -f $$deb Depends | grep -q libc6 || { rm -f $$deb; $(call DEB_REFUSE,cpack wrote no Depends into $$deb); }

# Everything a release hands out, in DIST_DIR: the MSI and the zip for Windows, the Debian package,
# the source (git archive of HEAD) and their SHA256SUMS, which it prints. One version, that of
# project(). Two builds of one commit give the same bytes (SOURCE_DATE_EPOCH above).
DIST_DIR := build/dist
VERSION = $(shell sed -nE 's/^project.Hopfall VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
DEB_ARCH = $(shell dpkg --print-architecture)
dist:
	scripts/install-deps linux windows dist
	$(MAKE) --no-print-directory windows deb
	cmake --build build/windows -j $(JOBS) --target msi zip
	rm -rf $(DIST_DIR)
	mkdir -p $(DIST_DIR)
	cp build/windows/dist/Hopfall-$(VERSION)-x64.msi build/windows/dist/Hopfall-$(VERSION)-windows-x64.zip \
	  $(DEB_BUILD)/hopfall_$(VERSION)_$(DEB_ARCH).deb $(DIST_DIR)/
	@git diff --quiet HEAD 2>/dev/null || echo "warning: uncommitted changes; the source tarball is HEAD without them" >&2
	git archive --format=tar.gz --prefix=hopfall-$(VERSION)/ -o $(DIST_DIR)/hopfall-$(VERSION).tar.gz HEAD
	cd $(DIST_DIR) && sha256sum -- * > SHA256SUMS
	@echo "make dist: $(DIST_DIR), SHA256SUMS:"
	@cat $(DIST_DIR)/SHA256SUMS

clean:
	rm -rf build
