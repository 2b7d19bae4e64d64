/*
 * Puts an OpenGL context on a popup window in a 640 x 480 display mode, and later undoes those
 * steps in reverse dependency order. The handles are shared globals, and a zero handle means there
 * is nothing to release. Esc, a close request and the quit message all end in QUIT_FLAG, which
 * PUMP_MESSAGES hands to the frame loop after each swap.
 */
#include "windows/window.h"

#include <cstring>

HWND WINDOW_HANDLE = 0;
HDC DEVICE_CONTEXT = 0;
HGLRC GL_CONTEXT = 0;
uint8_t QUIT_FLAG = 0;
s255 WINDOW_TITLE = S("qor");

// WINDOW_TITLE's characters and a zero byte: the class and window name.
static char title_text[256] = "qor";

// CS_OWNDC gives the window one lasting device context, so the pixel format and GL context stay
// tied to the DC kept in DEVICE_CONTEXT.
WNDCLASSA WINDOW_CLASS = {
    CS_VREDRAW | CS_HREDRAW | CS_OWNDC, WINDOW_PROC, 0, 0, 0, 0, 0, 0, nullptr, title_text};

static DEVMODEA display_mode() {
    DEVMODEA m;
    memset(&m, 0, sizeof m);
    m.dmSize = 148;  // the record as the system first defined it, without the newer fields
    m.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    m.dmBitsPerPel = 32;
    m.dmPelsWidth = 640;
    m.dmPelsHeight = 480;
    return m;
}
DEVMODEA DISPLAY_MODE = display_mode();

int32_t PIXEL_FORMAT = 0;

static PIXELFORMATDESCRIPTOR pixel_format_desc() {
    PIXELFORMATDESCRIPTOR p;
    memset(&p, 0, sizeof p);
    p.nSize = sizeof p;  // 40
    p.nVersion = 1;
    p.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    p.iPixelType = PFD_TYPE_RGBA;
    p.cColorBits = 32;
    p.cDepthBits = 24;
    p.cStencilBits = 0;  // no stencil buffer is asked for
    p.iLayerType = PFD_MAIN_PLANE;
    return p;
}
PIXELFORMATDESCRIPTOR PIXEL_FORMAT_DESC = pixel_format_desc();
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "the pixel format record is 40 bytes");
static_assert(sizeof(DEVMODEA) >= 148, "the display mode record holds its first 148 bytes");

bool WIN_INIT_WINDOW() {
    // The class record already points at title_text, so it must be filled before registration;
    // "qor" copies 3 bytes and puts the zero at index 3.
    memcpy(title_text, WINDOW_TITLE.ch, WINDOW_TITLE.len);
    title_text[WINDOW_TITLE.len] = 0;
    WINDOW_CLASS.hInstance = GetModuleHandleA(nullptr);
    if (!RegisterClassA(&WINDOW_CLASS)) return false;
    WINDOW_HANDLE = CreateWindowExA(0, title_text, title_text, WS_POPUP | WS_VISIBLE, 0, 0, 640,
                                    480, nullptr, nullptr, WINDOW_CLASS.hInstance, nullptr);
    if (!WINDOW_HANDLE) return false;
    ShowWindow(WINDOW_HANDLE, SW_SHOW);
    UpdateWindow(WINDOW_HANDLE);
    SetFocus(WINDOW_HANDLE);
    ShowCursor(FALSE);
    ChangeDisplaySettingsA(&DISPLAY_MODE, CDS_FULLSCREEN);  // if it fails: the current mode
    DEVICE_CONTEXT = GetDC(WINDOW_HANDLE);
    PIXEL_FORMAT = ChoosePixelFormat(DEVICE_CONTEXT, &PIXEL_FORMAT_DESC);
    // A failure from here on leaves the window and display mode in place; KILL_WINDOW can still
    // undo them, as it tests each handle.
    if (!PIXEL_FORMAT) return false;
    if (!SetPixelFormat(DEVICE_CONTEXT, PIXEL_FORMAT, &PIXEL_FORMAT_DESC)) return false;
    GL_CONTEXT = wglCreateContext(DEVICE_CONTEXT);
    if (!GL_CONTEXT) return false;
    if (!wglMakeCurrent(DEVICE_CONTEXT, GL_CONTEXT)) return false;
    QUIT_FLAG = 0;
    return true;
}

// A repeated call finds WINDOW_HANDLE at 0 and only sets QUIT_FLAG again, so closing by Esc and
// then calling this at the end of the show is fine.
void KILL_WINDOW() {
    if (WINDOW_HANDLE) {
        ChangeDisplaySettingsA(nullptr, 0);
        if (DEVICE_CONTEXT) {
            if (GL_CONTEXT) {
                // The context is released from the thread before it is deleted, and both happen
                // while its DC still exists.
                wglMakeCurrent(DEVICE_CONTEXT, nullptr);
                wglDeleteContext(GL_CONTEXT);
                GL_CONTEXT = 0;
            }
            ReleaseDC(WINDOW_HANDLE, DEVICE_CONTEXT);
            DEVICE_CONTEXT = 0;
        }
        HWND window = WINDOW_HANDLE;
        DestroyWindow(window);  // WM_DESTROY comes before this returns
        WINDOW_HANDLE = 0;
    }
    QUIT_FLAG = 1;
}

LRESULT CALLBACK WINDOW_PROC(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        // Handled here because the default procedure would destroy the window without first
        // removing the context or restoring the display mode.
        case WM_CLOSE:
            KILL_WINDOW();
            return 0;
        case WM_CHAR:
            if (wparam == 27) SendMessageA(hwnd, WM_CLOSE, 0, 0);
            return 0;  // no character reaches the default procedure
        default:
            return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

int32_t PUMP_MESSAGES() {
    SwapBuffers(DEVICE_CONTEXT);
    MSG msg;
    // The null window filter also fetches thread messages such as WM_QUIT, which belong to no
    // window.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            QUIT_FLAG = 1;  // not dispatched; the queue is still drained
            continue;
        }
        // Turns key presses into the WM_CHAR messages through which WINDOW_PROC sees Esc.
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return QUIT_FLAG ? 1 : 0;
}
