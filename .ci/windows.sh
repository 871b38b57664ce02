#!/usr/bin/env bash
# Cross-builds and installs the DLL and the example, and holds them under Wine against the Linux build.
source "$(dirname "$0")/../scripts/common.sh"
require_packages "${build_packages[@]}" g++-mingw-w64-x86-64-posix wine wine64 ffmpeg

werror=-DQXHEVC_WERROR=${QXHEVC_WERROR:-OFF}
build_product "$root/build" "$werror"
build_product "$root/build-windows" "$werror" --toolchain "$root/cmake/mingw-w64.cmake"

work=$(mktemp -d)
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml,winemenubuilder.exe='
trap 'wineserver --kill || true; wineserver --wait; rm -rf "$work"' EXIT
cd "$work"
cmake --install "$root/build-windows" --prefix "$work/prefix"
dll=prefix/bin/qxhevc.dll
example=prefix/bin/qxhevc-encode.exe

headers() { x86_64-w64-mingw32-objdump -p "$@"; }
exports=$(headers $dll | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p')
[[ $exports == CreateQXHEVCEncoder ]] || fail "the DLL exports: $exports"
if headers $dll $example | sed -n 's/^\s*DLL Name: //p' | grep -viE '^(kernel32|msvcrt|advapi32|qxhevc)\.dll$'; then
  fail "a DLL is imported that Windows does not have"
fi

wine wineboot --init >wineboot.log 2>&1 || fail "Wine does not start: $(cat wineboot.log)"
pictures=20
generate_clip clip.y4m 416x234 $pictures

# Through the standard streams, which Windows would treat as text.
for quality in 0 6; do
  options=(--quality "$quality" --threads 4 --qp 27 --gop IBBBPBBBP --hierarchical-b --sao)
  "$root/build/qxhevc-encode" clip.y4m linux.hevc "${options[@]}"
  wine $example - - "${options[@]}" <clip.y4m >windows.hevc
  cmp linux.hevc windows.hevc || fail "Windows writes other bytes at quality $quality"
done

key='HKCU\SoftWare\Quorvex\Runbench\Settings'
if wine reg query "$key" >/dev/null 2>&1; then fail "the registry was written without the timing dump"; fi
wine reg add "$key" /f /v Enable /t REG_DWORD /d 1
wine reg add "$key" /f /v DumpFilePath /t REG_SZ /d 'C:\timing.txt'
wine $example clip.y4m windows.hevc
report=$(grep -A 1 -e '--< Total >--' "$WINEPREFIX/drive_c/timing.txt") || fail "there is no timing dump"
[[ $report == *"Number of coded frame : $pictures"$'\r' ]] || fail "the timing dump says: $report"
total=$(wine reg query "$key" /v 'Total Frame' | tr -d '\r' | awk '/REG_DWORD/ { print $NF }') || true
((${total:-0} == pictures)) || fail "\"Total Frame\" is '$total', not $pictures"
echo "Windows gives the same bytes as Linux, and the registry switches the timing dump."
