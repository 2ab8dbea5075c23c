#!/usr/bin/env bash
# The update download's two heavy steps against public tools on the same data in the same run:
#   sha256OfFile of a 512 MiB file against coreutils' sha256sum;
#   a 256 MiB installer over loopback HTTPS (downloaded, verified and placed) against curl -o of
#   the same file from the same server.
# Prints the median wall time and peak memory of each and our time over the peer's.
# Usage: bench/update.sh <build dir> [runs, default 5]. Needs root: the download runs in a private
# mount namespace where the test authority's certificate is the CA bundle (nothing else changes).
set -euo pipefail

build_dir="$1"
runs="${2:-5}"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ours="$build_dir/bench/RuvoUpdateBench"
[ -x "$ours" ] || { echo "missing $ours" >&2; exit 1; }

work="$(mktemp -d)"
bench_work="$work"
. "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
server_pid=""
cleanup() {
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home"
mkdir -p "$HOME/Downloads" "$work/server"

report() {
    local what="$1" ours_file="$2" peer_name="$3" peer_file="$4"
    local ours_time peer_time ours_mem peer_mem
    ours_time=$(cut -d' ' -f1 "$ours_file" | median)
    peer_time=$(cut -d' ' -f1 "$peer_file" | median)
    ours_mem=$(cut -d' ' -f2 "$ours_file" | median)
    peer_mem=$(cut -d' ' -f2 "$peer_file" | median)
    echo "$what: ours ${ours_time} s, ${ours_mem} KiB peak; $peer_name ${peer_time} s, ${peer_mem} KiB peak;" \
        "ratio $(awk -v a="$ours_time" -v b="$peer_time" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
}

# SHA-256 of 512 MiB, the file in the page cache for both (a first untimed pass warms it).
big="$work/big.bin"
head -c $((512 * 1024 * 1024)) /dev/urandom >"$big"
expected=$(sha256sum "$big" | cut -d' ' -f1)
[ "$("$ours" sha256 "$big")" = "$expected" ] || { echo "sha256OfFile disagrees with sha256sum" >&2; exit 1; }
: >"$work/sha-ours.txt"
: >"$work/sha-peer.txt"
for _ in $(seq "$runs"); do
    measure "$work/sha-ours.txt" "$ours" sha256 "$big"
    measure "$work/sha-peer.txt" sha256sum "$big"
done
report "sha256OfFile 512 MiB" "$work/sha-ours.txt" "sha256sum" "$work/sha-peer.txt"

# 256 MiB over loopback HTTPS from tests/update/https_test_server.py.
installer="Ruvo-Linux-x86_64.deb"
head -c $((256 * 1024 * 1024)) "$big" >"$work/server/$installer"
rm -f "$big"
size=$(stat -c %s "$work/server/$installer")
sha=$(sha256sum "$work/server/$installer" | cut -d' ' -f1)
printf '{"/r/%s": {"body": "%s"}}' "$installer" "$work/server/$installer" >"$work/server/routes.json"
exec {server_out}< <(exec /usr/bin/python3 "$top/tests/update/https_test_server.py" "$work/server")
server_pid=$!
read -r -t 30 _ port <&"$server_out"
url="https://127.0.0.1:$port/r/$installer"
trusted=(unshare -m --propagation private sh -c 'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"'
    "$work/server/ca.pem")

: >"$work/dl-ours.txt"
: >"$work/dl-peer.txt"
for _ in $(seq "$runs"); do
    rm -f "$HOME/Downloads/"*
    measure "$work/dl-ours.txt" "${trusted[@]}" "$ours" download "$url" "$sha" "$size" "$installer"
    grep -q "^ok " "$work/stdout.txt" || { cat "$work/stdout.txt" >&2; exit 1; }
    rm -f "$work/curl.out"
    measure "$work/dl-peer.txt" curl -s -f --cacert "$work/server/ca.pem" -o "$work/curl.out" "$url"
done
[ "$(sha256sum "$work/curl.out" | cut -d' ' -f1)" = "$sha" ] || { echo "curl got other bytes" >&2; exit 1; }
report "download 256 MiB over HTTPS, verified and placed" "$work/dl-ours.txt" "curl -o" "$work/dl-peer.txt"
