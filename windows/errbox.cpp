#include "windows/errbox.h"

#include <windows.h>

void RT_SHOW_ERROR_BOX(const std::string& text) {
    // The report's lines without the final line feed; the box needs no owner window.
    std::string shown = text;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    MessageBoxA(nullptr, shown.c_str(), "Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}
