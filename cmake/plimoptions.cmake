# SPDX-License-Identifier: GPL-3.0-or-later
# What every target of the project links: the compile options (plim_options), and what the
# programs link besides: the generated version header (plim_version). Warnings are on for all
# code of ours, the programs as much as the tests, benchmarks and fuzz targets; with PLIM_WERROR
# (CI turns it on) any warning fails the build. The programs read what controllers, web servers
# and files send, so they are built hardened (see below).
option(PLIM_WERROR "Treat compiler warnings as errors" OFF)

add_library(plim_options INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang|AppleClang)$")
    # GCC and clang, mingw's GCC too
    target_compile_options(plim_options INTERFACE -Wall -Wextra $<$<BOOL:${PLIM_WERROR}>:-Werror>)
elseif(MSVC)
    target_compile_options(plim_options INTERFACE /W4 $<$<BOOL:${PLIM_WERROR}>:/WX>)
endif()

# Hardening: stack canaries everywhere; on Linux full RELRO with every symbol bound at start,
# and glibc's checked string and memory functions where optimisation makes them work.
# _FORTIFY_SOURCE stays out of the sanitizer and fuzz builds: AddressSanitizer intercepts the
# same functions and does not go with it.
if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    target_compile_options(plim_options INTERFACE -fstack-protector-strong)
    if(MINGW)
        # mingw's GCC takes the canaries' check from libssp-0.dll, which the zip does not ship.
        # The static library instead: at the end of every link line, after all that calls the
        # check, and before the DLL's import library that GCC itself adds.
        string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -l:libssp.a")
    elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        target_link_options(plim_options INTERFACE LINKER:-z,relro LINKER:-z,now)
        if(NOT PLIM_SANITIZE AND NOT PLIM_FUZZ)
            # Replaces a default of the compiler's own, which may differ
            target_compile_options(plim_options INTERFACE
                "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
        endif()
    endif()
endif()

# The version, kept only in project(): the programs include "plimversion.h"
add_library(plim_version INTERFACE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/plimversion.h.in
               ${PROJECT_BINARY_DIR}/generated/plimversion.h @ONLY)
target_include_directories(plim_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
