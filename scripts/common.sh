# shellcheck shell=bash
# Sourced by the other scripts. Nothing here reads standard input or writes standard output: they may carry video.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# shellcheck disable=SC2034
build_packages=(g++ cmake ninja-build libcli11-dev)
# shellcheck disable=SC2034
test_packages=(pkg-config libgtest-dev libgmock-dev libbenchmark-dev libde265-dev ffmpeg)

fail() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# Installs those of the given Debian packages that are missing.
require_packages() {
  if ! command -v apt-get >/dev/null; then
    echo "This is not Debian: assuming that your system has the equivalents of: $*" >&2
    return
  fi
  local package missing=() as_root=()
  for package in "$@"; do
    [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed* ]] || missing+=("$package")
  done
  ((${#missing[@]} > 0)) || return 0

  if ((EUID != 0)); then
    command -v sudo >/dev/null || fail "as root, please run: apt-get install ${missing[*]}"
    as_root=(sudo)
  fi
  echo "Installing what is missing${as_root:+ (with sudo)}: ${missing[*]}" >&2
  {
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  } </dev/null >&2
}

# build_product FOLDER [CMAKE OPTION...]: the library and the example as a user gets them.
build_product() {
  local folder=$1 generator=()
  shift
  # A folder that was configured by hand keeps its generator.
  [[ -f $folder/CMakeCache.txt ]] || generator=(-G Ninja)
  {
    cmake -S "$root" -B "$folder" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@"
    cmake --build "$folder" --parallel "$jobs"
  } </dev/null >&2
}

# generate_clip FILE SIZE PICTURES: a moving test pattern with a little noise, as Y4M.
generate_clip() {
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$2:rate=25,noise=alls=6:allf=t" -frames:v "$3" \
    -pix_fmt yuv420p -f yuv4mpegpipe "$1"
}
