/*
 * Tracks, from the moment the windows are hidden, which parts of their areas were drawn again and
 * when drawing last happened there. settlesAt derives a quiet period from this, capped at kCapMs
 * after hiding.
 */
#include "platform/desktop/RedrawSettle.h"

#include <algorithm>

namespace qn {

RedrawSettle::RedrawSettle(const QList<QRect> &areas, qint64 now) : m_hidden(now) {
    for (const QRect &area : areas) {
        m_areas += area;
        // Shrunk by kEdge on each side: QRect(0,0,100,50) must be drawn over (8,8) to (91,41).
        m_undrawn += area.adjusted(kEdge, kEdge, -kEdge, -kEdge);
    }
}

void RedrawSettle::left(qint64 now) {
    if (m_lastChange < 0)
        m_lastChange = now;
}

void RedrawSettle::drawn(const QRect &rect, qint64 now) {
    // What was drawn before the windows left was drawn beneath them, or around them.
    if (m_lastChange < 0 || !m_areas.intersects(rect))
        return;
    m_undrawn -= rect;
    m_lastChange = std::max(m_lastChange, now);
}

qint64 RedrawSettle::settlesAt() const {
    const qint64 cap = m_hidden + kCapMs;
    if (m_lastChange < 0)
        return cap;
    // With hidden at 0 and the last change at 100, this gives 140 once everything is drawn, and
    // min(150,180)=150 otherwise.
    return std::min(cap, m_lastChange + (allDrawn() ? kQuietMs : kQuietUndrawnMs));
}

} // namespace qn
