// A small X client for the shell tests: asks the viewable window of a title to
// close the way a window manager does (a WM_DELETE_WINDOW message of the
// WM_PROTOCOLS kind).
//   xwin close TITLE   exit 1 when there is no such window, 2 when it takes no close request
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

static int ignore_errors(Display*, XErrorEvent*) { return 0; }  // a window may go while we look

static bool titled(Display* d, Window w, const char* title) {
    char* name = nullptr;
    bool same = XFetchName(d, w, &name) && name && strcmp(name, title) == 0;
    if (name) XFree(name);
    return same;
}

// Depth-first below ROOT: a window manager puts the client's window inside its frame.
static Window find(Display* d, Window root, const char* title) {
    Window r, parent, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &r, &parent, &kids, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; i++) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
        found = titled(d, kids[i], title) ? kids[i] : find(d, kids[i], title);
    }
    if (kids) XFree(kids);
    return found;
}

static bool takes_delete(Display* d, Window w, Atom del) {
    Atom* protocols = nullptr;
    int n = 0;
    bool yes = false;
    if (XGetWMProtocols(d, w, &protocols, &n)) {
        for (int i = 0; i < n; i++) yes = yes || protocols[i] == del;
        XFree(protocols);
    }
    return yes;
}

int main(int argc, char** argv) {
    if (argc != 3 || strcmp(argv[1], "close") != 0) {
        fprintf(stderr, "usage: xwin close TITLE\n");
        return 64;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        fprintf(stderr, "xwin: no X display\n");
        return 3;
    }
    XSetErrorHandler(ignore_errors);
    const Window root = DefaultRootWindow(d);
    const Window w = find(d, root, argv[2]);
    if (!w) return 1;
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    if (!takes_delete(d, w, del)) return 2;
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)del;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
