#!/usr/bin/env bash
# scripts/run says a build was built only when it succeeded: a build whose
# step fails, or that is killed, is said to have failed, with the end of its
# log, and nothing runs after it.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# A copy of scripts/run with a build of each kind in place of scripts/build,
# and a `node` that refuses, so that a run ends right after its build.
mkdir -p "$root/clone/scripts/lib" "$root/bin"
cp "$here/scripts/run" "$root/clone/scripts/"
cp "$here/scripts/lib/"*.sh "$root/clone/scripts/lib/"
printf '#!/bin/sh\necho "node: not in this test" >&2\nexit 3\n' >"$root/bin/node"
chmod +x "$root/bin/node"

steps='echo "[1/3] Building CXX object a.o"; echo "[2/3] Building CXX object b.o"'
# name | the build's commands | exit status of scripts/run | says "built in" | says "The build failed"
cases=(
  "a step fails|$steps; echo 'FAILED: b.o'; echo 'ninja: build stopped: subcommand failed.'; exit 1|1|no|yes"
  "the build is killed|$steps; kill -TERM \$\$|1|no|yes"
  "it succeeds|$steps; echo '[3/3] Linking CXX executable fernquill-serve'|1|yes|no"
  "nothing to do|echo 'ninja: no work to do.'|1|no|no"
)
failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name body want_status want_built want_failed <<<"$entry"
  printf '#!/usr/bin/env bash\n%s\n' "$body" >"$root/clone/scripts/build"
  chmod +x "$root/clone/scripts/build"
  rm -rf "$root/clone/build"
  set +e
  said=$(cd "$root" && env -u DISPLAY -u WAYLAND_DISPLAY -u FQ_RUN_KEYRING -u DBUS_SESSION_BUS_ADDRESS \
    PATH="$root/bin:$PATH" clone/scripts/run </dev/null 2>&1)
  status=$?
  set -e
  built=no failed=no
  [[ $said == *"built in "* ]] && built=yes
  [[ $said == *"The build failed. The end of build/run-build.log:"* ]] && failed=yes
  if [[ $status != "$want_status" || $built != "$want_built" || $failed != "$want_failed" ]]; then
    echo "FAIL ($name): exit $status, built: $built, failed: $failed; it said:"
    printf '%s\n' "$said" | sed 's/^/  | /'
    failures=$((failures + 1))
  elif [[ $want_failed == yes && $said != *"[2/3] Building CXX object b.o"* ]]; then
    echo "FAIL ($name): the end of the build's log was not shown"
    failures=$((failures + 1))
  fi
done
((failures == 0)) || exit 1
echo "ok"
