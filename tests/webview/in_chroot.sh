#!/bin/sh
# Runs a command in a chroot that shows the whole system (every top-level folder bound in),
# made in a user and mount namespace of its own, so no privileges are needed. "/" is then no
# mount point, as in a chroot made by hand: bubblewrap cannot set up its sandbox there.
#
# Usage: in_chroot.sh <empty folder> <command> [arguments...]
set -eu
root="$1"
shift
exec unshare --user --map-root-user --mount --propagation private sh -c '
    set -eu
    root="$1"
    shift
    for entry in /*; do
        name="${entry#/}"
        if [ -L "$entry" ]; then
            ln -s "$(readlink "$entry")" "$root/$name"
        elif [ -d "$entry" ] && [ "$name" != lost+found ]; then
            mkdir -p "$root/$name"
            mount --rbind "$entry" "$root/$name"
        fi
    done
    exec chroot "$root" "$@"' sh "$root" "$@"
