#!/usr/bin/env bash
# The package as a user meets it, on demand (slow: a few minutes): builds it (scripts/package.sh),
# then in a brand-new Debian 12 root (scripts/debian-root.sh) installs it with apt-get, starts
# the installed app under Xvfb until it answers "ui-ready" with "connected" on a local page,
# lists the LV2 plug-in with lv2ls, loads the VST3 bundle in the project's VST3 host, purges
# the package and finds nothing of ours left (tests/package/installed_check.py). Needs root.
#   scripts/check-package.sh [<pristine root to copy instead of debootstrap>]
# Set RUVO_KEEP_ROOT=1 to keep the root afterwards; RUVO_ROOT_EXTRA_CA as in debian-root.sh.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${RUVO_BUILD_DIR:-$top/build}"

"$top/scripts/package.sh"
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
version="$(cached CMAKE_PROJECT_VERSION)"
host="$build_dir/tests/hosts/RuvoVst3Host_artefacts/$(cached CMAKE_BUILD_TYPE)/RuvoVst3Host"
# The plug-in's URI: the subject that the bundle's manifest types as lv2:Plugin.
uri="$(awk '/^</ { subject = substr($0, 2, length($0) - 2) } /^\ta lv2:Plugin/ { print subject; exit }' \
    "$build_dir/Ruvo_artefacts/$(cached CMAKE_BUILD_TYPE)/LV2/Ruvo.lv2/manifest.ttl")"
[ -n "$uri" ] || { echo "No plug-in URI in the LV2 manifest" >&2; exit 1; }
[ -x "$host" ] || { echo "No VST3 host at $host" >&2; exit 1; }

folder="$(mktemp -d /var/tmp/ruvo-package-check.XXXXXX)"
root="$folder/root"
cleanup() { [ "${RUVO_KEEP_ROOT:-0}" = 1 ] && echo "Root kept in $root" || rm -rf --one-file-system "$folder"; }
trap cleanup EXIT

"$top/scripts/debian-root.sh" create "$root" ${1:+"$1"} >"$folder/create.log" 2>&1 ||
    { cat "$folder/create.log" >&2; exit 1; }
check="$root/root/package-check"
mkdir -p "$check"
cp "$build_dir/Ruvo-Linux-x86_64.deb" "$host" "$top/tests/package/installed_check.py" "$check/"

# What the check itself runs with: Python, a virtual display and lilv's tools (not the package's).
"$top/scripts/debian-root.sh" run "$root" /bin/sh -c \
    "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
     python3 xvfb xauth lilv-utils >/dev/null" || { echo "Could not set up the root" >&2; exit 1; }

echo "Checking ruvo $version in a brand-new Debian 12 root ($root)"
"$top/scripts/debian-root.sh" run "$root" /usr/bin/python3 /root/package-check/installed_check.py \
    /root/package-check/Ruvo-Linux-x86_64.deb /root/package-check/RuvoVst3Host "$uri" "$version"
