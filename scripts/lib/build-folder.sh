# Sourced by scripts/build. A build folder configured for a clone at another
# path (the clone was moved or copied with it) has a cache CMake refuses:
# forget the configuration there, so that CMake configures afresh. What was
# built stays; whatever depends on the old path is built again.
forget_build_folder_of_another_path() {
  local build=$1 source=$2 made_in
  [[ -f $build/CMakeCache.txt ]] || return 0
  made_in=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
  if [[ -n $made_in && -d $made_in ]] && [[ $(cd "$made_in" && pwd -P) == $(cd "$source" && pwd -P) ]]; then
    return 0
  fi
  echo "build: $build was configured for ${made_in:-another folder}; configuring it afresh for $(cd "$source" && pwd -P)" >&2
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
}
