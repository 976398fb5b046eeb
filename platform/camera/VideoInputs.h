#pragma once
#include <QList>
#include <QString>

#include <chrono>

namespace qn {

// A camera the system offers: its device node and the name the driver gives it. A
// node whose driver has not answered in time is listed as not answering, under the
// name it last gave (its node's name when it never answered).
struct VideoInput {
    QString id;
    QString description;
    bool answering = true;
};

// How long the list waits for a node's driver to say what it is.
constexpr std::chrono::milliseconds kVideoInputPatience{2000};

// The cameras (V4L2 capture devices) present now, read from the kernel directly. The
// list is refreshed often, also when nothing records, and reading it through Qt
// Multimedia would start its whole media framework for that alone. Each node is asked
// on a thread of its own and the list waits `patience` at most: a driver that hangs
// keeps its thread, and that node is not asked again until it has answered, so that
// one wedged camera holds one thread however often the list is read. Blocks up to
// `patience`: call it off the window's thread.
QList<VideoInput> listVideoInputs(std::chrono::milliseconds patience = kVideoInputPatience);
// The same for the device nodes "video*" in `folder`, in number order.
QList<VideoInput> listVideoInputsIn(const QString &folder, std::chrono::milliseconds patience = kVideoInputPatience);

} // namespace qn
