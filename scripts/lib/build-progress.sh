# Sourced by scripts/run.

# Reads a build's output on standard input, keeps all of it in the log file
# named, and shows its progress: Ninja's [n/N] on one line updated in place on
# a terminal, else a line at every tenth of the way.
show_build_progress() {
  local log=$1 line done_steps total what tenth shown=-1 shown_of=0 width=80 terminal=0 built=0
  if [[ -t 1 ]]; then
    terminal=1
    width=$(tput cols 2>/dev/null || echo 0)
    ((width >= 20)) || width=80
  fi
  : >"$log"
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\ (.*)$ ]]; then
      done_steps=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]} what=${BASH_REMATCH[3]}
      built=1
      if ((terminal)); then
        line="  [$done_steps/$total] $what"
        printf '\r\033[K%s' "${line:0:width-1}"
      else
        # Ninja may check its own files first, as a count of its own.
        tenth=$((done_steps * 10 / total))
        if ((tenth != shown || total != shown_of)); then
          shown=$tenth shown_of=$total
          printf '  [%s/%s] %s\n' "$done_steps" "$total" "$what"
        fi
      fi
    elif [[ $line == setup:* ]]; then
      # Packages being installed take a while of their own.
      ((terminal)) && printf '\r\033[K'
      printf '  %s\n' "$line"
    fi
  done
  ((terminal && built)) && printf '\r\033[K'
  return 0
}

# Runs the build command given after the log file, showing its progress, and
# answers its status. Its output ends alike whether it succeeded or not (a
# failed step is followed by Ninja's "build stopped"), so only a build whose
# command succeeded, and that had steps to run, is said to be built.
build_with_progress() {
  local log=$1 started=$SECONDS status
  shift
  if "$@" 2>&1 | show_build_progress "$log"; then
    status=0
  else
    status=${PIPESTATUS[0]}
    # The build went through but its output could not be kept.
    ((status != 0)) || status=1
  fi
  if ((status == 0)) && grep -qE '^\[[0-9]+/[0-9]+\] ' "$log"; then
    printf '  built in %d s\n' $((SECONDS - started))
  fi
  return "$status"
}
