/*
 * Turns pointer events into DrawnEditor calls. shownObjects lists what is on screen in painting
 * order, and targetAt hit-tests that list from the top. press stores the hit as a Gesture with its
 * part, corner and start point, move routes by that part to move or resize calls, and release ends
 * the drag and may select or reopen the object. The gesture lives from press to release, and hover
 * state is tracked separately for highlights.
 */
#include "annotation/DrawnInputDispatcher.h"

#include "annotation/BoxTool.h"
#include "annotation/DrawnEditor.h"
#include "annotation/DrawnGeometry.h"
#include "annotation/PointTool.h"
#include "annotation/TextTool.h"
#include "annotation/ToolPoint.h"

#include <QLineF>

namespace qn {

namespace {
// Pixels a handle press must travel before resizing starts, so a click on a handle does not
// resize.
constexpr double kHandleDragDistance = 5;
// Pixels beyond which a pin that is not moved as a plain pin starts resizing.
constexpr double kPinResizeDistance = 5;
} // namespace

DrawnInputDispatcher::DrawnInputDispatcher(DrawnEditor &editor, QObject *parent) : QObject(parent), m_editor(editor) {}

// The order is blur objects first, then the other listed objects, then the selected one, then the
// object being drawn, so blur lies under everything and the pending object on top. The original of
// a shown copy is skipped.
QList<DrawnInputDispatcher::Shown> DrawnInputDispatcher::shownObjects() const {
    DrawnHost &host = m_editor.host();
    const DrawnPtr replaced = host.needDeleteTool();
    const auto activeId = host.activeTool();
    QList<Shown> blur, plain, selected;
    for (const DrawnPtr &t : host.drawedTools()) {
        if (replaced && t->id == replaced->id)
            continue;
        const bool active = activeId && *activeId == t->id;
        // The shown object is marked active and drawn for display, while the listed object is kept
        // as original for calls that must act on the stored entry.
        const Shown s{withDrawed(withActive(t, active), true), t, true};
        if (t->type == Tool::Blur)
            blur.append(s);
        else if (active)
            selected.append(s);
        else
            plain.append(s);
    }
    QList<Shown> all = blur + plain + selected;
    if (const DrawnPtr drawing = host.drawingTool()) {
        const bool active = drawing->type == Tool::Text || drawing->type == Tool::Point;
        // The pending object shows no controls, and it is marked active only for text and points.
        all.append({withActive(drawing, active), drawing, false});
    }
    return all;
}

std::optional<std::pair<DrawnInputDispatcher::Shown, ViewHit>> DrawnInputDispatcher::targetAt(QPointF point) const {
    const QList<Shown> shown = shownObjects();
    // Walks from the top down, so the topmost hit wins.
    for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
        const ViewHit hit = it->object->viewHit(point, it->showControls);
        if (hit.part != HitPart::None)
            return std::make_pair(*it, hit);
    }
    return std::nullopt;
}

bool DrawnInputDispatcher::press(QPointF point) {
    // Any previous gesture is dropped, even when the press hits nothing.
    m_gesture.reset();
    const auto target = targetAt(point);
    if (!target)
        return false;
    Gesture g{target->first, target->second.part, target->second.corner, point};
    // On a body press, a zero offset makes moveDragChanged treat this as the press, selecting the
    // object and saving its position. On a pin press, move(point) does the same for a plain listed
    // pin, while other pins are still within the resize distance and nothing happens.
    m_gesture = g;
    // Body and pin drags start on the press itself; a press selects.
    if (g.part == HitPart::Body)
        m_editor.moveDragChanged(g.target.object, QPointF());
    else if (g.part == HitPart::Pin)
        move(point);
    return true;
}

bool DrawnInputDispatcher::move(QPointF point) {
    if (!m_gesture)
        return false;
    Gesture &g = *m_gesture;
    const DrawnPtr &shown = g.target.object;
    switch (g.part) {
    case HitPart::Body: m_editor.moveDragChanged(shown, g.start - point); break;
    case HitPart::Handle:
        // Example: a handle dragged from (10,10) to (13,13) moves about 4.2 pixels and is ignored,
        // while (14,14) is about 5.7 and starts the resize, which then follows every move.
        if (!g.started && QLineF(g.start, point).length() < kHandleDragDistance)
            break;
        g.started = true;
        handleChanged(g, point, g.corner);
        break;
    case HitPart::Pin: {
        const auto *pin = static_cast<const PointTool *>(shown.get());
        // A listed plain pin moves; any other pin resizes from its pointCorner, or the top left if
        // it has none. The distance is checked on every move, so coming back within 5 pixels
        // pauses the resize.
        if (shown->drawed && pin->isPlainPin())
            m_editor.moveDragChanged(shown, g.start - point);
        else if (QLineF(g.start, point).length() > kPinResizeDistance) {
            g.started = true;
            handleChanged(g, point, pin->pointCorner.value_or(CornerType::TopLeft));
        }
        break;
    }
    case HitPart::None: break;
    }
    return true;
}

// shown is the object as it was at the press, so fixed ends and corners come from that state, not
// from the latest copy.
void DrawnInputDispatcher::handleChanged(Gesture &g, QPointF current, CornerType corner) {
    const DrawnPtr &shown = g.target.object;
    switch (shown->type) {
    case Tool::Line:
    case Tool::Arrow:
        // The top-left handle moves the start; any other handle moves the end.
        if (corner == CornerType::TopLeft)
            m_editor.resizeDragChanged(current, shown->endPoint, {}, shown, corner);
        else
            m_editor.resizeDragChanged(shown->startPoint, current, {}, shown, corner);
        break;
    case Tool::Rectangle:
    case Tool::Oval:
    case Tool::Blur:
        // The opposite corner is fixed once per gesture and kept in the Gesture.
        if (!g.anchor)
            g.anchor = oppositeCorner(static_cast<const BoxTool *>(shown.get())->box(), corner);
        m_editor.resizeDragChanged(g.anchor, current, {}, shown, corner);
        break;
    case Tool::Point:
        if (!g.anchor)
            g.anchor = oppositeCorner(static_cast<const PointTool *>(shown.get())->areaRect(), corner);
        m_editor.resizeDragChanged(g.anchor, current, {}, shown, corner);
        break;
    case Tool::Text: {
        const auto *text = static_cast<const TextTool *>(shown.get());
        // The start point and font size are taken once, at the first resize move, so the size
        // scales from the state at the press.
        if (!g.textStart) {
            g.textStart = text->startPoint;
            g.startFontSize = text->fontSize;
        }
        // A text without a start point is not resized.
        if (!g.textStart)
            break;
        auto sized = copyAs<TextTool>(shown);
        sized->fontSize = TextTool::dragFontSize(text->text, g.startFontSize, *g.textStart, current);
        m_editor.resizeDragChanged(g.textStart, current, {}, sized, corner);
        break;
    }
    // A stroke has no handles, and the pointer and video kinds make no objects.
    case Tool::Pen:
    case Tool::Pointer:
    case Tool::Video: break;
    }
}

void DrawnInputDispatcher::tap(const Gesture &g) {
    // Only listed objects respond, so taps on the pending object do nothing. The stored original
    // is passed, so a text reopens for editing.
    if (g.target.showControls)
        m_editor.selectDrawnTool(g.target.original, true);
}

bool DrawnInputDispatcher::release(QPointF point) {
    if (!m_gesture)
        return false;
    // The gesture is cleared before the editor is called; the local copy keeps its data for the
    // calls below.
    const Gesture g = *m_gesture;
    m_gesture.reset();
    const DrawnPtr &shown = g.target.object;
    switch (g.part) {
    case HitPart::Body: m_editor.moveDragEnded(shown); break;
    case HitPart::Handle:
        // A handle press that never passed the drag distance ends with nothing committed.
        if (g.started)
            m_editor.resizeDragEnded(shown);
        break;
    case HitPart::Pin: {
        const auto *pin = static_cast<const PointTool *>(shown.get());
        if (shown->drawed && pin->isPlainPin()) {
            m_editor.moveDragEnded(shown);
            tap(g);
        } else {
            m_editor.resizeDragEnded(shown);
            if (shown->drawed)
                tap(g);
        }
        break;
    }
    case HitPart::None: break;
    }
    Q_UNUSED(point);
    // Hover is recomputed at the release point, since objects may have moved under the pointer.
    hoverMove(point);
    return true;
}

// Reopens a listed text hit on its body; returns true for any hit, even when nothing is done.
bool DrawnInputDispatcher::doubleClick(QPointF point) {
    const auto target = targetAt(point);
    if (!target)
        return false;
    const auto &[shown, hit] = *target;
    if (hit.part == HitPart::Body && shown.showControls && shown.object->type == Tool::Text) {
        m_gesture.reset();
        m_editor.selectDrawnTool(shown.original, true);
    }
    return true;
}

bool DrawnInputDispatcher::hoverMove(QPointF point) {
    // Every listed object under the point is hovered, not only the top one, while the handle comes
    // only from the topmost hit.
    QSet<QUuid> hovered;
    std::optional<std::pair<QUuid, CornerType>> handle;
    for (const Shown &s : shownObjects()) {
        if (s.showControls && s.object->hoverContains(point))
            hovered.insert(s.object->id);
    }
    if (const auto target = targetAt(point); target && target->second.part == HitPart::Handle)
        handle = std::make_pair(target->first.object->id, target->second.corner);
    // The signal is emitted only on a change, and the return value reports the same.
    const bool changed = hovered != m_hovered || handle != m_hoveredHandle;
    m_hovered = hovered;
    m_hoveredHandle = handle;
    if (changed)
        Q_EMIT hoverChanged();
    return changed;
}

void DrawnInputDispatcher::cancel() {
    // Drops the gesture and hover state without calling the editor or emitting hoverChanged.
    m_gesture.reset();
    m_hovered.clear();
    m_hoveredHandle.reset();
}

} // namespace qn
