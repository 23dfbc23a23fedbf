#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `make dist`, into a folder of the test's own: the five files and nothing else, their SHA256SUMS,
# one version in every name and inside every package (from project() in CMakeLists.txt), the
# zip's three files with Windows line ends, the resources of the Hopfall.scr it ships (string 1,
# the icon's five sizes, each resource in its language), and the source tarball.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

VERSION=$(sed -nE 's/^project\(Hopfall VERSION ([0-9.]+) .*/\1/p' "$E2E_ROOT/CMakeLists.txt")
ARCH=$(dpkg --print-architecture)
DIST="$E2E_TMP/dist"

log "make dist into $DIST"
make -C "$E2E_ROOT" dist DIST_DIR="$DIST" JOBS=2 >"$E2E_TMP/make-dist.log" 2>&1
status=$?
check "make dist succeeds" test "$status" -eq 0
if [[ $status -ne 0 ]]; then
  tail -n 20 "$E2E_TMP/make-dist.log"
  summary
  exit
fi

cat >"$E2E_TMP/names.expected" <<EOF2
Hopfall-$VERSION-windows-x64.zip
Hopfall-$VERSION-x64.msi
SHA256SUMS
hopfall-$VERSION.tar.gz
hopfall_${VERSION}_$ARCH.deb
EOF2
(cd "$DIST" && LC_ALL=C ls -1) >"$E2E_TMP/names"
check "dist holds the zip, the MSI, the .deb, the source and SHA256SUMS, named for $VERSION" \
  diff "$E2E_TMP/names.expected" "$E2E_TMP/names"
check "SHA256SUMS covers the four packages and every sum holds" \
  test "$(cd "$DIST" && sha256sum -c SHA256SUMS 2>&1 | grep -c ': OK$')" -eq 4

# The zip: three files, the texts with Windows line ends, the licence as LICENSE says it.
ZIP="$DIST/Hopfall-$VERSION-windows-x64.zip"
mkdir "$E2E_TMP/zip"
unzip -q "$ZIP" -d "$E2E_TMP/zip"
check "the zip holds Hopfall.scr, README.txt and LICENSE.txt, nothing else" \
  test "$(cd "$E2E_TMP/zip" && find . -type f | sort | tr '\n' ' ')" = "./Hopfall.scr ./LICENSE.txt ./README.txt "
check "unzip -t finds the zip whole" unzip -tqq "$ZIP"
crlf_only() { test "$(grep -c $'\r$' "$1")" -eq "$(wc -l <"$1")" -a "$(wc -l <"$1")" -gt 5; }
check "README.txt has Windows line ends" crlf_only "$E2E_TMP/zip/README.txt"
check "LICENSE.txt is LICENSE with Windows line ends" \
  cmp <(tr -d '\r' <"$E2E_TMP/zip/LICENSE.txt") "$E2E_ROOT/LICENSE"
check "README.txt names version $VERSION" grep -q "Hopfall $VERSION" "$E2E_TMP/zip/README.txt"
for topic in Install Configure 'Where the settings live' Uninstall; do
  check "README.txt says: $topic" grep -q "^$topic" "$E2E_TMP/zip/README.txt"
done

# The shipped saver's resources.
SCR="$E2E_TMP/zip/Hopfall.scr"
check "the shipped Hopfall.scr is stripped" \
  test -z "$(x86_64-w64-mingw32-objdump -h "$SCR" | grep -E ' \.debug_')"
wrestool -l "$SCR" >"$E2E_TMP/resources"
# TYPE NAME LANGUAGE WHAT: each resource and the language it must carry.
while read -r type name language what; do
  check "the $what is in language $language" \
    grep -q -- "--type=$type --name=$name --language=$language " "$E2E_TMP/resources"
done <<EOF2
5 2003 1041 dialog 2003 (Japanese)
6 1 1033 string table (English)
16 1 1033 version (English)
14 1 0 icon group (neutral)
10 'DATA001' 0 sprite sheet (neutral)
24 1 0 manifest (neutral)
EOF2
# String 1 is the second of the first block of sixteen: after string 0's empty length.
wrestool -x --raw --type=6 --name=1 "$SCR" >"$E2E_TMP/strings.bin"
string1=$(tail -c +5 "$E2E_TMP/strings.bin" | head -c 14 | iconv -f UTF-16LE -t UTF-8 2>/dev/null)
check "string 1 is Hopfall (got '$string1')" test "$string1" = Hopfall
wrestool -x --type=14 --name=1 -o "$E2E_TMP/icon.ico" "$SCR"
sizes=$(identify -format '%wx%h ' "$E2E_TMP/icon.ico" 2>/dev/null)
check "the icon has 16, 24, 32, 48 and 256 pixel images (got $sizes)" \
  test "$sizes" = "16x16 24x24 32x32 48x48 256x256 "
# VS_FIXEDFILEINFO follows its signature 0xFEEF04BD: struct version, then the file version as two
# 32-bit halves, each a pair of 16-bit numbers, low one first.
wrestool -x --raw --type=16 "$SCR" >"$E2E_TMP/version.bin"
at=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$E2E_TMP/version.bin" | head -n 1 | cut -d: -f1)
read -r minor major tweak patch < <(od -An -tu2 -j $((${at:-0} + 8)) -N 8 "$E2E_TMP/version.bin")
check "the version resource says $VERSION.0 (got $major.$minor.$patch.$tweak)" \
  test "$major.$minor.$patch.$tweak" = "$VERSION.0"
copyright=$(iconv -f UTF-16LE -t UTF-8 "$E2E_TMP/version.bin" 2>/dev/null | tr -d '\0' | grep -ao 'Copyright ©[^.]*\. MIT License\.')
check "the copyright line has the year, the holder and the licence (got '$copyright')" \
  test "$copyright" = "Copyright © $(sed -nE 's/^Copyright \(c\) //p' "$E2E_ROOT/LICENSE"). MIT License."

# The MSI and the package carry the same version.
msi_version=$(msiinfo export "$DIST/Hopfall-$VERSION-x64.msi" Property | tr -d '\r' |
  awk -F'\t' '$1 == "ProductVersion" { print $2 }')
check "the MSI's ProductVersion is $VERSION (got $msi_version)" test "$msi_version" = "$VERSION"
check "the .deb's Version is $VERSION" \
  test "$(dpkg-deb -f "$DIST/hopfall_${VERSION}_$ARCH.deb" Version)" = "$VERSION"

# The source: HEAD under hopfall-VERSION/, with the licence, and nothing built.
tar -tzf "$DIST/hopfall-$VERSION.tar.gz" >"$E2E_TMP/source"
check "the source tarball is under hopfall-$VERSION/" \
  test -z "$(grep -v "^hopfall-$VERSION/" "$E2E_TMP/source")"
check "it holds LICENSE, CMakeLists.txt and the Makefile" \
  test "$(grep -cxE "hopfall-$VERSION/(LICENSE|CMakeLists.txt|Makefile)" "$E2E_TMP/source")" -eq 3
check "it holds no build output" test -z "$(grep "^hopfall-$VERSION/build/" "$E2E_TMP/source")"
check "it holds what git holds at HEAD" test "$(grep -vc '/$' "$E2E_TMP/source")" -eq \
  "$(git -C "$E2E_ROOT" ls-tree -r HEAD --name-only | wc -l)"

summary
