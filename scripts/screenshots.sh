#!/usr/bin/env bash
# Pictures of the program's windows for the documentation: builds TrelvaneFC (Release, in
# build-shots), starts a private X server (Xvfb, 2560x1600x24, room for the doubled windows) on a
# free display with a scratch settings folder, and saves each window the program knows by name (or
# only the names given as arguments) to docs/screenshots/NAME.png. The same windows go, under the
# same names, to
#   docs/screenshots/large-font/  fonts at 1.5 times their size (144 dpi instead of 96, the
#                                 window system's scaling off: only text grows, not the layout)
#   docs/screenshots/scale-2/     everything drawn twice as large (QT_SCALE_FACTOR=2)
#   docs/screenshots/de/          the program asked for German (LANGUAGE=de)
# Only the pictures in docs/screenshots/ itself are kept in the repository.
# TRELVANE_SHOTS_PROGRAM=path uses a program built elsewhere instead of building one.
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
cmake --build "$build" --target TrelvaneFC trelvane-shell-launch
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

Xvfb "$display" -screen 0 2560x1600x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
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

# The program as the file managers' menu item starts it: the launcher reads the program's path
# from the (scratch) settings store, writes the selected presentations into a list file and starts
# `TrelvaneFC /files LIST`; the main window lists them and deletes the list. The picture goes into
# the folder given.
launched_from_file_manager() {
  local dir=$1
  local launcher
  launcher="$(dirname "$program")/trelvane-shell-launch"
  [[ -x "$launcher" ]] || { echo "no $launcher: the file-manager extension is not built" >&2; return 1; }
  local talks=$scratch/Talks
  mkdir -p "$talks" "$scratch/config/trelvane" "$scratch/tmp"
  for name in "Quarterly review.ppt" "Product launch.ppt" "Team offsite.pps"; do
    cp "$root/examples/sample.ppt" "$talks/$name"
  done
  echo "notes" > "$talks/notes.txt"
  printf '[HKEY_CURRENT_USER\\Software\\Brisomar Presentations, LLC\\Installer\\Trelvane File Compressor 2.0]\n"EXEPath"="%s"\n' \
    "$(readlink -f "$program")" > "$scratch/config/trelvane/registry.reg"
  TMPDIR=$scratch/tmp "$launcher" "$talks/Quarterly review.ppt" "$talks/notes.txt" "$talks/Product launch.ppt" \
    "$talks/Team offsite.pps"
  local window=""
  for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name "Trelvane File Compressor" 2>/dev/null | head -1) && [[ -n "$window" ]] && break
    sleep 0.1
  done
  [[ -n "$window" ]] || { echo "the program did not open its window" >&2; return 1; }
  # The list is read once the window is up; it is deleted after reading.
  for _ in $(seq 1 100); do
    [[ -z "$(ls -A "$scratch/tmp")" ]] && break
    sleep 0.1
  done
  [[ -z "$(ls -A "$scratch/tmp")" ]] || { echo "the list file was not deleted" >&2; return 1; }
  sleep 0.5
  import -window "$window" "$dir/launched-from-file-manager.png"
  # The launcher does not wait for the program; it ends here, before the X server goes.
  local pid
  pid=$(xdotool getwindowpid "$window" 2>/dev/null || true)
  if [[ -n "$pid" ]]; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  echo "$dir/launched-from-file-manager.png"
}

names=("$@")
[[ ${#names[@]} -gt 0 ]] || { mapfile -t names < <("$program" --screenshot-names); names+=(launched-from-file-manager); }

# Every window into the folder given, with the environment of the caller.
shoot() {
  local dir=$1
  mkdir -p "$dir"
  for name in "${names[@]}"; do
    if [[ "$name" == launched-from-file-manager ]]; then
      launched_from_file_manager "$dir"
      continue
    fi
    "$program" --screenshot "$name" "$dir/$name.png"
    echo "$dir/$name.png"
  done
}

shoot "$out"
(export QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=144; shoot "$out/large-font")
(export QT_SCALE_FACTOR=2; shoot "$out/scale-2")
(export LANGUAGE=de; shoot "$out/de")
(export LANGUAGE=de QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=144; shoot "$out/de/large-font")
(export LANGUAGE=de QT_SCALE_FACTOR=2; shoot "$out/de/scale-2")
# The README shows two of the variants beside the main window; they are kept in readme/.
if [[ $# -eq 0 ]]; then
  mkdir -p "$out/readme"
  cp "$out/de/results-finished.png" "$out/readme/results-finished-de.png"
  cp "$out/large-font/compression-settings.png" "$out/readme/compression-settings-large-font.png"
fi
