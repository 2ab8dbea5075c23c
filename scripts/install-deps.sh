#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need, and only what is
# missing. Package lists live in scripts/packages/*.txt, one name a line.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
lists=("$@")
[ ${#lists[@]} -gt 0 ] || lists=("$here"/packages/*.txt)

wanted=$(grep -hv '^\s*#' "${lists[@]}" | awk 'NF { print $1 }' | sort -u)
# Names that installed packages provide count as present (e.g. a Node.js build that bundles npm).
provided=$(dpkg-query -W -f='${db:Status-Status}\t${Provides}\n' 2>/dev/null |
    awk -F'\t' '$1 == "installed" { print $2 }' | tr ',' '\n' | awk 'NF { print $1 }' | sort -u)
missing=()
for package in $wanted; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = "installed" ] || grep -qxF "$package" <<<"$provided" || missing+=("$package")
done

[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Installing ${missing[*]} needs root or sudo." >&2; exit 1; }
    as_root=(sudo)
fi

echo "Installing: ${missing[*]}"
# Jack's installer asks about real-time priority; the default answer is fine here.
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
