#!/usr/bin/env bash
# Pictures of the program's windows for the documentation: builds TrelvaneFC (Release, in
# build-shots), starts a private X server (Xvfb, 1280x800x24) on a free display with a scratch
# settings folder, and saves each window the program knows by name (or only the names given as
# arguments) to docs/screenshots/NAME.png. TRELVANE_SHOTS_PROGRAM=path uses a program built
# elsewhere instead of building one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-shots
out=$root/docs/screenshots

if [[ -n "${TRELVANE_SHOTS_PROGRAM:-}" ]]; then
  program=$TRELVANE_SHOTS_PROGRAM
else
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELVANE_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target TrelvaneFC
program=$build/gui/TrelvaneFC
fi

scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# The first display number with neither a lock file nor a socket.
display=""
for n in $(seq 90 199); do
  if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=":$n"; break; fi
done
[[ -n "$display" ]] || { echo "no free X display" >&2; exit 1; }

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [[ -e /tmp/.X11-unix/X${display#:} ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$scratch/xvfb.log" >&2; exit 1; }
  sleep 0.1
done

mkdir -p "$out" "$scratch/config" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime
unset WAYLAND_DISPLAY
export LC_ALL=C.UTF-8

names=("$@")
[[ ${#names[@]} -gt 0 ]] || mapfile -t names < <("$program" --screenshot-names)
for name in "${names[@]}"; do
  "$program" --screenshot "$name" "$out/$name.png"
  echo "$out/$name.png"
done
