// A stand-in for another application's main window in the X11 tests: maps one window
// (800 x 600 at +100+100 unless told otherwise) that says which process owns it, prints
// its id, then prints every button press it receives ("press X Y", root coordinates)
// until it is killed or its window is closed.
//
//   zintu-follow-target [--geometry WxH+X+Y] [--title TEXT]
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    int x = 100, y = 100;
    unsigned w = 800, h = 600;
    std::string title = "Reproductor de prueba";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--geometry") == 0) {
            std::sscanf(argv[i + 1], "%ux%u+%d+%d", &w, &h, &x, &y);
        } else if (std::strcmp(argv[i], "--title") == 0) {
            title = argv[i + 1];
        }
    }
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);

    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    const int screen = DefaultScreen(dpy);
    Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), x, y, w, h, 0, BlackPixel(dpy, screen),
                                     WhitePixel(dpy, screen));
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = static_cast<int>(w);
    hints.height = static_cast<int>(h);
    XSetWMNormalHints(dpy, win, &hints);
    XStoreName(dpy, win, title.c_str());
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom wm_delete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, win, &wm_delete, 1);
    XSelectInput(dpy, win, ButtonPressMask | StructureNotifyMask);
    XMapWindow(dpy, win);
    XSync(dpy, False);
    std::printf("window 0x%lx\n", static_cast<unsigned long>(win));
    std::fflush(stdout);

    while (!g_stop) {
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == ButtonPress) {
                std::printf("press %d %d\n", ev.xbutton.x_root, ev.xbutton.y_root);
                std::fflush(stdout);
            } else if (ev.type == ClientMessage && static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete) {
                g_stop = 1;
            }
        }
        usleep(5000);
    }
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
    return 0;
}
