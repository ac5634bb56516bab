#!/usr/bin/env bash
# Sets up, builds and starts Pennova; under Xvfb when there is no display.
# The web service it signs in to runs on 127.0.0.1:${PENNOVA_SERVICE_PORT:-8787}:
# started here unless something already listens there, and stopped again
# when the program exits.
set -euo pipefail
cd "$(dirname "$0")/.."
port="${PENNOVA_SERVICE_PORT:-8787}"
scripts/setup.sh
# Only the program (with the web interface it carries): not the unit tests.
PENNOVA_SERVICE_ORIGIN="http://127.0.0.1:${port}" scripts/build.sh pennova
scripts/install-desktop-entry.sh
# polkit reads the action of the vault's device unlock from its actions folder.
if [[ -w /usr/share/polkit-1/actions ]]; then
  install -m 0644 config/polkit/co.kavri.pennova.policy /usr/share/polkit-1/actions/
fi

listening() { (exec 3<>"/dev/tcp/127.0.0.1/${port}") 2>/dev/null; }

service_pid=""
stop_service() {
  if [[ -n "$service_pid" ]] && kill -0 "$service_pid" 2>/dev/null; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
}
trap stop_service EXIT

if listening; then
  echo "Web service already listening on 127.0.0.1:${port}"
else
  node --import tsx service/src/main.ts --listen "127.0.0.1:${port}" &
  service_pid=$!
  for _ in $(seq 1 100); do
    listening && break
    kill -0 "$service_pid" 2>/dev/null || { echo "The web service did not start" >&2; exit 1; }
    sleep 0.1
  done
  listening || { echo "The web service did not start listening on 127.0.0.1:${port}" >&2; exit 1; }
fi

status=0
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: starting under Xvfb"
  dbus-run-session -- xvfb-run -a -s "-screen 0 1440x900x24" build/pennova "$@" || status=$?
else
  build/pennova "$@" || status=$?
fi
exit "$status"
