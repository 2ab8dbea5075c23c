#!/usr/bin/env bash
# A brand-new Debian 12 root to try the project or its package in, as a new machine would have it.
#   debian-root.sh create <folder> [<pristine root to copy>]   debootstrap (minbase) from Debian's mirror
#   debian-root.sh run <folder> <command>...                      as root, no locale, /proc /sys /dev mounted
#   debian-root.sh remove <folder>
# Needs root, debootstrap and util-linux's unshare. Behind a TLS-inspecting proxy, point
# RUVO_ROOT_EXTRA_CA at the proxy's certificate (PEM) so that npm in the root trusts it too.
set -euo pipefail

mirror="${RUVO_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
action="${1:?create, run or remove}"
root="${2:?the root folder}"

case "$action" in
create)
    [ ! -e "$root" ] || { echo "$root exists already" >&2; exit 1; }
    if [ -n "${3:-}" ]; then
        cp -a "$3" "$root"
    else
        debootstrap --variant=minbase bookworm "$root" "$mirror"
    fi
    # The same updates a fresh installation gets.
    cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
    ;;
run)
    shift 2
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    extra_ca=()
    if [ -n "${RUVO_ROOT_EXTRA_CA:-}" ]; then
        cp -L "$RUVO_ROOT_EXTRA_CA" "$root/etc/npm-extra-ca.pem"
        extra_ca=(NODE_EXTRA_CA_CERTS=/etc/npm-extra-ca.pem)
    fi
    # A private mount namespace: the mounts never reach the host and end with the run.
    exec unshare --mount --propagation private "$(readlink -f "$0")" run-inside "$root" env "${extra_ca[@]}" "$@"
    ;;
run-inside)
    shift 2
    # The root a mount of its own, as / is on a real machine (bubblewrap, WebKit's sandbox,
    # sets the propagation of / and fails on a plain folder).
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount -t sysfs sys "$root/sys"
    mount --bind /dev "$root/dev"
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
    mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
    # A clean environment: no locale, no display, nothing of the caller's.
    exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root TERM=dumb "$@"
    ;;
remove)
    rm -rf --one-file-system "$root"
    ;;
*)
    echo "unknown action $action" >&2
    exit 2
    ;;
esac
