#include "windows/errbox.h"

#include <windows.h>

#include <cstring>

#include "bass/bass.h"

void WIN_ERROR_BOX(const char* text) {
    // The report's lines without the final line feed, in fixed storage: the report
    // may come from a heap that is out. The box needs no owner window.
    static char shown[1024];
    size_t n = strlen(text);
    if (n >= sizeof shown) n = sizeof shown - 1;
    memcpy(shown, text, n);
    while (n > 0 && (shown[n - 1] == '\n' || shown[n - 1] == '\r')) n--;
    shown[n] = 0;
    MessageBoxA(nullptr, shown, "Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    // The process ends right after the box. The sound library's mixing thread and its
    // open waveOut stream are stopped first: under wine a process that ends with a
    // stream playing can crash in the sound driver's own clean-up (exit 139, not the
    // report's code).
    BASSDONE();
}
