// dll_entry.cpp -- the DLL entry point: loading and unloading do no work.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
