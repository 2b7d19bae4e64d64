// The Windows program's full-screen OpenGL window: a borderless 640 x 480 window,
// the display switched to 640 x 480 x 32, a double-buffered WGL context, the
// buffer swap with the message pump, and Esc or closing the window as a quit request.
#pragma once
#include <windows.h>

#include <cstdint>

#include "MISC/rtl.h"

extern HWND WINDOW_HANDLE;
extern HDC DEVICE_CONTEXT;
extern HGLRC GL_CONTEXT;
extern uint8_t QUIT_FLAG;  // 1 once the window is down or the quit message has come
extern WNDCLASSA WINDOW_CLASS;
extern DEVMODEA DISPLAY_MODE;
extern int32_t PIXEL_FORMAT;
extern PIXELFORMATDESCRIPTOR PIXEL_FORMAT_DESC;
extern s255 WINDOW_TITLE;  // "qor": class name and window name

bool WIN_INIT_WINDOW();  // true when the context is current; false at the first failure
void KILL_WINDOW();      // as far as they exist: display mode, context, DC, window
LRESULT CALLBACK WINDOW_PROC(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
int32_t PUMP_MESSAGES();  // swaps, handles every waiting message, returns QUIT_FLAG
