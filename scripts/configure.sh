# Sourced by the build scripts: configures a build folder once, from one of the presets in
# CMakePresets.json (where every build's options are spelt). Later runs build incrementally.
#   ruvo_configure <preset> <build folder> [more cmake arguments]
ruvo_configure() {
    local preset="$1" folder="$2"
    shift 2
    [ -f "$folder/build.ninja" ] && return 0
    (cd "$(dirname "${BASH_SOURCE[0]}")/.." && cmake --preset "$preset" -B "$folder" "$@")
}
