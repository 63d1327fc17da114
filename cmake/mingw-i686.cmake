# Cross-build of the win32 tree: tests, qvhost.exe and test-only plug-ins with
# mingw-w64's posix-threads runtime (they use std::thread). The product
# plug-ins come from a sub-build with the toolchain named here.
set(QV_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686-common.cmake)
# Test executables run under wine against the real .qvm files; the wrapper keeps
# wine headless, quiet and warm (see the script).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
set(QV_PRODUCT_TOOLCHAIN ${CMAKE_CURRENT_LIST_DIR}/mingw-i686-win32.cmake)
