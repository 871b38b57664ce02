#!/usr/bin/env bash
# Fuzzes the check and the adoption of a host's parameter sets, and the coding under them.
#
#   scripts/fuzz.sh [SECONDS] [LIBFUZZER OPTION...]
#
# The default is 20 minutes. New inputs gather in build-fuzz/corpus, where the next run finds them. An input that
# fails is left as build-fuzz/crash-*: `build-fuzz/fuzz-host-sets FILE` repeats it, and once the fault is mended
# it belongs in tests/fuzz/corpus, which every build replays.
source "$(dirname "$0")/common.sh"
cd "$root"

seconds=1200
if [[ ${1:--} != -* ]]; then
  seconds=$1
  shift
fi

require_packages "${build_packages[@]}" "${test_packages[@]}" clang libclang-rt-dev
cmake --preset fuzz
cmake --build --preset fuzz --parallel "$jobs"

mkdir -p build-fuzz/corpus
UBSAN_OPTIONS=print_stacktrace=1 build-fuzz/fuzz-host-sets -max_total_time="$seconds" -max_len=1024 -timeout=60 \
  -entropic_scale_per_exec_time=1 -print_final_stats=1 -artifact_prefix=build-fuzz/ "$@" \
  build-fuzz/corpus tests/fuzz/corpus
