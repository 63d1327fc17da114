# The shipped plug-ins: 32-bit Windows DLLs built with mingw-w64's win32-threads
# runtime. The modules start no thread, so they take no posix-threads runtime,
# which would import GetTickCount64 and install a process-wide exception
# handler in every host that loads them.
set(QV_MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686-common.cmake)
