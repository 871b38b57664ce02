#!/usr/bin/env bash
# Builds and installs the product without the tests, and uses the installed tree as a host would.
source "$(dirname "$0")/../scripts/common.sh"
require_packages "${build_packages[@]}" binutils pkg-config ffmpeg

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

build_product "$root/build" -DQXHEVC_WERROR="${QXHEVC_WERROR:-OFF}"
cmake --install "$root/build" --prefix "$work/first-place"
mv first-place prefix
library=$(find "$work/prefix" -name libqxhevc.so)
libdir=$(dirname "$library")

exports=$(nm --dynamic --defined-only --format=just-symbols "$library")
[[ $exports == CreateQXHEVCEncoder ]] || fail "the library exports: $exports"
dynamic_entries() { objdump -p "$library" | awk -v tag="$1" '$1 == tag { print $2 }'; }
[[ $(dynamic_entries SONAME) == libqxhevc.so.1 ]] || fail "the soname is '$(dynamic_entries SONAME)'"
if dynamic_entries NEEDED | grep -vE '^(libstdc\+\+|libgcc_s|libm|libc|ld-linux-x86-64)\.so'; then
  fail "the library needs more than the C++ runtime"
fi

# expect_pictures FILE COUNT
expect_pictures() {
  local found
  found=$(ffprobe -v warning -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$1" 2>&1)
  [[ $found == "$2" ]] || fail "$1 should decode to $2 pictures: $found"
  rm "$1"
}

sed -n '/^```cpp$/,/^```$/{/^```/!p}' "$root/README.md" | diff - "$root/examples/minimal_host.cpp" ||
  fail "the README's host is not examples/minimal_host.cpp"

echo "A host built with find_package"
cmake -S "$root/.ci/host" -B host -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix"
cmake --build host
host/minimal_host
expect_pictures minimal.hevc 50

echo "A host built with pkg-config, in the oldest C++ that the header allows"
read -ra flags < <(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs qxhevc)
g++ -std=c++11 -Wall -Wextra -Wpedantic -Werror "$root/examples/minimal_host.cpp" "${flags[@]}" -o minimal_host
LD_LIBRARY_PATH=$libdir ./minimal_host
expect_pictures minimal.hevc 50

echo "The installed example"
generate_clip clip.y4m 320x180 10
prefix/bin/qxhevc-encode clip.y4m clip.hevc
expect_pictures clip.hevc 10
