#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and benchmarks with. Idempotent and
# silent when everything is already present; needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  clang libclang-rt-14-dev            # libFuzzer and the sanitizers
  clang-tidy                          # static analysis (run-clang-tidy-14)
  zlib1g-dev libjpeg62-turbo-dev libpng-dev
  libtiff-dev                         # TIFF pictures in .pptx packages
  libpugixml-dev                      # the recently-used bookmark file and the XML parts of .pptx packages
  libzip-dev                          # .pptx packages (ZIP archives)
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-olefile             # independent readers for the corpus suites:
  libapache-poi-java default-jdk-headless
  libreoffice-impress libreoffice-calc libreoffice-writer poppler-utils   # rendering, for comparing pages
  python3-uno                         # slides counted by LibreOffice through UNO
  python3-numpy                       # page similarity
  imagemagick libjpeg-turbo-progs     # computed photographs for the photo-heavy decks
  hyperfine zip                       # benchmarks (zip: the archive benchmark's reference)
  qt6-base-dev qt6-base-dev-tools libgl-dev   # the desktop program (Widgets, Network, Test)
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n   # its translations: lupdate, lrelease, Qt's own texts
  xvfb xauth x11-utils xdotool desktop-file-utils   # the program in a real X session, screenshots, desktop entry
  shared-mime-info                    # the MIME types the desktop entry offers the program for
  librsvg2-bin                        # scripts/render-icons.sh
  xdg-utils unzip                     # mail hand-off (xdg-email); archives checked by unzip -t
  libnautilus-extension-dev           # the GNOME Files context-menu module
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
