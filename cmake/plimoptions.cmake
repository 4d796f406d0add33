# What every target of the project links: the compile options (plim_options) and the generated
# version header. Warnings are on for all code of ours, the programs as much as the tests,
# benchmarks and fuzz targets; with PLIM_WERROR (CI turns it on) any warning fails the build.
option(PLIM_WERROR "Treat compiler warnings as errors" OFF)

add_library(plim_options INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang|AppleClang)$")
    # -Wnon-virtual-dtor: a class with virtual functions deleted through its base must have a
    # virtual destructor; -Woverloaded-virtual: an override that only hides the base's function
    target_compile_options(plim_options INTERFACE
        -Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual
        $<$<BOOL:${PLIM_WERROR}>:-Werror>)
elseif(MSVC)
    target_compile_options(plim_options INTERFACE /W4 $<$<BOOL:${PLIM_WERROR}>:/WX>)
endif()

# The version, kept only in project(): the programs include "plimversion.h"
set(PLIM_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/plimversion.h.in ${PLIM_GENERATED_DIR}/plimversion.h
               @ONLY)
target_include_directories(plim_options INTERFACE ${PLIM_GENERATED_DIR})
