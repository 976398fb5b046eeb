#pragma once
#include "platform/screen/ScreenPictures.h"

#include <QDBusConnection>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QVariantMap>
#include <chrono>
#include <memory>
#include <optional>

namespace qn {

class ReadyPictureMemory;

struct KWinScreenPicturesOptions {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QString service = QStringLiteral("org.kde.KWin");
    // KWin answered in 0.15 s on an idle machine and 1.2 s (1.6 s at the 90th percentile)
    // with the machine's cores loaded about 25, and writes its pixels right after. On two
    // cores kept busy it took 2 to 5.5 s, and nearly 10 s for the first picture after a
    // desktop entry was written: KWin reads the user's entries again within that call, the
    // user's very mend of a refusal. The portal, the one other source, asks the same KWin:
    // this is the bound for each, with room above that.
    int answerTimeoutMs = 15'000;
    // Failures in a row (no answer, no pixels, an error) after which KWin is left for good.
    int failuresToSetAside = 3;
};

// KWin's own screenshots (`org.kde.KWin.ScreenShot2`, as KDE's screenshot tool takes them):
// each screen's picture written raw into a pipe, with no question and no file. KWin gives
// them to a program whose desktop entry names that interface for the program's own
// executable (the entry scripts/desktop-entry.sh writes). Where KWin refuses (no such
// entry), the picture comes from `fallback` (the Screenshot portal), and KWin is asked again
// at the next capture: an entry written meanwhile is used at once. Where KWin is absent, or
// fails again and again, the pictures come from `fallback` from then on; a single late or
// failed picture takes `fallback` for that capture alone.
class KWinScreenPictures : public ScreenPictureSource {
public:
    enum class State { Trying, Refused, SetAside };

    KWinScreenPictures(std::unique_ptr<ScreenPictureSource> fallback, KWinScreenPicturesOptions options = {});
    ~KWinScreenPictures() override;

    void take(QObject *context, std::function<void(ScreenPictures)> done) override;
    QString name() const override { return QStringLiteral("KWin's screenshots"); }
    QString waitingOn() const override;
    // KWin asks nothing of a program its desktop entry vouches for; without the entry the
    // capture says how to write it.
    bool desktopAsks() const override { return false; }

    State state() const;

    class Core;

private:
    QPointer<Core> m_core;
};

// What the user reads where KWin refused and the portal gave no picture either: the desktop
// entry is missing, and the command that writes it for the program in `programFolder`.
QString kwinMissingEntryWords(const QString &programFolder);

// What KWin says of the pixels it writes: their size, bytes a row and QImage format, and
// the scale it took them at.
struct KWinPictureLayout {
    QSize size;
    qsizetype stride = 0;
    QImage::Format format = QImage::Format_Invalid;
    qreal scale = 1;

    qsizetype bytes() const { return stride * size.height(); }
};

// The layout KWin's answer tells, or why it cannot be read (a format without a colour
// table of its own, a row shorter than its pixels, a size past any screen's).
std::optional<KWinPictureLayout> kwinPictureLayout(const QVariantMap &answer, QString *why = nullptr);

// KWin's raw pixels as a screen's picture: opaque, at `target` device pixels (scaled where
// KWin's size differs), with `devicePixelRatio`. Null where `pixels` holds less than the
// layout says.
QImage kwinScreenImage(const QByteArray &pixels, const KWinPictureLayout &layout, const QSize &target,
                       qreal devicePixelRatio);

// KWin's pixels read from `fd` as `layout` says, as an opaque picture at KWin's size in the
// overlay's format (RGB32); null, with why, where fewer came before `deadline`. Read into
// `memory`'s image of that size where it has one.
QImage kwinPictureFromPipe(int fd, const KWinPictureLayout &layout, std::chrono::steady_clock::time_point deadline,
                           QString *why, ReadyPictureMemory *memory = nullptr);

} // namespace qn
