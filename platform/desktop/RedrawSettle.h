#pragma once
#include <QList>
#include <QRect>
#include <QRegion>

namespace qn {

// When the screen where windows of ours stood shows again what they covered. Its owners
// draw it at their own pace once the windows left: the X server the desktop's background
// at once, a compositing manager its next frame, a program its window when it has handled
// the exposure. What was drawn there is all that can be seen of it: the screen counts as
// drawn once nothing was drawn there for a short while, a shorter one once every part of
// it was drawn at least once, and in any case after kCapMs. Times are milliseconds on any
// one clock.
class RedrawSettle {
public:
    // Quiet after every part of the areas was drawn: a program's own painting that
    // follows the server's background comes within it.
    static constexpr qint64 kQuietMs = 40;
    // Quiet while a part was not drawn yet: a program beneath that leaves its window's
    // background to itself has had the time to answer its exposure.
    static constexpr qint64 kQuietUndrawnMs = 80;
    // However busy the screen stays, the capture waits no longer.
    static constexpr qint64 kCapMs = 150;
    // A window's edges may not be its own: a shaped one (a notice's tip, its rounded
    // corners) covers nothing there, and nothing is drawn there as it leaves.
    static constexpr int kEdge = 8;

    // The areas the windows covered, in the screen's pixels; the windows are hidden at
    // `now`.
    RedrawSettle(const QList<QRect> &areas, qint64 now);

    // The windows are off the screen (the server has unmapped them), at `now`.
    void left(qint64 now);
    // Something was drawn on the screen at `now`, in `rect`.
    void drawn(const QRect &rect, qint64 now);

    // The time from which the screen counts as drawn, if nothing more is drawn there.
    qint64 settlesAt() const;
    bool settled(qint64 now) const { return now >= settlesAt(); }
    // Whether every part of the areas but their edges was drawn since the windows left.
    bool allDrawn() const { return m_undrawn.isEmpty(); }

private:
    QRegion m_areas;
    QRegion m_undrawn;
    qint64 m_hidden;
    // Since when the windows are off the screen, or the last drawing there; none until
    // they are off.
    qint64 m_lastChange = -1;
};

} // namespace qn
