# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts: refuses values of PLIM_PRESET, BUILD_DIR and PLIM_CMAKE_ARGS that
# could do more than choose a configure preset, name a build folder and set configure options,
# and sets plim_preset and plim_build (the folder: BUILD_DIR, or the preset's own).
# PLIM_PRESET is a configure preset of CMakePresets.json for the Linux test suite: default
# (build/) or asan (build-asan/). A build folder name holds letters, digits and . _ + - / only
# and does not begin with "-". Configure options are those of plim_allowed_option below: a
# cache variable of cmake's can name a script or program that cmake or the build then runs
# (-C, -P, CMAKE_PROJECT_INCLUDE, CMAKE_TOOLCHAIN_FILE, a compiler or its launcher, a linker
# plugin), so only known variables with values of known shape pass.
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
# plim_allowed_option OPTION: whether one configure option is one the scripts, CI and the
# documents pass: -DNAME=VALUE (or -DNAME:BOOL=VALUE, -DNAME:STRING=VALUE) of the variables
# below, -UNAME, -GNinja, or a -W option of cmake's developer warnings.
plim_allowed_option() {
    case $1 in
        -GNinja) return 0 ;;
        -Wdev | -Wno-dev | -Werror=dev | -Wno-error=dev) return 0 ;;
        -Wdeprecated | -Wno-deprecated | -Werror=deprecated | -Wno-error=deprecated) return 0 ;;
        -U[A-Za-z_]*) case $1 in -U*[!A-Za-z0-9_]*) return 1 ;; *) return 0 ;; esac ;;
        -D?*=*) ;;
        *) return 1 ;;
    esac
    plim_name=${1#-D}
    plim_name=${plim_name%%=*}
    plim_value=${1#*=}
    case $plim_name in
        *:BOOL | *:STRING) plim_name=${plim_name%:*} ;;
        *:*) return 1 ;;
    esac
    case $plim_name in
        PLIM_WERROR | PLIM_SANITIZE | PLIM_FUZZ | BUILD_TESTING | CMAKE_EXPORT_COMPILE_COMMANDS)
            case $plim_value in
                ON | OFF | On | Off | on | off | TRUE | FALSE | YES | NO | 1 | 0) return 0 ;;
            esac ;;
        CMAKE_BUILD_TYPE)
            case $plim_value in
                Debug | Release | RelWithDebInfo | MinSizeRel) return 0 ;;
            esac ;;
        # ccache by name only: a launcher runs every compiler call
        CMAKE_CXX_COMPILER_LAUNCHER | CMAKE_C_COMPILER_LAUNCHER)
            [ "$plim_value" = ccache ] && return 0 ;;
        CMAKE_EXE_LINKER_FLAGS | CMAKE_SHARED_LINKER_FLAGS)
            case $plim_value in
                -fuse-ld=gold | -fuse-ld=bfd | -fuse-ld=lld | -fuse-ld=mold) return 0 ;;
            esac ;;
    esac
    return 1
}
set -f
for plim_arg in ${PLIM_CMAKE_ARGS:-}; do
    plim_allowed_option "$plim_arg" \
        || plim_refuse "PLIM_CMAKE_ARGS: '$plim_arg' is not a configure option the scripts take (see scripts/buildoptions.sh)"
done
set +f
unset plim_arg plim_name plim_value
# plim_configure [OPTION...]: configures $plim_build from the preset, with PLIM_CMAKE_ARGS (split
# at blanks, never expanded as file patterns) and the options given
plim_configure() {
    set -f
    # shellcheck disable=SC2086
    cmake --preset "$plim_preset" -B "$plim_build" ${PLIM_CMAKE_ARGS:-} "$@" >/dev/null
    set +f
}
