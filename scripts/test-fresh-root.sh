#!/usr/bin/env bash
# Runs ./test.sh as a new developer would: the committed tree copied into a brand-new Debian 12
# root (scripts/debian-root.sh), as root, with no locale set. Slow: it installs every package
# and builds from nothing. Needs root and debootstrap.
#   scripts/test-fresh-root.sh [<folder for the root>] [<pristine root to copy instead of debootstrap>]
# Extra ctest arguments go in RUVO_CTEST_ARGS. The root stays for a look afterwards.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
root="${1:-$(mktemp -d /var/tmp/ruvo-fresh-root.XXXXXX)/root}"

"$top/scripts/debian-root.sh" create "$root" ${2:+"$2"}
mkdir -p "$root/root/ruvo"
git -C "$top" archive HEAD | tar -x -C "$root/root/ruvo"

echo "Running ./test.sh in $root"
# shellcheck disable=SC2086 # the ctest arguments are a list
"$top/scripts/debian-root.sh" run "$root" /bin/bash -c "cd /root/ruvo && ./test.sh ${RUVO_CTEST_ARGS:-}"
