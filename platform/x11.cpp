// Stands in for: EnumWindows, GetWindowTextW, GetWindowThreadProcessId, IsWindowVisible, SetForegroundWindow and SendInput (relative mouse moves).
#include "platform/x11.h"

#include <QGuiApplication>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstring>

namespace {

// The platform name is asked for only when an application exists. Every exported call passes this
// test through openDisplay.
bool onXcb()
{
    if (!qGuiApp)
        return false;
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

Display* openDisplay()
{
    // Tested first because an X server may be reachable even when Qt itself runs on another
    // platform.
    if (!onXcb())
        return nullptr;
    // A null name selects the display from the DISPLAY environment variable. The caller closes the
    // connection.
    return XOpenDisplay(nullptr);
}

// Copies at most size - 1 bytes of UTF-8 text, cut before an incomplete character.
void copyUtf8(const unsigned char* text, unsigned long length, char* out, int size)
{
    // Needs size >= 1, as one byte is kept for the NUL.
    unsigned long n = length < static_cast<unsigned long>(size - 1) ? length : static_cast<unsigned long>(size - 1);
    if (n < length) {
        // text[n] is the first byte left out; while it is a continuation byte, the cut lies inside
        // a character. For "aéé" (5 bytes) and size 5, n starts at 4, text[4] is a continuation
        // byte, n drops to 3, and "aé" is copied.
        while (n > 0 && (text[n] & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// Reads a window property of the given type; the caller frees the data with XFree.
unsigned char* readProperty(Display* display, Window window, Atom property, Atom type, unsigned long* count)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length limit is in 32-bit units, so up to 262144 bytes are read and a longer property is
    // cut.
    if (XGetWindowProperty(display, window, property, 0, 0x10000, False, type, &actualType, &actualFormat, &items,
                           &after, &data) != Success) {
        return nullptr;
    }
    // The request can succeed although the property is absent or has another type, so the actual
    // type decides. Data returned with a wrong type still has to be freed.
    if (!data || actualType != type) {
        if (data)
            XFree(data);
        return nullptr;
    }
    *count = items;
    return data;
}

void readTitle(Display* display, Window window, char* out, int size)
{
    // The title stays empty when neither property can be read.
    out[0] = '\0';
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    unsigned long count = 0;
    unsigned char* data = readProperty(display, window, netName, utf8, &count);
    if (data) {
        // A _NET_WM_NAME that was read settles the title, even an empty one; the older property is
        // then not consulted.
        copyUtf8(data, count, out, size);
        XFree(data);
        return;
    }
    // The old title property in Latin-1.
    data = readProperty(display, window, XA_WM_NAME, XA_STRING, &count);
    if (data) {
        // Converted before cutting, because a Latin-1 character from 0x80 up takes two bytes in
        // UTF-8 and the text can grow.
        QByteArray text = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count)).toUtf8();
        copyUtf8(reinterpret_cast<const unsigned char*>(text.constData()), static_cast<unsigned long>(text.size()),
                 out, size);
        XFree(data);
    }
}

} // namespace

int PX_isAvailable()
{
    // Opening a connection is itself the test; nothing is kept open for later calls.
    Display* display = openDisplay();
    if (!display)
        return 0;
    XCloseDisplay(display);
    return 1;
}

int32_t PX_listWindows(PX_Window* windows, int32_t max)
{
    Display* display = openDisplay();
    if (!display)
        return -1;
    int32_t n = 0;
    Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    unsigned long count = 0;
    // Without a client list on the root window the result is 0 windows, not -1, which is kept for
    // a missing display.
    unsigned char* data = readProperty(display, DefaultRootWindow(display), clientList, XA_WINDOW, &count);
    if (data) {
        // Xlib delivers format 32 items as longs, even where a long has 64 bits, so reading them
        // as uint32_t would go wrong there.
        const unsigned long* list = reinterpret_cast<const unsigned long*>(data);
        // A null array or a max of 0 gives 0.
        for (unsigned long i = 0; i < count && n < max && windows; i++) {
            PX_Window& w = windows[n];
            // Zeroing first makes pid and visible 0 when the queries below yield nothing.
            std::memset(&w, 0, sizeof w);
            w.id = list[i];
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, list[i], &attributes))
                w.visible = attributes.map_state == IsViewable ? 1 : 0;
            unsigned long pidCount = 0;
            unsigned char* pid = readProperty(display, list[i], pidAtom, XA_CARDINAL, &pidCount);
            if (pid) {
                // The property may exist without items, so the count is checked before the first
                // one is read.
                if (pidCount > 0)
                    w.pid = static_cast<int32_t>(*reinterpret_cast<const unsigned long*>(pid));
                XFree(pid);
            }
            readTitle(display, list[i], w.title, sizeof w.title);
            n++;
        }
        XFree(data);
    }
    XCloseDisplay(display);
    return n;
}

int PX_activateWindow(unsigned long id)
{
    Display* display = openDisplay();
    if (!display)
        return 0;
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    // Format 32 means that the payload is read from data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // the request comes from a pager-like tool: honoured by most managers
    event.xclient.data.l[1] = CurrentTime;
    // The event goes to the root window with the redirect and notify masks, which is how a window
    // manager receives such requests; event.window names the window meant.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XRaiseWindow(display, id);
    XFlush(display);
    XCloseDisplay(display);
    // Reports that the request was sent; the window manager may still refuse it.
    return 1;
}

int PX_nudgePointer(int32_t distance)
{
    Display* display = openDisplay();
    if (!display)
        return 0;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    int done = 0;
    // The version and base numbers are required by the call but not used. Without XTest, done
    // stays 0.
    if (XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        XTestFakeRelativeMotionEvent(display, distance, distance, CurrentTime);
        // Takes back the first move: a distance of 5 gives (+5, +5) and then (-5, -5), so the
        // pointer ends where it began unless a screen edge stopped it.
        XTestFakeRelativeMotionEvent(display, -distance, -distance, CurrentTime);
        XFlush(display);
        done = 1;
    }
    XCloseDisplay(display);
    return done;
}
