// The Windows program's error box: the run-time report's text in a box titled
// "Error", built without a heap block, since it may be the heap that is out.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "windows/errbox.h"

// While set on a thread, every block that thread asks of the heap through new ends
// the test program: the heap is out.
static thread_local bool HEAP_OUT = false;

void* operator new(size_t size) {
    if (HEAP_OUT) {
        fputs("a heap block was asked while the heap was out\n", stderr);
        _exit(70);
    }
    void* p = malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
// The heap's own blocks, handed back as new took them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }

// The box's text as the user sees it: its static controls' texts.
static BOOL CALLBACK STATIC_TEXT(HWND child, LPARAM out) {
    char cls[32], text[2048];
    GetClassNameA(child, cls, sizeof cls);
    if (lstrcmpiA(cls, "Static") == 0 && GetWindowTextA(child, text, sizeof text) > 0)
        *(std::string*)out += text;
    return TRUE;
}

// Shows TEXT through the box with the heap out on the calling thread; another thread
// waits for the box, reads it and presses OK. Returns the box's text, or why not.
static std::string SHOWN(const char* text) {
    std::string seen = "no box titled Error";
    std::thread reader([&] {
        for (int i = 0; i < 300; i++) {
            HWND box = FindWindowA(nullptr, "Error");
            if (box) {
                std::string shown;
                EnumChildWindows(box, STATIC_TEXT, (LPARAM)&shown);
                seen = shown;
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(100);
        }
    });
    HEAP_OUT = true;
    WIN_ERROR_BOX(text);
    HEAP_OUT = false;
    reader.join();
    return seen;
}

TEST(ErrorBox, ShowsTheReportWithTheHeapOut) {
    struct {
        const char* report;
        std::string shown;
    } cases[] = {
        {"Runtime error 203\n", "Runtime error 203"},
        {"Runtime error 2\r\n", "Runtime error 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        EXPECT_EQ(SHOWN(c.report), c.shown);
    }
}
