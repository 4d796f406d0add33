# Sourced by the scripts: refuses values of BUILD_DIR and PLIM_CMAKE_ARGS that could do more
# than name a build folder and set configure options. A build folder name holds letters,
# digits and . _ + - / only and does not begin with "-"; configure options are -D, -U, -G or -W
# options (no -C or -P, which would run a script of the caller's choosing).
plim_refuse() {
    echo "error: $1" >&2
    exit 2
}
case ${BUILD_DIR:-build} in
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
