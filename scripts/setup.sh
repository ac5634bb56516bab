#!/usr/bin/env bash
# Installs what building and testing Pennova needs on Debian 12 (run as root),
# then the web interface's packages. Safe to run again: it skips what is there.
#
#   scripts/setup.sh [debian|npm|npm-addons]    (default: all three, in that order)
#
# `npm` installs the packages without compiling the native addon
# (better-sqlite3, built from source here: most of the set-up's time, on one
# core); `npm-addons` compiles it. Only the service and its tests load it, so
# the test command compiles it beside the interface bundle and the native trees.
set -euo pipefail
cd "$(dirname "$0")/.."
part="${1:-all}"
case "$part" in
  all | debian | npm | npm-addons) ;;
  *) echo "usage: scripts/setup.sh [debian|npm|npm-addons]" >&2; exit 2 ;;
esac

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl
  libgtk-4-dev libwebkitgtk-6.0-dev libsqlite3-dev nlohmann-json3-dev libbrotli-dev
  libcurl4-openssl-dev libgumbo-dev libsodium-dev libsecret-1-dev libgtest-dev googletest zlib1g-dev
  libx11-dev xvfb xauth dbus dbus-x11 webkit2gtk-driver xdotool xclip x11-utils libglib2.0-bin imagemagick gnome-keyring
  minisign clang-format desktop-file-utils xdg-utils policykit-1 libpolkit-gobject-1-dev chromium nodejs npm
  # Fonts for what notes hold beyond Latin text: emoji, Chinese, Japanese and Korean.
  fonts-noto-color-emoji fonts-noto-cjk
)

debian_packages() {
  local missing=() filtered=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # A machine whose Node.js came from elsewhere keeps it.
  if command -v node >/dev/null 2>&1; then
    for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
    missing=("${filtered[@]}")
  fi
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# node_modules/.pennova-lock-hash names the package-lock.json the packages
# were installed from, and .pennova-addons-hash the one the addon was built for.
lock_hash=$(sha256sum package-lock.json | cut -d' ' -f1)
npm_packages() {
  if [[ "$(cat node_modules/.pennova-lock-hash 2>/dev/null)" != "$lock_hash" ]]; then
    npm ci --no-audit --no-fund --ignore-scripts
    # The install scripts held back, but the addon's: esbuild's.
    npm rebuild esbuild
    echo "$lock_hash" > node_modules/.pennova-lock-hash
  fi
}
npm_addons() {
  if [[ "$(cat node_modules/.pennova-addons-hash 2>/dev/null)" != "$lock_hash" ]]; then
    npm rebuild better-sqlite3
    echo "$lock_hash" > node_modules/.pennova-addons-hash
  fi
}

[[ "$part" != all && "$part" != debian ]] || debian_packages
[[ "$part" != all && "$part" != npm ]] || npm_packages
[[ "$part" != all && "$part" != npm-addons ]] || npm_addons
