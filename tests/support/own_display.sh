#!/usr/bin/env bash
# Runs one test program on an X display of its own: a virtual server started
# for it and stopped after. Tests that move the pointer or hand keys to a
# focused window then run side by side without taking each other's input.
# Xvfb picks a free display number itself and writes it to the file once it
# serves it.
set -u
ready=$(mktemp "${TMPDIR:-/tmp}/zt_display.XXXXXX")
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$ready" 2>/dev/null &
server=$!
for _ in $(seq 1 200); do
  grep -q '^[0-9]' "$ready" 2>/dev/null && break
  if ! kill -0 "$server" 2>/dev/null; then break; fi
  sleep 0.05
done
display=$(head -n 1 "$ready" | tr -dc 0-9)
rm -f "$ready"
if [ -z "$display" ]; then
  echo "own_display.sh: Xvfb did not start for $1" >&2
  kill "$server" 2>/dev/null
  exit 1
fi
# The server goes with the run, however it ends.
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null' EXIT
DISPLAY=":$display" "$@"
