#include "MISC/errbox.h"

#include <windows.h>

#include "bass/bass.h"

void RT_SHOW_ERROR_BOX(const std::string& text) {
    // The report's lines without the final line feed; the box needs no owner window.
    std::string shown = text;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    MessageBoxA(nullptr, shown.c_str(), "Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    // The process ends right after the box. The sound library's mixing thread and its
    // open waveOut stream are stopped first: under wine a process that ends with a
    // stream playing can crash in the sound driver's own clean-up (exit 139, not the
    // report's code).
    BASSDONE();
}
