#!/usr/bin/env bash
# The package and the tarball as users meet them, on demand (slow: a few minutes): builds both
# (scripts/package.sh), then, each in a brand-new Debian root of the release (scripts/debian-root.sh:
# bookworm, Debian 12, by default; or trixie, Debian 13):
#  - the package (tests/package/installed_check.py): installs it with apt-get, starts the
#    installed app under Xvfb until it answers "ui-ready" with "connected" on a local page, saves
#    and exports a take there (sox reads both files back), lists the LV2 plug-in with lv2ls, loads
#    the VST3 bundle in the project's VST3 host, purges the package and finds nothing of ours left;
#  - the tarball (tests/package/user_install_check.py): a normal user installs it with install.sh,
#    ruvo-webview-check names what is missing until the libraries are there, then the same checks
#    of the app and the plug-ins from ~/.local/bin, ~/.lv2 and ~/.vst3, and --uninstall leaves
#    the home as it was.
# Needs root.
#   scripts/check-package.sh [<release> [<pristine root of that release to copy instead of debootstrap>]]
# Set RUVO_KEEP_ROOT=1 to keep the roots afterwards; RUVO_ROOT_EXTRA_CA as in debian-root.sh.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${RUVO_BUILD_DIR:-$top/build}"
release="${1:-bookworm}"
pristine="${2:-}"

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
cleanup() { [ "${RUVO_KEEP_ROOT:-0}" = 1 ] && echo "Roots kept in $folder" || rm -rf --one-file-system "$folder"; }
trap cleanup EXIT

# A fresh root with the files of the check and what the check itself runs with: Python, a
# virtual display, lilv's tools and sox (not the package's).
fresh_root() { # name
    local root="$folder/$1"
    "$top/scripts/debian-root.sh" create "$root" "$release" ${pristine:+"$pristine"} >"$folder/$1.log" 2>&1 ||
        { cat "$folder/$1.log" >&2; return 1; }
    mkdir -p "$root/root/package-check"
    cp "$build_dir/Ruvo-Linux-x86_64.deb" "$build_dir/Ruvo-Linux-x86_64.tar.gz" "$host" \
        "$top/tests/package/"{check_support.py,installed_check.py,user_install_check.py} "$root/root/package-check/"
    "$top/scripts/debian-root.sh" run "$root" /bin/sh -c \
        "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
         python3 xvfb xauth lilv-utils sox >/dev/null" || { echo "Could not set up the root" >&2; return 1; }
}

check=/root/package-check
status=0
fresh_root package
echo "Checking the package of ruvo $version in a brand-new $release root ($folder/package)"
"$top/scripts/debian-root.sh" run "$folder/package" /usr/bin/python3 "$check/installed_check.py" \
    "$check/Ruvo-Linux-x86_64.deb" "$check/RuvoVst3Host" "$uri" "$version" || status=1

fresh_root tarball
echo "Checking the tarball of ruvo $version as a user in a brand-new $release root ($folder/tarball)"
"$top/scripts/debian-root.sh" run "$folder/tarball" /usr/bin/python3 "$check/user_install_check.py" \
    "$check/Ruvo-Linux-x86_64.tar.gz" "$check/Ruvo-Linux-x86_64.deb" "$check/RuvoVst3Host" "$uri" "$version" || status=1
exit "$status"
