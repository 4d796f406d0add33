# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (POSIX thread model).
# Qt for Windows: pass -DPLIM_WIN_QT=<its install prefix> (scripts/windows.sh does).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PLIM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PLIM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLIM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PLIM_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${PLIM_MINGW_TRIPLE})
if(PLIM_WIN_QT)
    list(APPEND CMAKE_FIND_ROOT_PATH ${PLIM_WIN_QT})
    list(APPEND CMAKE_PREFIX_PATH ${PLIM_WIN_QT})
endif()
# Programs run on the build machine; headers, libraries and packages come from the target side
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
