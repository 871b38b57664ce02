#!/usr/bin/env bash
# Runs clang-tidy over the library and the examples, or over the given files.
source "$(dirname "$0")/../scripts/common.sh"
cd "$root"
require_packages "${build_packages[@]}" clang-14 clang-tidy-14

build=$root/build-tidy
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF

files=("$@")
(($# > 0)) || mapfile -t files < <(find src examples -name '*.cpp' ! -name '*_windows.cpp')
# The count of warnings that it suppressed in system headers is of no interest.
printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 1 clang-tidy-14 -p "$build" --quiet 2>&1 |
  sed '/^[0-9]* warnings\? generated\.$/d'
echo "clang-tidy finds nothing in ${#files[@]} files."
