/*
 * Sets X11 shapes on a widget's top-level native window through the Shape extension: its input
 * shape, to pass the pointer through or take it again, and its bounding shape, to a region either
 * set anew or grown by union. Each call looks up the X display from the application, checks for
 * the extension, sends its requests and flushes. Off X11, with no native window or without the
 * extension, it returns early, and the shape calls return false.
 */
#include "platform/desktop/InputShape.h"

#include <QGuiApplication>
#include <QList>
#include <QRegion>
#include <QWidget>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <algorithm>

namespace qn {

void setInputPassThrough(QWidget *window, bool through) {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display || !window || !window->window()->winId())
        return;
    const ::Window id = ::Window(window->window()->winId());
    int event = 0, error = 0;
    if (!XShapeQueryExtension(display, &event, &error))
        return;
    // An input shape of zero rectangles takes no pointer events at all, while a mask of None drops
    // the input shape so that the window's whole area takes input again.
    if (through)
        XShapeCombineRectangles(display, id, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    else
        XShapeCombineMask(display, id, ShapeInput, 0, 0, None, ShapeSet);
    XFlush(display);
}

namespace {
bool combine(QWidget *window, const QRegion &region, int operation) {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display || !window || !window->window()->winId())
        return false;
    int event = 0, error = 0;
    if (!XShapeQueryExtension(display, &event, &error))
        return false;
    // Region rectangles are in device-independent pixels and X wants device pixels: at ratio 1.5
    // the rect (10,10,5,5) becomes (15,15,8,8), each value rounded on its own.
    const qreal scale = window->devicePixelRatioF();
    QList<XRectangle> rects;
    for (const QRect &r : region) {
        const QRect device(QPoint(qRound(r.x() * scale), qRound(r.y() * scale)),
                           QSize(qRound(r.width() * scale), qRound(r.height() * scale)));
        rects.append(XRectangle{short(device.x()), short(device.y()), ushort(device.width()), ushort(device.height())});
    }
    // A shape of many small parts (a fading stroke) can hold more rectangles than one
    // request may carry, and an over-long request ends the whole X connection: it is
    // sent in parts, the first setting (or adding) and the others adding.
    constexpr qsizetype kPart = 4096;
    const ::Window id = ::Window(window->window()->winId());
    qsizetype sent = 0;
    // A do-while, so an empty region still sends one request: with ShapeSet and zero rectangles
    // the window is left with an empty shape. For 10,000 rectangles the requests carry 4096, 4096
    // and 1808.
    do {
        const qsizetype count = std::min(kPart, rects.size() - sent);
        XShapeCombineRectangles(display, id, ShapeBounding, 0, 0, rects.data() + sent, int(count),
                                sent == 0 ? operation : ShapeUnion, Unsorted);
        sent += count;
    } while (sent < rects.size());
    XFlush(display);
    return true;
}
} // namespace

bool setWindowShape(QWidget *window, const QRegion &region) { return combine(window, region, ShapeSet); }

bool addToWindowShape(QWidget *window, const QRegion &region) { return combine(window, region, ShapeUnion); }

} // namespace qn
