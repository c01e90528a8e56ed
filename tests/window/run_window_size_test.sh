#!/usr/bin/env bash
# The main window on a screen no larger than its configured size: once the
# interface has loaded, the whole window (frame and title bar included) lies
# within the screen, and the window system knows it by the product's name.
#   run_window_size_test.sh <seconds> <screen WxH> <program> [args...]
set -u
seconds=$1 screen=$2
shift 2
log=$(mktemp)
verdict_file=$(mktemp)
home=$(mktemp -d)
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
export FERNQUILL_TRACE=1 LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
export SCREEN_W=${screen%x*} SCREEN_H=${screen#*x} LOG=$log VERDICT=$verdict_file SECONDS_LIMIT=$seconds
xvfb-run -a -s "-screen 0 ${screen}x24" bash -c '
  "$@" >"$LOG" 2>&1 &
  pid=$!
  verdict="WINDOW NEVER SHOWN"
  for _ in $(seq 1 $((SECONDS_LIMIT * 4))); do
    kill -0 $pid 2>/dev/null || break
    # The program'"'"'s largest top-level window (GTK keeps small helper windows too).
    window=$(xwininfo -root -children 2>/dev/null | grep "\"Fernquill\")" |
      sed -nE "s/.*0x[0-9a-f]+ \"([^\"]*)\".* ([0-9]+)x([0-9]+)\+(-?[0-9]+)\+(-?[0-9]+).*/\2 \3 \4 \5 \1/p" |
      sort -k1,1nr | head -1)
    if [ -n "$window" ] && grep -q "command update_check" "$LOG"; then
      read -r w h x y name <<<"$window"
      verdict="WINDOW ${w}x${h}+$x+$y NAMED \"$name\" ON $SCREEN_W""x$SCREEN_H"
      if [ "$w" -le "$SCREEN_W" ] && [ "$h" -le "$SCREEN_H" ] && [ "$name" = "Fern Quill" ]; then
        verdict="WINDOW FITS ${w}x${h}+$x+$y NAMED \"$name\""; break
      fi
    fi
    sleep 0.25
  done
  # A file of its own: the program still writes to its log at its own offset.
  echo "$verdict" >"$VERDICT"
  kill $pid 2>/dev/null; wait $pid 2>/dev/null; true' _ "$@"
cat "$log" "$verdict_file"
found=0
grep -q "^WINDOW FITS" "$verdict_file" && found=1
rm -rf "$log" "$verdict_file" "$home"
[ $found = 1 ]
