# Sourced by scripts/build and scripts/run. A build folder configured for a
# clone at another path (the clone was moved or copied with it) has a cache
# CMake refuses: forget the configuration there, so that CMake configures
# afresh. What was built stays; whatever depends on the old path is built again.

# The path of the clone the build folder was configured for, when that is not
# `source`: prints nothing for a folder of this clone, or one not configured yet.
build_folder_made_elsewhere() {
  local build=$1 source=$2 made_in
  [[ -f $build/CMakeCache.txt ]] || return 0
  made_in=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
  if [[ -n $made_in && -d $made_in ]] && [[ $(cd "$made_in" && pwd -P) == $(cd "$source" && pwd -P) ]]; then
    return 0
  fi
  echo "${made_in:-another folder}"
}

forget_build_folder_of_another_path() {
  local build=$1 source=$2 made_in
  made_in=$(build_folder_made_elsewhere "$build" "$source")
  [[ -n $made_in ]] || return 0
  echo "build: $build was configured for $made_in; configuring it afresh for $(cd "$source" && pwd -P)" >&2
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
}
