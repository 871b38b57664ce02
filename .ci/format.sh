#!/usr/bin/env bash
# Checks the formatting of all C++ files; with --fix, rewrites them.
source "$(dirname "$0")/../scripts/common.sh"
cd "$root"
require_packages clang-format-14

mode=(--dry-run --Werror)
[[ ${1:-} != --fix ]] || mode=(-i)
find include src examples tests bench \( -name '*.h' -o -name '*.cpp' \) -print0 |
  xargs -0 -P "$jobs" -n 16 clang-format-14 "${mode[@]}"
echo "The formatting is right."
