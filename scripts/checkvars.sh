# Sourced by the scripts: refuses values of PLIM_PRESET, BUILD_DIR and PLIM_CMAKE_ARGS that
# could do more than choose a configure preset, name a build folder and set configure options,
# and sets plim_preset and plim_build (the folder: BUILD_DIR, or the preset's own).
# PLIM_PRESET is a configure preset of CMakePresets.json for the Linux test suite: default
# (build/) or asan (build-asan/). A build folder name holds letters, digits and . _ + - / only
# and does not begin with "-"; configure options are -D, -U, -G or -W options (no -C or -P,
# which would run a script of the caller's choosing).
plim_refuse() {
    echo "error: $1" >&2
    exit 2
}
plim_preset=${PLIM_PRESET:-default}
case $plim_preset in
    default) plim_build=${BUILD_DIR:-build} ;;
    asan) plim_build=${BUILD_DIR:-build-asan} ;;
    *) plim_refuse "PLIM_PRESET is default or asan" ;;
esac
case $plim_build in
    -* | *[!A-Za-z0-9._+/-]*) plim_refuse "BUILD_DIR may hold only letters, digits and . _ + - / (and not begin with -)" ;;
esac
set -f
for plim_arg in ${PLIM_CMAKE_ARGS:-}; do
    case $plim_arg in
        -D?* | -U?* | -G?* | -W*) ;;
        *) plim_refuse "PLIM_CMAKE_ARGS: '$plim_arg' is not a -D, -U, -G or -W option" ;;
    esac
done
set +f
unset plim_arg
# plim_configure [OPTION...]: configures $plim_build from the preset, with PLIM_CMAKE_ARGS (split
# at blanks, never expanded as file patterns) and the options given
plim_configure() {
    set -f
    # shellcheck disable=SC2086
    cmake --preset "$plim_preset" -B "$plim_build" ${PLIM_CMAKE_ARGS:-} "$@" >/dev/null
    set +f
}
