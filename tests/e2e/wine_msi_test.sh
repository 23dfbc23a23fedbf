#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows installer under Wine, as an administrator deploys it: msiexec /i puts Hopfall.scr in
# the 64-bit system folder and an entry in Programs and Features (name, version, publisher, icon,
# licence); the saver runs /s from there with its settings in the user's application data; a
# newer build upgrades in place, a changed rebuild of the same version replaces it, an older one is
# refused; msiexec /x leaves no file and no entry. The saver a user has chosen stays chosen
# throughout.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

VERSION=$(sed -nE 's/^project\(Hopfall VERSION ([0-9.]+) .*/\1/p' "$E2E_ROOT/CMakeLists.txt")
WIN_BUILD="$E2E_ROOT/build/windows"
MSI="$WIN_BUILD/dist/Hopfall-$VERSION-x64.msi"
SHIPPED="$WIN_BUILD/shipped/Hopfall.scr"
UNINSTALL='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
DESKTOP_KEY='HKCU\Control Panel\Desktop'
CHOSEN='C:\windows\system32\someone-elses.scr'

log "building $MSI"
rm -f "$MSI"
cmake --build "$WIN_BUILD" --target msi >"$E2E_TMP/build-msi.log" 2>&1
check "the msi target builds Hopfall-$VERSION-x64.msi" test -s "$MSI"
if [[ ! -s "$MSI" ]]; then
  tail -n 20 "$E2E_TMP/build-msi.log"
  summary
  exit
fi
# build_msi VERSION OUTPUT: the same installer with another version, as a later release makes it.
build_msi() {
  cmake -DVERSION="$1" -DSCR="$SHIPPED" -DTEXT_DIR="${TEXT_DIR:-$WIN_BUILD/windows-text}" -DOUTPUT="$2" \
    -P "$E2E_ROOT/cmake/msi.cmake" >>"$E2E_TMP/build-msi.log" 2>&1
}
IFS=. read -r major minor patch <<<"$VERSION"
NEWER="$major.$minor.$((patch + 1))"
build_msi "$NEWER" "$E2E_TMP/newer.msi"
# A rebuild of the same version that differs (its README.txt here); one that does not is the same
# installer, byte for byte.
build_msi "$NEWER" "$E2E_TMP/newer-again.msi"
check "a $NEWER installer built again from the same files is the same bytes" \
  cmp -s "$E2E_TMP/newer.msi" "$E2E_TMP/newer-again.msi"
mkdir "$E2E_TMP/changed-text"
cp "$WIN_BUILD/windows-text/README.txt" "$WIN_BUILD/windows-text/LICENSE.txt" "$E2E_TMP/changed-text/"
printf 'Rebuilt.\r\n' >>"$E2E_TMP/changed-text/README.txt"
TEXT_DIR="$E2E_TMP/changed-text" build_msi "$NEWER" "$E2E_TMP/newer-rebuilt.msi"
check "a $NEWER installer and a changed rebuild of it are made" \
  test -s "$E2E_TMP/newer.msi" -a -s "$E2E_TMP/newer-rebuilt.msi"

# property MSI NAME: a row of the installer's Property table.
property() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v n="$2" '$1 == n { print $2 }'; }
check "the installer is for x64 machines" \
  test "$(msiinfo suminfo "$MSI" | sed -n 's/^Template: //p')" = "x64;1033"
check "it installs for every user (ALLUSERS=1)" test "$(property "$MSI" ALLUSERS)" = 1
check "its upgrade code is the same in every build" \
  test "$(property "$MSI" UpgradeCode)" = "$(property "$E2E_TMP/newer.msi" UpgradeCode)" -a \
  "$(property "$MSI" ProductCode)" != "$(property "$E2E_TMP/newer.msi" ProductCode)"

start_xvfb 24 800x600 || { fail "xvfb" "no display"; summary; exit 1; }
setup_wine
SYSTEM32="$WINEPREFIX/drive_c/windows/system32"
PROGRAMS="$WINEPREFIX/drive_c/Program Files/Hopfall"

# msiexec ARGS...: Wine's msiexec, quiet; its exit code.
msiexec() { wine msiexec "$@" /qn >>"$E2E_TMP/msiexec.log" 2>&1; }
winpath() { winepath -w "$1" 2>/dev/null; }
# entries: "PRODUCTCODE VERSION" of each Programs and Features entry named Hopfall.
entries() {
  wine reg query "$UNINSTALL" /s 2>/dev/null | tr -d '\r' | awk '
    /^HKEY_/ { key = $0; sub(/.*\\/, "", key); name = ""; version = ""; next }
    $1 == "DisplayName" { name = substr($0, index($0, "REG_SZ") + 10) }
    $1 == "DisplayVersion" { version = $3 }
    /^$/ && name == "Hopfall" { print key, version; name = "" }
    END { if (name == "Hopfall") print key, version }'
}
# value KEY NAME: a registry value's data.
value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v n="$2" '$1 == n { sub(/^ *[^ ]+ +REG_[A-Z_]+ +/, ""); print }'
}
chosen() { value "$DESKTOP_KEY" SCRNSAVE.EXE; }

# Someone else's saver is the chosen one; nothing below may change that.
wine reg add "$DESKTOP_KEY" /v SCRNSAVE.EXE /d "$CHOSEN" /f >/dev/null 2>&1

msiexec /i "$(winpath "$MSI")"
check "msiexec /i installs it (exit $?)" test $? -eq 0
check "Hopfall.scr is in the 64-bit system folder, the bytes shipped" cmp "$SHIPPED" "$SYSTEM32/Hopfall.scr"
check "nothing went to the 32-bit system folder" test ! -e "$WINEPREFIX/drive_c/windows/syswow64/Hopfall.scr"
check "README.txt and LICENSE.txt are in Program Files\\Hopfall" \
  test -s "$PROGRAMS/README.txt" -a -s "$PROGRAMS/LICENSE.txt"
read -r product version <<<"$(entries)"
check "Programs and Features lists Hopfall $VERSION once (got: $(entries | tr '\n' ';'))" \
  test "$(entries | wc -l)" -eq 1 -a "$version" = "$VERSION"
key="$UNINSTALL\\$product"
check "its publisher is Hopfall developers" test "$(value "$key" Publisher)" = "Hopfall developers"
check "its comments name the licence" grep -q "MIT License" <<<"$(value "$key" Comments)"
check "it is removed, not modified (NoModify)" test "$(value "$key" NoModify)" = 0x1
# Programs and Features draws an installer's product with the icon it registers.
packed=$(wine reg query 'HKLM\Software\Classes\Installer\Products' /s 2>/dev/null | tr -d '\r' |
  awk '/^HKEY_/ { key = $0 } $1 == "ProductName" && $3 == "Hopfall" { print key; exit }')
icon=$(value "$packed" ProductIcon)
icon_unix=$(winepath -u "$icon" 2>/dev/null)
check "its icon is registered and is resources/hopfall.ico ($icon)" \
  cmp "$E2E_ROOT/resources/hopfall.ico" "${icon_unix:-/nonexistent}"
check "the chosen saver is still someone else's" test "$(chosen)" = "$CHOSEN"

# Windows starts savers in the system folder, which an ordinary user may not write: with the
# settings in the user's application data (black, as saved there), /s from the system folder
# falls over black. Root writes anywhere, so the saver runs without the capabilities that
# override file permissions.
appdata="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Hopfall"
mkdir -p "$appdata"
printf '[HOPFALL2]\r\nPTNNUM=2\r\n' >"$appdata/Hopfall.ini"
show_desktop 800x600 wine-msi-desktop
prime_pointer 700 500
chmod 555 "$SYSTEM32"
SCR_RUNNER=(setpriv --bounding-set -dac_override,-dac_read_search,-fowner)
SCR_FOLDER=$SYSTEM32
SCR='C:\windows\system32\Hopfall.scr'
wineserver -k
wineserver -w
"${SCR_RUNNER[@]}" wineserver -p
run_scr /s
if wait_for_window '^Screen Saver$' 30 >/dev/null; then
  sleep 2
  screenshot wine-msi-saver
  mean=$(image_mean "$ARTIFACTS/wine-msi-saver.png")
  desktop_mean=$(image_mean "$ARTIFACTS/wine-msi-desktop.png")
  check "the installed saver runs /s from the system folder and falls over black as the user's settings say (mean $mean, desktop $desktop_mean)" \
    awk -v m="$mean" -v d="$desktop_mean" 'BEGIN { exit !(m > 0 && m < d / 4) }'
  xdotool mousemove 100 100
  if wait_exit "$SCR_PID" 15; then
    check "it closes on a move with exit code 0 (got $EXIT_CODE)" test "$EXIT_CODE" -eq 0
  else
    fail "it closes on a move" "still running"
    stop_pid "$SCR_PID"
  fi
else
  fail "the installed saver opens its window from the system folder" "no window named Screen Saver"
  stop_pid "$SCR_PID"
fi
check "it wrote nothing in the system folder" test ! -e "$SYSTEM32/Hopfall.ini"
chmod 755 "$SYSTEM32"
SCR_RUNNER=()
SCR_FOLDER=""
wineserver -k
wineserver -w
wineserver -p

msiexec /i "$(winpath "$E2E_TMP/newer.msi")"
check "msiexec /i of $NEWER upgrades it (exit $?)" test $? -eq 0
read -r newer_product version <<<"$(entries)"
check "one entry, now $NEWER (got: $(entries | tr '\n' ';'))" \
  test "$(entries | wc -l)" -eq 1 -a "$version" = "$NEWER" -a "$newer_product" != "$product"
check "Hopfall.scr is still in the system folder" cmp "$SHIPPED" "$SYSTEM32/Hopfall.scr"

msiexec /i "$(winpath "$E2E_TMP/newer-rebuilt.msi")"
check "a changed rebuild of $NEWER installs over it (exit $?)" test $? -eq 0
read -r rebuilt_product version <<<"$(entries)"
check "one entry, the rebuild's (got: $(entries | tr '\n' ';'))" \
  test "$(entries | wc -l)" -eq 1 -a "$rebuilt_product" != "$newer_product"

msiexec /i "$(winpath "$MSI")"
check "the older $VERSION is refused over $NEWER (exit $?)" test $? -ne 0
check "and $NEWER stays (got: $(entries | tr '\n' ';'))" test "$(entries)" = "$rebuilt_product $NEWER"
check "the chosen saver is still someone else's after the upgrades" test "$(chosen)" = "$CHOSEN"

msiexec /x "$(winpath "$E2E_TMP/newer-rebuilt.msi")"
check "msiexec /x removes it (exit $?)" test $? -eq 0
check "no Hopfall.scr is left in the system folder" test ! -e "$SYSTEM32/Hopfall.scr"
check "no Program Files\\Hopfall is left" test ! -e "$PROGRAMS"
check "no Programs and Features entry is left (got: $(entries | tr '\n' ';'))" test -z "$(entries)"
check "no uninstall key of any build is left" \
  test -z "$(wine reg query "$UNINSTALL" 2>/dev/null | tr -d '\r' | grep -F -e "$product" -e "$newer_product" -e "$rebuilt_product")"
check "no installer registration of Hopfall is left" \
  test -z "$(wine reg query 'HKLM\Software\Classes\Installer\Products' /s 2>/dev/null | tr -d '\r' | grep 'ProductName.*Hopfall')"
check "the user's settings stay theirs" test -s "$appdata/Hopfall.ini"
check "the chosen saver is still someone else's after the removal" test "$(chosen)" = "$CHOSEN"

stop_xvfb
summary
