/*
 * Records the pointer image on the window, then has freeglut hide or restore the cursor; the image
 * itself is not drawn.
 */
#include "morphos_sys/intuition.h"

#include <GL/freeglut.h>

static TLibrary intuition_base = {{nullptr, nullptr, NT_LIBRARY, 0, (char*)"intuition.library"}, 51, 0,
                                  nullptr, nullptr};

TLibrary* INTUITION_LIBRARY_BASE() { return &intuition_base; }

void SetPointer(TWindow* window, const void* image, int16_t height, int16_t width, int16_t xoffset,
                int16_t yoffset) {
    if (!window) return;
    window->pointer_image = image;
    window->pointer_height = height;
    window->pointer_width = width;
    window->pointer_xoffset = xoffset;
    window->pointer_yoffset = yoffset;
    window->pointer_set = true;
    if (window->glut_window == 0) return;
    // glutSetCursor acts on the current window, so the caller's is put back afterwards; 0 means
    // there was none.
    const int current = glutGetWindow();
    glutSetWindow(window->glut_window);
    glutSetCursor(height == 0 || width == 0 ? GLUT_CURSOR_NONE : GLUT_CURSOR_INHERIT);
    if (current) glutSetWindow(current);
}
