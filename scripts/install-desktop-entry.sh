#!/usr/bin/env bash
# Registers Pennova for the user as the handler of pennova: links.
set -euo pipefail
cd "$(dirname "$0")/.."
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
sed "s|@EXEC@|\"$(pwd)/build/pennova\"|" assets/co.kavri.pennova.desktop.in > "$apps/co.kavri.pennova.desktop"
update-desktop-database "$apps" 2>/dev/null || true
xdg-mime default co.kavri.pennova.desktop x-scheme-handler/pennova 2>/dev/null || true
