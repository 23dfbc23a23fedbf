#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package of `make deb`: built in its own folder (build/deb) so the tested build is left
# alone; its files and control fields; lintian at its most demanding; the copyright file, the
# changelog and the hardened, stripped program; then, as root, installed with dpkg -i, run from the places
# xscreensaver runs it, and removed again. Not root: the package is built and checked, the install
# is skipped. A hopfall package already installed here is left as it is (nothing installed over it).
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

DEB_BUILD="$E2E_ROOT/build/deb"
HACKDIR=/usr/libexec/xscreensaver
CONFIGDIR=/usr/share/xscreensaver/config
VERSION=$(sed -nE 's/^project\(Hopfall VERSION ([0-9.]+) .*/\1/p' "$E2E_ROOT/CMakeLists.txt")
ARCH=$(dpkg --print-architecture)
DEB="$DEB_BUILD/hopfall_${VERSION}_${ARCH}.deb"
INSTALLED_BY_US=0

# Whatever happens, a package this test installed does not stay.
remove_package() {
  if [[ $INSTALLED_BY_US -eq 1 ]]; then
    dpkg -r hopfall >/dev/null 2>&1
    INSTALLED_BY_US=0
  fi
}
trap 'remove_package; cleanup' EXIT

log "building $DEB"
rm -f "$DEB"
make -C "$E2E_ROOT" deb JOBS=2 >"$E2E_TMP/make-deb.log" 2>&1
check "make deb builds hopfall_${VERSION}_${ARCH}.deb" test -s "$DEB"
if [[ ! -s "$DEB" ]]; then
  tail -n 20 "$E2E_TMP/make-deb.log"
  summary
  exit
fi

# The files: the program, the man page, the settings description, the hack link, the copyright
# file, the changelog and the sway example, nothing else.
dpkg-deb -c "$DEB" >"$E2E_TMP/contents"
# Mode, owner, path and a link's target: the size and date columns left out.
grep -v '^d' "$E2E_TMP/contents" |
  awk '{line = $1 " " $2; for (i = 6; i <= NF; i++) line = line " " $i; print line}' |
  sort >"$E2E_TMP/files"
cat >"$E2E_TMP/files.expected" <<EOF
-rw-r--r-- root/root ./usr/share/doc/hopfall/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/hopfall/copyright
-rw-r--r-- root/root ./usr/share/doc/hopfall/examples/sway-config
-rw-r--r-- root/root ./usr/share/man/man6/hopfall.6.gz
-rw-r--r-- root/root ./usr/share/xscreensaver/config/hopfall.xml
-rwxr-xr-x root/root ./usr/bin/hopfall
lrwxrwxrwx root/root ./usr/libexec/xscreensaver/hopfall -> ../../bin/hopfall
EOF
sort -o "$E2E_TMP/files.expected" "$E2E_TMP/files.expected"
check "the package holds the program, man page, hopfall.xml, the hack link, copyright, changelog and the sway example, nothing else" \
  diff "$E2E_TMP/files.expected" "$E2E_TMP/files"

# field NAME: the control field's value.
field() { dpkg-deb -f "$DEB" "$1"; }
check "control: Package hopfall" test "$(field Package)" = hopfall
check "control: Version $VERSION" test "$(field Version)" = "$VERSION"
check "control: Architecture $ARCH" test "$(field Architecture)" = "$ARCH"
check "control: Section x11" test "$(field Section)" = x11
check "control: a Maintainer" test -n "$(field Maintainer)"
check "control: a summary and a long description" test "$(field Description | wc -l)" -ge 3
# The package names of Depends, one a line, versions dropped.
depends=$(field Depends | tr ',|' '\n' | sed -E 's/^ +//; s/[ (].*//')
for library in libc6 libstdc++6 libx11-6 libxext6 libpng16-16 libgif7; do
  check "control: Depends names $library" grep -qxF "$library" <<<"$depends"
done

# What the package ships is what the tree holds: the man page gzip'd, renders without warnings.
dpkg-deb -x "$DEB" "$E2E_TMP/unpacked"
check "the package's hopfall.xml is platform/x11/hopfall.xml" \
  cmp "$E2E_TMP/unpacked$CONFIGDIR/hopfall.xml" "$E2E_ROOT/platform/x11/hopfall.xml"
check "the package's sway example is platform/wayland/sway-config" \
  cmp "$E2E_TMP/unpacked/usr/share/doc/hopfall/examples/sway-config" "$E2E_ROOT/platform/wayland/sway-config"
check "the package's man page is platform/x11/hopfall.6, gzip'd" \
  cmp <(gzip -dc "$E2E_TMP/unpacked/usr/share/man/man6/hopfall.6.gz") "$E2E_ROOT/platform/x11/hopfall.6"
if command -v groff >/dev/null; then
  gzip -dc "$E2E_TMP/unpacked/usr/share/man/man6/hopfall.6.gz" |
    groff -man -ww -z >"$E2E_TMP/groff.log" 2>&1
  check "the man page renders without warnings" test ! -s "$E2E_TMP/groff.log"
fi
if command -v xmllint >/dev/null; then
  check "hopfall.xml is well-formed XML" xmllint --noout "$E2E_TMP/unpacked$CONFIGDIR/hopfall.xml"
fi

# Every tag lintian knows, pedantic and experimental ones included: none. (It warns about running
# as root on its own line, which is not a tag.)
if command -v lintian >/dev/null; then
  # Its own temporary files go with the test's folder (it leaves some in $TMPDIR).
  TMPDIR="$E2E_TMP" lintian -EvIL +pedantic "$DEB" 2>&1 | grep -v '^running with root privileges' \
    >"$E2E_TMP/lintian"
  cat "$E2E_TMP/lintian"
  check "lintian -EvIL +pedantic finds nothing" test ! -s "$E2E_TMP/lintian"
else
  fail "lintian" "lintian is not installed (see scripts/packages.txt)"
fi

# The copyright file in Debian's machine-readable form, from LICENSE; the changelog's latest entry
# is this version.
copyright="$E2E_TMP/unpacked/usr/share/doc/hopfall/copyright"
check "copyright is in the machine-readable format" \
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
check "copyright gives LICENSE's years and holder under the Expat licence" \
  test "$(grep -A2 '^Files: \*$' "$copyright" | tail -n 2 | tr '\n' '|')" = \
  "Copyright: $(sed -nE 's/^Copyright \(c\) //p' "$E2E_ROOT/LICENSE")|License: Expat|"
check "copyright holds the licence text of LICENSE" \
  cmp <(sed -n '/^ Permission is hereby granted/,$p' "$copyright" | sed -E 's/^ //; s/^\.$//') \
  <(sed -n '/^Permission is hereby granted/,$p' "$E2E_ROOT/LICENSE")
check "changelog.gz's latest entry is hopfall ($VERSION)" \
  test "$(gzip -dc "$E2E_TMP/unpacked/usr/share/doc/hopfall/changelog.gz" | head -n 1 | cut -d';' -f1)" = \
  "hopfall ($VERSION) unstable"

# The program as Debian builds programs: hardened by dpkg-buildflags (bindnow, fortify, stack
# protector, read-only relocations), stripped of symbols and the compiler's notes.
program="$E2E_TMP/unpacked/usr/bin/hopfall"
readelf -d -S -s -l -W "$program" >"$E2E_TMP/readelf" 2>&1
nm -D "$program" >"$E2E_TMP/dynamic-symbols" 2>&1
while IFS='|' read -r what pattern file present; do
  if [[ $present == yes ]]; then
    check "the program: $what" grep -qE "$pattern" "$E2E_TMP/$file"
  else
    check "the program: $what" test -z "$(grep -E "$pattern" "$E2E_TMP/$file")"
  fi
done <<'EOF'
binds every symbol at load (BIND_NOW)|\(FLAGS\).*BIND_NOW|readelf|yes
has read-only relocations|GNU_RELRO|readelf|yes
calls the fortified functions|__[a-z_]+_chk|dynamic-symbols|yes
has the stack protector|__stack_chk_fail|dynamic-symbols|yes
has no symbol table|\.symtab|readelf|no
has no .comment section|\] \.comment |readelf|no
EOF

# Without what makes a package right, make deb refuses: one line saying why, exit code 2, no
# package. The tools are taken away by a PATH of everything in /usr/bin but them, or stood in for
# by a dpkg-buildflags that gives no bind-now.
# CASE WITHOUT STUB: make deb where WITHOUT is not found and STUB (or -) stands in for its name.
while read -r case without stub; do
  mkdir -p "$E2E_TMP/refuse-$case/bin"
  for tool in /usr/bin/*; do
    [[ $(basename "$tool") == "$without" ]] || ln -s "$tool" "$E2E_TMP/refuse-$case/bin/"
  done
  if [[ $stub != - ]]; then
    printf '#!/bin/sh\n%s\n' "$stub" >"$E2E_TMP/refuse-$case/bin/$without"
    chmod +x "$E2E_TMP/refuse-$case/bin/$without"
  fi
  PATH="$E2E_TMP/refuse-$case/bin:/usr/sbin" make -C "$E2E_ROOT" deb JOBS=2 \
    DEB_BUILD="$E2E_TMP/refuse-$case/deb" >"$E2E_TMP/refuse-$case/out" 2>"$E2E_TMP/refuse-$case/err"
  status=$?
  said=$(grep '^make deb: ' "$E2E_TMP/refuse-$case/err")
  check "make deb $case: refused with exit code 2 (got $status) and one line ($said)" \
    test "$status" -eq 2 -a "$(grep -c '^make deb: ' "$E2E_TMP/refuse-$case/err")" -eq 1
  check "make deb $case: no package" test -z "$(find "$E2E_TMP/refuse-$case" -name '*.deb')"
done <<'EOF'
without-dpkg-buildflags dpkg-buildflags -
without-dpkg-shlibdeps dpkg-shlibdeps -
without-file file -
without-bind-now dpkg-buildflags echo -Wl,-z,relro
EOF

if [[ $(id -u) -ne 0 ]]; then
  log "SKIP installing the package: dpkg -i needs root (CI runs this suite as root)"
  summary
  exit
fi
if dpkg-query -W -f='${Status}' hopfall 2>/dev/null | grep -q ' installed$'; then
  log "SKIP installing the package: a hopfall package is installed here already, left alone"
  summary
  exit
fi

dpkg -i "$DEB" >"$E2E_TMP/dpkg-i.log" 2>&1
status=$?
if [[ $status -eq 0 ]]; then INSTALLED_BY_US=1; else cat "$E2E_TMP/dpkg-i.log"; fi
check "dpkg -i installs it" test "$status" -eq 0
if [[ $INSTALLED_BY_US -eq 1 ]]; then
  check "the hack link leads to /usr/bin/hopfall" test "$(readlink -f "$HACKDIR/hopfall")" = /usr/bin/hopfall
  check "xscreensaver-settings' folder holds hopfall.xml" test -f "$CONFIGDIR/hopfall.xml"

  "$HACKDIR/hopfall" --help >"$E2E_TMP/help" 2>&1
  check "the installed hack answers --help with 0" test $? -eq 0
  check "its --help is the usage" grep -q '^usage: hopfall' "$E2E_TMP/help"
  check "hopfall --version prints hopfall $VERSION" \
    test "$(/usr/bin/hopfall --version)" = "hopfall $VERSION"

  # Every switch the settings dialog can pass, with the command it starts, is one hopfall takes.
  command_arg=$(sed -nE 's/.*<command arg="([^"]*)".*/\1/p' "$CONFIGDIR/hopfall.xml")
  mapfile -t switches < <(sed -nE 's/.*arg-set="([^"]*)".*/\1/p' "$CONFIGDIR/hopfall.xml")
  low=$(sed -nE 's/.*low="([0-9]+)".*/\1/p' "$CONFIGDIR/hopfall.xml")
  high=$(sed -nE 's/.*high="([0-9]+)".*/\1/p' "$CONFIGDIR/hopfall.xml")
  check "hopfall.xml has a command and its switches" test -n "$command_arg" -a "${#switches[@]}" -ge 9
  refused=""
  for switch in "${switches[@]}" "--count $low" "--count $high"; do
    # shellcheck disable=SC2086  # a switch with its value is two words, as xscreensaver splits it
    env -u XSCREENSAVER_WINDOW "$HACKDIR/hopfall" $command_arg $switch --version >/dev/null 2>&1 ||
      refused+=" [$switch]"
  done
  check "the installed hack takes every switch hopfall.xml passes${refused:+ (refused:$refused)}" \
    test -z "$refused"

  mkdir "$E2E_TMP/render"
  (cd "$E2E_TMP/render" && "$HACKDIR/hopfall" render --out f%d.png --frames 2 --size 64x48 --seed 7)
  check "the installed hopfall renders 2 frames" test $? -eq 0 -a -s "$E2E_TMP/render/f2.png"
  check "the frames are 64x48 PNGs" test "$(identify -format '%m %wx%h ' "$E2E_TMP"/render/f*.png 2>/dev/null)" = "PNG 64x48 PNG 64x48 "

  if command -v man >/dev/null; then
    check "man -w hopfall finds the installed page" \
      test "$(man -w hopfall 2>/dev/null)" = /usr/share/man/man6/hopfall.6.gz
  fi

  dpkg -r hopfall >"$E2E_TMP/dpkg-r.log" 2>&1
  status=$?
  if [[ $status -eq 0 ]]; then INSTALLED_BY_US=0; else cat "$E2E_TMP/dpkg-r.log"; fi
  check "dpkg -r removes it" test "$status" -eq 0
  left=""
  for path in /usr/bin/hopfall "$HACKDIR/hopfall" "$CONFIGDIR/hopfall.xml" \
    /usr/share/man/man6/hopfall.6.gz /usr/share/doc/hopfall; do
    if [[ -e $path || -L $path ]]; then left+=" $path"; fi
  done
  check "nothing of it is left${left:+ (left:$left)}" test -z "$left"
  check "dpkg no longer lists it as installed" \
    test -z "$(dpkg-query -W -f='${Status}' hopfall 2>/dev/null | grep ' installed$')"
fi

summary
