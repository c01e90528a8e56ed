#!/usr/bin/env bash
# A clone moved (or copied) with its build folder configures again instead of
# failing on CMake's cache of the old path; a build folder of the clone's own
# path keeps its cache.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/build-folder.sh"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

mkdir -p "$root/first"
printf 'cmake_minimum_required(VERSION 3.20)\nproject(moved LANGUAGES NONE)\n' >"$root/first/CMakeLists.txt"
cmake -S "$root/first" -B "$root/first/build" >/dev/null

# The same folder keeps what it has.
touch "$root/first/build/CMakeFiles/kept"
forget_build_folder_of_another_path "$root/first/build" "$root/first" 2>/dev/null
[[ -f $root/first/build/CMakeFiles/kept ]] || { echo "FAIL: the cache of the clone's own path was forgotten"; exit 1; }

for how in moved copied; do
  if [[ $how == moved ]]; then mv "$root/first" "$root/second"; else cp -a "$root/second" "$root/third"; fi
  target=$root/second
  [[ $how == copied ]] && target=$root/third
  if cmake -S "$target" -B "$target/build" >/dev/null 2>&1; then
    echo "FAIL: CMake took a cache made at another path ($how), so this test shows nothing"
    exit 1
  fi
  forget_build_folder_of_another_path "$target/build" "$target" 2>/dev/null
  cmake -S "$target" -B "$target/build" >/dev/null || { echo "FAIL: a $how clone did not configure again"; exit 1; }
  grep -q "^CMAKE_HOME_DIRECTORY:INTERNAL=$target\$" "$target/build/CMakeCache.txt" || { echo "FAIL: the cache names another path"; exit 1; }
done
echo "ok"
