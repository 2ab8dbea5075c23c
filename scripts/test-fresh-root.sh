#!/usr/bin/env bash
# Runs ./test.sh as a new developer would: the committed tree copied into a brand-new Debian
# root of the release (scripts/debian-root.sh: bookworm, Debian 12, by default; or trixie,
# Debian 13), as root, with no locale set. Slow: it installs every package and builds from
# nothing. Needs root and debootstrap.
#   scripts/test-fresh-root.sh [<release> [<folder for the root> [<pristine root to copy instead of debootstrap>]]]
# Extra ctest arguments go in RUVO_CTEST_ARGS (e.g. "-j 6"); RUVO_BUILD_JOBS caps the compile
# jobs in the root. The root stays for a look afterwards; RUVO_ROOT_EXTRA_CA as in debian-root.sh.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
release="${1:-bookworm}"
root="${2:-$(mktemp -d /var/tmp/ruvo-fresh-root.XXXXXX)/root}"

"$top/scripts/debian-root.sh" create "$root" "$release" ${3:+"$3"}
mkdir -p "$root/root/ruvo"
git -C "$top" archive HEAD | tar -x -C "$root/root/ruvo"

echo "Running ./test.sh in $root ($release, commit $(git -C "$top" rev-parse --short HEAD))"
jobs=()
[ -z "${RUVO_BUILD_JOBS:-}" ] || jobs=("RUVO_BUILD_JOBS=$RUVO_BUILD_JOBS")
# shellcheck disable=SC2086 # the ctest arguments are a list
"$top/scripts/debian-root.sh" run "$root" "${jobs[@]}" /bin/bash -c "cd /root/ruvo && ./test.sh ${RUVO_CTEST_ARGS:-}"
