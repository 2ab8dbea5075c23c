#!/usr/bin/env bash
# Builds the Debian package build/Ruvo-Linux-x86_64.deb from a (re)built tree: the standalone app
# (`ruvo` on PATH) and the VST3 and LV2 bundles, each with its web view helper beside its binary,
# plus the desktop entry, icons, AppStream metadata, manual page and copyright. The version is
# CMake's project version; the dependencies come from the binaries (dpkg-shlibdeps). Then lintian
# checks it; tags that stay are overridden below, each with its reason.
# Beside it, build/Ruvo-Linux-x86_64.tar.gz: the same binaries with packaging/install.sh, which
# installs them for one user without root (~/.local/bin, ~/.vst3, ~/.lv2), for other distributions.
#   scripts/package.sh [--no-build] [--no-lintian]
# RUVO_PACKAGE_DIR names another folder for the package and its staging (default: the build folder).
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${RUVO_BUILD_DIR:-$top/build}"
build=1 lint=1
for argument in "$@"; do
    case "$argument" in
    --no-build) build=0 ;;
    --no-lintian) lint=0 ;;
    *) echo "unknown option $argument" >&2; exit 2 ;;
    esac
done

[ "$build" = 0 ] || "$top/scripts/build.sh"

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
version="$(cached CMAKE_PROJECT_VERSION)"
build_type="$(cached CMAKE_BUILD_TYPE)"
download_host="$(cached RUVO_DOWNLOAD_PAGE_HOST)"
[ -n "$version" ] && [ -n "$build_type" ] || { echo "No configured build in $build_dir" >&2; exit 1; }
artefacts="$build_dir/Ruvo_artefacts/$build_type"

package=ruvo
app_id=example.ruvo.Ruvo
out_dir="${RUVO_PACKAGE_DIR:-$build_dir}"
work="$out_dir/package"
stage="$work/root"
output="$out_dir/Ruvo-Linux-x86_64.deb"
tarball="$out_dir/Ruvo-Linux-x86_64.tar.gz"
packaging="$top/packaging"
# The release date is the last commit's, so that the same tree gives the same package.
release_date="$(git -C "$top" log -1 --format=%cs 2>/dev/null || date -u +%F)"
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)}"

rm -rf "$work"
mkdir -p "$stage/DEBIAN"
umask 022

# Binaries, stripped of their symbols as Debian installs them.
put_binary() { install -D -m "$1" "$2" "$3" && strip --strip-unneeded --remove-section=.comment --remove-section=.note "$3"; }

put_binary 0755 "$artefacts/Standalone/Ruvo" "$stage/usr/lib/$package/Ruvo"
put_binary 0755 "$artefacts/Standalone/ruvo-webview" "$stage/usr/lib/$package/ruvo-webview"
put_binary 0755 "$artefacts/Standalone/ruvo-webview-check" "$stage/usr/lib/$package/ruvo-webview-check"
mkdir -p "$stage/usr/bin"
# The app finds its helper beside its own real path (/proc/self/exe), so a link on PATH will do.
ln -s "../lib/$package/Ruvo" "$stage/usr/bin/ruvo"

vst3="$stage/usr/lib/vst3/Ruvo.vst3/Contents/x86_64-linux"
put_binary 0644 "$artefacts/VST3/Ruvo.vst3/Contents/x86_64-linux/Ruvo.so" "$vst3/Ruvo.so"
put_binary 0755 "$artefacts/VST3/Ruvo.vst3/Contents/x86_64-linux/ruvo-webview" "$vst3/ruvo-webview"
put_binary 0755 "$artefacts/VST3/Ruvo.vst3/Contents/x86_64-linux/ruvo-webview-check" "$vst3/ruvo-webview-check"

lv2="$stage/usr/lib/lv2/Ruvo.lv2"
put_binary 0644 "$artefacts/LV2/Ruvo.lv2/libRuvo.so" "$lv2/libRuvo.so"
put_binary 0755 "$artefacts/LV2/Ruvo.lv2/ruvo-webview" "$lv2/ruvo-webview"
put_binary 0755 "$artefacts/LV2/Ruvo.lv2/ruvo-webview-check" "$lv2/ruvo-webview-check"
install -m 0644 "$artefacts/LV2/Ruvo.lv2/"*.ttl "$lv2/"

# The desktop's view of the app.
install -D -m 0644 "$packaging/$app_id.desktop" "$stage/usr/share/applications/$app_id.desktop"
install -D -m 0644 "$packaging/$app_id.svg" "$stage/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
mkdir -p "$stage/usr/share/icons/hicolor/512x512/apps"
rsvg-convert -w 512 -h 512 "$packaging/$app_id.svg" -o "$stage/usr/share/icons/hicolor/512x512/apps/$app_id.png"
chmod 0644 "$stage/usr/share/icons/hicolor/512x512/apps/$app_id.png"
mkdir -p "$stage/usr/share/metainfo"
sed -e "s/@RUVO_VERSION@/$version/" -e "s/@RUVO_RELEASE_DATE@/$release_date/" \
    -e "s/@RUVO_DOWNLOAD_PAGE_HOST@/$download_host/" \
    "$packaging/$app_id.metainfo.xml.in" >"$stage/usr/share/metainfo/$app_id.metainfo.xml"

# Documentation Debian asks of every package; a native package's change log is changelog.gz.
docs="$stage/usr/share/doc/$package"
install -D -m 0644 "$packaging/copyright" "$docs/copyright"
cat >"$work/changelog" <<CHANGES
$package ($version) unstable; urgency=medium

  * Release $version.

 -- Ruvo <packages@ruvo.example>  $(date -u -R -d "@$SOURCE_DATE_EPOCH")
CHANGES
gzip -9n -c "$work/changelog" >"$docs/changelog.gz"
mkdir -p "$stage/usr/share/man/man1"
sed "s/^\.TH RUVO 1 \"\"/.TH RUVO 1 \"$release_date\"/" "$packaging/ruvo.1" | gzip -9n >"$stage/usr/share/man/man1/ruvo.1.gz"

# Tags lintian reports that are right for this package; each says why.
overrides="$stage/usr/share/lintian/overrides/$package"
mkdir -p "$(dirname "$overrides")"
cat >"$overrides" <<'OVERRIDES'
# Every format finds its web view helper beside its own binary (the app by its real path,
# the plug-ins inside their bundles, wherever a host loads them from), so the helpers and the
# app they belong to stay together under /usr/lib rather than in /usr/libexec; so does each
# helper's diagnostic command, which checks the helper beside it.
ruvo: executable-in-usr-lib [usr/lib/ruvo/Ruvo]
ruvo: executable-in-usr-lib [usr/lib/ruvo/ruvo-webview]
ruvo: executable-in-usr-lib [usr/lib/ruvo/ruvo-webview-check]
ruvo: executable-in-usr-lib [usr/lib/lv2/Ruvo.lv2/ruvo-webview]
ruvo: executable-in-usr-lib [usr/lib/lv2/Ruvo.lv2/ruvo-webview-check]
ruvo: executable-in-usr-lib [usr/lib/vst3/Ruvo.vst3/Contents/x86_64-linux/ruvo-webview]
ruvo: executable-in-usr-lib [usr/lib/vst3/Ruvo.vst3/Contents/x86_64-linux/ruvo-webview-check]
OVERRIDES
chmod 0644 "$overrides"

# Dependencies of every binary, as Debian's packages declare their libraries.
mkdir -p "$work/shlibs/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$package" "$package" >"$work/shlibs/debian/control"
mapfile -t binaries < <(find "$stage/usr" -type f \( -name '*.so' -o -perm -u+x \) -exec sh -c 'head -c4 "$1" | grep -q ELF' _ {} \; -print)
depends="$(cd "$work/shlibs" && dpkg-shlibdeps -O "${binaries[@]}" 2>"$work/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { cat "$work/shlibdeps.log" >&2; echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

installed_size="$(du -sk --apparent-size "$stage/usr" | cut -f1)"
cat >"$stage/DEBIAN/control" <<CONTROL
Package: $package
Version: $version
Architecture: amd64
Maintainer: Ruvo <packages@ruvo.example>
Installed-Size: $installed_size
Depends: $depends
Recommends: xdg-utils, zenity
Section: sound
Priority: optional
Homepage: https://$download_host
Description: sound generator with a web interface (standalone, VST3, LV2)
 Ruvo generates sound takes in Ruvo's web app and brings them to this machine:
 it saves and exports takes as WAV or FLAC files, downloads sound packs and
 installs its own updates. It runs as a standalone application and as VST3
 and LV2 plug-ins; the interface is a web page in an embedded WebKitGTK view.
CONTROL
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

# Every file's time is the release's, so that the same tree gives the same package.
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -Zxz --build "$stage" "$output" >/dev/null
echo "Built $output ($package $version)"

# The user-local tarball: the package's binaries, bundles, desktop entry and icons, laid out as
# install.sh copies them.
top_folder="Ruvo-Linux-x86_64"
local_root="$work/tarball/$top_folder"
mkdir -p "$local_root/bin" "$local_root/vst3" "$local_root/lv2" "$local_root/share"
cp -p "$stage/usr/lib/$package/Ruvo" "$local_root/bin/ruvo"
cp -p "$stage/usr/lib/$package/ruvo-webview" "$stage/usr/lib/$package/ruvo-webview-check" "$local_root/bin/"
cp -pR "$stage/usr/lib/vst3/Ruvo.vst3" "$local_root/vst3/"
cp -pR "$stage/usr/lib/lv2/Ruvo.lv2" "$local_root/lv2/"
cp -pR "$stage/usr/share/applications" "$stage/usr/share/icons" "$local_root/share/"
install -m 0755 "$packaging/install.sh" "$local_root/install.sh"
install -m 0644 "$packaging/copyright" "$local_root/copyright"
find "$local_root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
tar -C "$work/tarball" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    -cf - "$top_folder" | gzip -9n >"$tarball"
echo "Built $tarball"

if [ "$lint" = 1 ]; then
    # Errors and warnings fail the package; information and experimental tags are shown too,
    # and the overrides above account for those that stay.
    lintian --fail-on error,warning --display-info --display-experimental --pedantic "$output"
    echo "lintian: clean"
fi
