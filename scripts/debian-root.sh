#!/usr/bin/env bash
# A brand-new Debian root to try the project or its package in, as a new machine would have it.
#   debian-root.sh create <folder> [<release> [<pristine root to copy>]]
#                                     debootstrap (minbase) of the release (bookworm, Debian 12, by
#                                     default; or trixie, Debian 13) from Debian's mirror
#   debian-root.sh run <folder> <command>...    as root, no locale, /proc /sys /dev mounted
#   debian-root.sh remove <folder>
# Needs root, debootstrap and util-linux's unshare. Behind a TLS-inspecting proxy, point
# RUVO_ROOT_EXTRA_CA at the proxy's certificate (PEM) so that npm in the root trusts it too.
set -euo pipefail

mirror="${RUVO_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
action="${1:?create, run or remove}"
root="${2:?the root folder}"

# The releases the project supports, by code name or number.
release_name() {
    case "$1" in
    bookworm | 12) echo bookworm ;;
    trixie | 13) echo trixie ;;
    *) echo "unknown release $1 (bookworm or trixie, 12 or 13)" >&2; return 1 ;;
    esac
}

case "$action" in
create)
    [ ! -e "$root" ] || { echo "$root exists already" >&2; exit 1; }
    release="$(release_name "${3:-bookworm}")"
    if [ -n "${4:-}" ]; then
        pristine_release="$(. "$4/etc/os-release" && echo "${VERSION_CODENAME:-}")"
        [ "$pristine_release" = "$release" ] ||
            { echo "$4 is a $pristine_release root, not $release" >&2; exit 1; }
        cp -a "$4" "$root"
    else
        debootstrap --variant=minbase "$release" "$root" "$mirror"
    fi
    # The same updates a fresh installation gets.
    cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror $release main
deb $mirror $release-updates main
deb http://deb.debian.org/debian-security $release-security main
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
