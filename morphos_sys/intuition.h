// intuition.library: the windows of the GLUT windows and their mouse pointer.
#pragma once
#include <cstdint>

#include "morphos_sys/exec.h"

// A platform window. GLUT makes one for each of its windows.
struct TWindow {
    int32_t glut_window;  // 0: a window with no GLUT window behind it
    const void* pointer_image;
    int16_t pointer_height, pointer_width;
    int16_t pointer_xoffset, pointer_yoffset;
    bool pointer_set;
};

TLibrary* INTUITION_LIBRARY_BASE();
// The window's pointer image; an image of height or width 0 shows no pointer.
void SetPointer(TWindow* window, const void* image, int16_t height, int16_t width, int16_t xoffset,
                int16_t yoffset);
