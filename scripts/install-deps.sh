#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need, and only what is
# missing. Package lists live in scripts/packages/*.txt, one name a line; a name followed by
# release code names (e.g. "jack-example-tools trixie") is wanted on those releases only, as
# /etc/os-release names this one. Debian 12 (bookworm) and 13 (trixie) are supported.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
lists=("$@")
full_setup=0
[ ${#lists[@]} -gt 0 ] || { lists=("$here"/packages/*.txt); full_setup=1; }

release="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
wanted=$(grep -hv '^\s*#' "${lists[@]}" | awk -v release="$release" '
    NF == 1 { print $1 }
    NF > 1 { for (i = 2; i <= NF; ++i) if ($i == release) print $1 }' | sort -u)
# Names that installed packages provide count as present (e.g. a Node.js build that bundles npm).
provided=$(dpkg-query -W -f='${db:Status-Status}\t${Provides}\n' 2>/dev/null |
    awk -F'\t' '$1 == "installed" { print $2 }' | tr ',' '\n' | awk 'NF { print $1 }' | sort -u)
missing=()
for package in $wanted; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = "installed" ] || grep -qxF "$package" <<<"$provided" || missing+=("$package")
done

# The page-side library of the end-to-end tests and the benchmark, exactly as the committed lock
# file pins it, into node_modules/ (once, and again whenever the lock file changes). Here, so that
# the tests themselves never reach for the network. Only in the full set-up (no lists named).
install_page_library() {
    local top installed
    [ "$full_setup" = 1 ] || return 0
    top="$(cd "$here/.." && pwd)"
    installed="$top/node_modules/.package-lock.json"
    [ -f "$installed" ] && [ ! "$top/package-lock.json" -nt "$installed" ] && return 0
    echo "Installing the page-side library from package-lock.json"
    (cd "$top" && npm ci --no-audit --no-fund --loglevel=error)
}

if [ ${#missing[@]} -eq 0 ]; then
    install_page_library
    exit 0
fi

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
install_page_library
