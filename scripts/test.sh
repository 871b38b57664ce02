#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the tests.
#
#   scripts/test.sh [release | clang | asan | tsan] [CTEST OPTION...]
#
# For example, `scripts/test.sh tsan -L streams` runs tests/streams under the thread sanitizer.
source "$(dirname "$0")/common.sh"
cd "$root"

preset=release
if [[ ${1:--} != -* ]]; then
  preset=$1
  shift
fi

packages=("${build_packages[@]}" "${test_packages[@]}")
[[ $preset != clang ]] || packages+=(clang)
require_packages "${packages[@]}"

cmake --preset "$preset" -DQXHEVC_WERROR="${QXHEVC_WERROR:-OFF}"
cmake --build --preset "$preset" --parallel "$jobs"
ctest --preset "$preset" --parallel "$jobs" "$@"
