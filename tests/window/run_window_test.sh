#!/usr/bin/env bash
# Runs a window-host program under Xvfb until it prints the expected line.
#   run_window_test.sh <seconds> <pattern> <screenshot.png|-> <program> [args...]
set -u
seconds=$1 pattern=$2 shot=$3
shift 3
log=$(mktemp)
home=$(mktemp -d)
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
export FERNQUILL_TRACE=1 LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
# A script may lay out the data folder first: FQ_WINDOW_HOME_SETUP=<script>, given the home.
if [ -n "${FQ_WINDOW_HOME_SETUP:-}" ]; then "$FQ_WINDOW_HOME_SETUP" "$home" || exit 1; fi
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  "$@" >"'"$log"'" 2>&1 &
  pid=$!
  for _ in $(seq 1 '"$((seconds * 4))"'); do
    grep -q -- "'"$pattern"'" "'"$log"'" && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.25
  done
  if [ "'"$shot"'" != "-" ]; then sleep 1; import -window root "'"$shot"'" 2>/dev/null; fi
  kill $pid 2>/dev/null; wait $pid 2>/dev/null; true' _ "$@"
cat "$log"
found=0
grep -q -- "$pattern" "$log" && found=1
rm -rf "$log" "$home"
[ $found = 1 ]
