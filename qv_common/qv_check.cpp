/*
 * Writes a failed check as one line to standard error, cutting text beyond 1023 characters to fit.
 */
#include "qv_plugin.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

void QvReportFailedCheck(const char* file, int line, const char* condition) {
    char text[1024];
    std::snprintf(text, sizeof text, "%s(%d): check failed: %s\n", file, line, condition);
    std::fputs(text, stderr);
    std::fflush(stderr);
#ifdef _WIN32
    OutputDebugStringA(text);
#endif
}
