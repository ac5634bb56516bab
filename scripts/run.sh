#!/usr/bin/env bash
# Sets up, builds and starts Pennova; under Xvfb when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
scripts/install-desktop-entry.sh
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: starting under Xvfb"
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1440x900x24" build/pennova "$@"
fi
exec build/pennova "$@"
