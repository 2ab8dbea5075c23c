#!/bin/sh
# Installs Ruvo for the user running it, without root: the app and its web view helper into
# ~/.local/bin, the VST3 bundle into ~/.vst3, the LV2 bundle into ~/.lv2, and the desktop entry
# and icons into ~/.local/share. Run it again to update.
#   ./install.sh              install (or update) from the folder this script is in
#   ./install.sh --uninstall  remove what it installed; takes in ~/Music/Ruvo and settings in
#                             ~/.config/Ruvo stay
set -eu

here="$(cd "$(dirname "$0")" && pwd)"
app_id=example.ruvo.Ruvo
bin="$HOME/.local/bin"
vst3="$HOME/.vst3"
lv2="$HOME/.lv2"
share="${XDG_DATA_HOME:-$HOME/.local/share}"
programs="ruvo ruvo-webview ruvo-webview-check"
icons="icons/hicolor/scalable/apps/$app_id.svg icons/hicolor/512x512/apps/$app_id.png"

if [ "$(id -u)" -eq 0 ]; then
    echo "install.sh installs Ruvo for the user who runs it: run it without sudo or root." >&2
    echo "(Debian and Ubuntu users: the package Ruvo-Linux-x86_64.deb installs it for everyone.)" >&2
    exit 1
fi

# Removes a folder left empty, and the empty folders above it up to the home folder.
remove_empty_folders() {
    folder="$1"
    while [ "$folder" != "$HOME" ] && [ "${folder#"$HOME"/}" != "$folder" ] && rmdir "$folder" 2>/dev/null; do
        folder="$(dirname "$folder")"
    done
}

uninstall() {
    for program in $programs; do
        rm -f "$bin/$program"
    done
    rm -rf "$vst3/Ruvo.vst3" "$lv2/Ruvo.lv2"
    rm -f "$share/applications/$app_id.desktop"
    for icon in $icons; do
        rm -f "$share/$icon"
        remove_empty_folders "$(dirname "$share/$icon")"
    done
    for folder in "$bin" "$vst3" "$lv2" "$share/applications"; do
        remove_empty_folders "$folder"
    done
}

case "${1:-}" in
--uninstall)
    uninstall
    echo "Ruvo is uninstalled. Your takes in ~/Music/Ruvo and settings in ~/.config/Ruvo stay."
    exit 0
    ;;
"") ;;
*)
    echo "usage: $0 [--uninstall]" >&2
    exit 2
    ;;
esac

[ -x "$here/bin/ruvo" ] || { echo "No Ruvo beside this script (expected $here/bin/ruvo)." >&2; exit 1; }

# An update replaces every file: nothing of an older version stays behind.
uninstall
mkdir -p "$bin" "$vst3" "$lv2" "$share/applications"
for program in $programs; do
    cp "$here/bin/$program" "$bin/$program"
done
cp -R "$here/vst3/Ruvo.vst3" "$vst3/"
cp -R "$here/lv2/Ruvo.lv2" "$lv2/"
# The desktop's menu may not have ~/.local/bin on its PATH, so its entry names the app in full.
sed "s|^Exec=ruvo\$|Exec=$bin/ruvo|" "$here/share/applications/$app_id.desktop" >"$share/applications/$app_id.desktop"
for icon in $icons; do
    mkdir -p "$(dirname "$share/$icon")"
    cp "$here/share/$icon" "$share/$icon"
done

echo "Ruvo is installed: $bin/ruvo, $vst3/Ruvo.vst3 and $lv2/Ruvo.lv2."
case ":$PATH:" in
*":$bin:"*) ;;
*) echo "$bin is not on your PATH: start the app as $bin/ruvo, or add the folder to PATH." ;;
esac

# The web view needs WebKitGTK and its libraries from the system; say so now rather than when
# the window stays empty. The check starts the engine once: its caches go to a folder of their
# own, so that the home holds nothing but what this script installed.
caches="$(mktemp -d)"
if ! report="$(XDG_CACHE_HOME="$caches" "$bin/ruvo-webview-check" 2>&1)"; then
    echo "$report"
    echo "Ruvo is installed, but cannot show its page yet: see above, and the libraries Ruvo needs in its README."
fi
rm -rf "$caches"
