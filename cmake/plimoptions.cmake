# What every target of the project links: the compile options (plim_options), and what the
# programs link besides: the generated version header (plim_version). Warnings are on for all
# code of ours, the programs as much as the tests, benchmarks and fuzz targets; with PLIM_WERROR
# (CI turns it on) any warning fails the build.
option(PLIM_WERROR "Treat compiler warnings as errors" OFF)

add_library(plim_options INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang|AppleClang)$")
    # GCC and clang, mingw's GCC too
    target_compile_options(plim_options INTERFACE -Wall -Wextra $<$<BOOL:${PLIM_WERROR}>:-Werror>)
elseif(MSVC)
    target_compile_options(plim_options INTERFACE /W4 $<$<BOOL:${PLIM_WERROR}>:/WX>)
endif()

# The version, kept only in project(): the programs include "plimversion.h"
add_library(plim_version INTERFACE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/plimversion.h.in
               ${PROJECT_BINARY_DIR}/generated/plimversion.h @ONLY)
target_include_directories(plim_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
