#!/usr/bin/env bash
# Registers Pennova for the user as the handler of pennova: links.
#
#   scripts/install-desktop-entry.sh [PROGRAM]    (default: build/pennova of this checkout)
#
# The program's path goes into the entry's Exec line as the desktop-entry
# format spells it: as it is when it holds no character the format reserves
# (what launchers that split Exec at blanks without removing quotes, such as
# xdg-open outside GNOME and KDE, need), quoted and escaped when it does.
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-$(pwd)/build/pennova}"

# One argument of an Exec line.
exec_argument() {
  local arg="${1//%/%%}" # a literal % is written twice everywhere in Exec
  local reserved=$' \t\n"\'\\><~|&;$*?#()`'
  local i needs_quotes=0
  for ((i = 0; i < ${#arg}; i++)); do
    [[ "$reserved" == *"${arg:i:1}"* ]] && needs_quotes=1 && break
  done
  if ((needs_quotes == 0)); then
    printf '%s' "$arg"
    return
  fi
  # Inside double quotes a backslash, quote, backtick or dollar takes a
  # backslash; the value is then a string, whose own escape doubles every
  # backslash once more.
  local quoted="" c
  for ((i = 0; i < ${#arg}; i++)); do
    c="${arg:i:1}"
    case "$c" in
      '\' | '"' | '`' | '$') quoted+="\\$c" ;;
      $'\n') quoted+='\n' ;;
      $'\t') quoted+='\t' ;;
      *) quoted+="$c" ;;
    esac
  done
  quoted="${quoted//\\/\\\\}"
  printf '"%s"' "$quoted"
}

apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
template="$(<assets/co.kavri.pennova.desktop.in)"
exec_line="$(exec_argument "$program")"
printf '%s%s%s\n' "${template%%@EXEC@*}" "$exec_line" "${template#*@EXEC@}" > "$apps/co.kavri.pennova.desktop"
update-desktop-database "$apps" 2>/dev/null || true
xdg-mime default co.kavri.pennova.desktop x-scheme-handler/pennova 2>/dev/null || true
