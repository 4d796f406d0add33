# SPDX-License-Identifier: GPL-3.0-or-later
# Windows programs: the program icon and version information in each .exe.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PLIM_ICON_FILE ${CMAKE_BINARY_DIR}/plimsuite.ico)
add_custom_command(OUTPUT ${PLIM_ICON_FILE}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/make-icon.py ${PLIM_ICON_FILE}
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-icon.py
    COMMENT "Drawing the program icon")
add_custom_target(plim_icon DEPENDS ${PLIM_ICON_FILE})

# plim_windows_resources(<target> <description>)
function(plim_windows_resources target description)
    set(PLIM_RC_NAME ${target})
    set(PLIM_RC_DESCRIPTION ${description})
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${rc} @ONLY)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${PLIM_ICON_FILE})
    target_sources(${target} PRIVATE ${rc})
    add_dependencies(${target} plim_icon)
endfunction()
