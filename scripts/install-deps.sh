#!/usr/bin/env bash
# Installs the Debian packages Velmora needs to build, run and test.
# Idempotent: only packages that are missing are installed.
#   scripts/install-deps.sh          build and run
#   scripts/install-deps.sh --test   also what the test suite needs, with
#                                    the Windows stage: the web view SDK
#                                    restored from NuGet (scripts/webview2/)
set -euo pipefail

build_pkgs=(
  build-essential cmake pkg-config ninja-build
  libwebkit2gtk-4.1-dev libgtk-3-dev
  libbrotli-dev nlohmann-json3-dev libssl-dev
)
run_pkgs=(
  libgl1-mesa-dri fonts-dejavu-core dbus-x11 xdg-utils
)
test_pkgs=(
  libgtest-dev libgmock-dev libbenchmark-dev nodejs
  xvfb xauth x11-utils xdotool imagemagick libx11-dev dbus openbox
  weston
  python3 python3-gi gir1.2-glib-2.0 openssl iproute2
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 nsis python3-pefile p7zip-full
  desktop-file-utils appstream lintian rpm cpio
)

want=("${build_pkgs[@]}" "${run_pkgs[@]}")
if [[ "${1:-}" == "--test" ]]; then
  want+=("${test_pkgs[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all packages present"
else
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  echo "install-deps: done"
fi

# The Windows stage: the cross build compiles against the web view SDK,
# which comes from NuGet, not from Debian.
if [[ "${1:-}" == "--test" ]]; then
  "$(dirname "$0")/webview2/restore.sh"
fi
