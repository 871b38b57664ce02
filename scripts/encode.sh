#!/usr/bin/env bash
# Installs what is missing, builds the example and runs it.
#
#   scripts/encode.sh IN.y4m OUT.hevc [OPTION...]   (--help lists the options)
#   scripts/encode.sh                               encodes a short generated clip
source "$(dirname "$0")/common.sh"

build=$root/build
require_packages "${build_packages[@]}"
[[ -x $build/qxhevc-encode ]] || echo "Building the encoder in $build ..." >&2
log=$(build_product "$build" 2>&1) || fail "the build failed:"$'\n'"$log"

if (($# > 0)); then
  exec "$build/qxhevc-encode" "$@"
fi

require_packages ffmpeg
generate_clip "$build/demo.y4m" 1280x720 100
"$build/qxhevc-encode" "$build/demo.y4m" "$build/demo.hevc"
rm "$build/demo.y4m"
printf 'Play it with: ffplay -autoexit %q\n' "$build/demo.hevc"
