#!/usr/bin/env bash
# Checks the formatting of the tree: Prettier over the web code, service,
# benchmarks, tests and configuration (what .prettierignore leaves), and
# clang-format over the native sources in src/, tests/ and bench/.
# With --fix it rewrites the files instead of checking them.
# Exits non-zero and names the files when anything is not formatted.
set -uo pipefail
cd "$(dirname "$0")/.."

fix=0
case "${1:-}" in
  --fix) fix=1 ;;
  "") ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac

command -v clang-format >/dev/null || { echo "clang-format is not installed (scripts/setup.sh installs it)" >&2; exit 1; }

# Tracked and new (not ignored) native files.
mapfile -t native < <(git ls-files --cached --others --exclude-standard -- src tests bench |
  grep -E '\.(c|cc|cpp|h|hpp)$' | sort -u | while read -r f; do [[ -f "$f" ]] && echo "$f"; done)

status=0
if ((fix)); then
  npx prettier --write --log-level warn . || status=1
  ((${#native[@]})) && { clang-format -i --style=file "${native[@]}" || status=1; }
else
  npx prettier --check --log-level warn . || status=1
  ((${#native[@]})) && { clang-format --dry-run -Werror --style=file "${native[@]}" || status=1; }
  ((status)) && echo "Formatting differs: run npm run format" >&2
fi
exit "$status"
