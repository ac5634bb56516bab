#!/usr/bin/env bash
# Installs what building and testing Pennova needs on Debian 12 (run as root),
# then the web interface's packages. Safe to run again: it skips what is there.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl
  libgtk-4-dev libwebkitgtk-6.0-dev libsqlite3-dev nlohmann-json3-dev libbrotli-dev
  libcurl4-openssl-dev libgumbo-dev libsodium-dev libsecret-1-dev libgtest-dev googletest zlib1g-dev
  libx11-dev xvfb xauth dbus dbus-x11 webkit2gtk-driver xdotool xclip x11-utils libglib2.0-bin imagemagick gnome-keyring
  minisign clang-format desktop-file-utils xdg-utils policykit-1 libpolkit-gobject-1-dev chromium nodejs npm
  # Fonts for what notes hold beyond Latin text: emoji, Chinese, Japanese and Korean.
  fonts-noto-color-emoji fonts-noto-cjk
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A machine whose Node.js came from elsewhere keeps it.
if command -v node >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

lock_hash=$(sha256sum package-lock.json | cut -d' ' -f1)
if [[ "$(cat node_modules/.pennova-lock-hash 2>/dev/null)" != "$lock_hash" ]]; then
  npm ci --no-audit --no-fund
  echo "$lock_hash" > node_modules/.pennova-lock-hash
fi
