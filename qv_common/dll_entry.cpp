// The library load entry: accepts every load and unload notification and
// does nothing else (all state is per module object).
#ifdef _WIN32
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
