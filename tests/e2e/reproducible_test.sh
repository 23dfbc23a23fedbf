#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two clean builds of HEAD, in folders of different names and depths, some seconds apart, with
# another umask and time zone: `make dist` and the Linux program give the same bytes in both
# (Hopfall.scr, hopfall, the zip, the MSI, the .deb, the tarball), and `make dist` prints the
# SHA256SUMS it writes. Where two differ, diffoscope's account of it is in the artefacts.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

VERSION=$(sed -nE 's/^project\(Hopfall VERSION ([0-9.]+) .*/\1/p' "$E2E_ROOT/CMakeLists.txt")
ARCH=$(dpkg --print-architecture)
COMMIT=$(git -C "$E2E_ROOT" rev-parse HEAD)

# build NAME FOLDER UMASK TZ: a clone of HEAD in FOLDER, `make dist` and the Linux program built
# there; its make output in $E2E_TMP/NAME.log, its status in BUILD_STATUS.
BUILD_STATUS=0
build() {
  local name=$1 tree=$2
  mkdir -p "$(dirname "$tree")"
  git clone -q --no-checkout "$E2E_ROOT" "$tree" && git -C "$tree" checkout -q "$COMMIT" || {
    BUILD_STATUS=1
    return
  }
  (
    umask "$3"
    export TZ=$4
    cd "$tree" &&
      make dist JOBS=2 &&
      cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOPFALL_TESTS=OFF &&
      cmake --build build/linux -j 2 --target hopfall
  ) >"$E2E_TMP/$name.log" 2>&1
  BUILD_STATUS=$?
}

ONE="$E2E_TMP/one/hopfall"
TWO="$E2E_TMP/second/build-here/hopfall-again"
log "building $COMMIT in $ONE"
build one "$ONE" 0022 UTC
check "the first build succeeds" test "$BUILD_STATUS" -eq 0
first=$BUILD_STATUS
# Another second on the clock at least, so a date taken from it would differ.
sleep 2
log "building it again in $TWO"
build two "$TWO" 0002 Asia/Tokyo
check "the second build succeeds" test "$BUILD_STATUS" -eq 0
if [[ $first -ne 0 || $BUILD_STATUS -ne 0 ]]; then
  tail -n 20 "$E2E_TMP/one.log" "$E2E_TMP/two.log"
  summary
  exit
fi

check "make dist prints SHA256SUMS" grep -qxF "$(head -n 1 "$ONE/build/dist/SHA256SUMS")" "$E2E_TMP/one.log"
check "the two SHA256SUMS are the same" cmp -s "$ONE/build/dist/SHA256SUMS" "$TWO/build/dist/SHA256SUMS"

# PATH WHAT: the file at PATH in both trees.
while read -r path what; do
  if cmp -s "$ONE/$path" "$TWO/$path"; then
    pass "$what is the same in both builds ($(sha256sum <"$ONE/$path" | cut -c1-16))"
  else
    fail "$what is the same in both builds" "$path differs"
    report="$ARTIFACTS/${path//\//-}.diffoscope.txt"
    if command -v diffoscope >/dev/null; then
      diffoscope --text "$report" "$ONE/$path" "$TWO/$path" >/dev/null 2>&1
      log "diffoscope says ($report):"
      head -n 30 "$report" | sed 's/^/    /'
    fi
  fi
done <<EOF
build/windows/Hopfall.scr Hopfall.scr
build/windows/shipped/Hopfall.scr the shipped Hopfall.scr
build/linux/hopfall hopfall
build/dist/Hopfall-$VERSION-windows-x64.zip the zip
build/dist/Hopfall-$VERSION-x64.msi the MSI
build/dist/hopfall_${VERSION}_$ARCH.deb the .deb
build/dist/hopfall-$VERSION.tar.gz the source tarball
EOF

summary
