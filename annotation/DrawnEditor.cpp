/*
 * Edits the list of drawn objects that DrawnHost holds. Every add or remove replaces the whole
 * list through the host, schedules a refresh of the undo flags and registers the inverse change,
 * so undoing an add removes and undoing a remove adds back. While an object is moved, resized or
 * retyped, the host's drawing tool carries the edited copy and needDeleteTool names the original
 * it hides. commitDrawingTool then turns the copy into a list entry and removes the original.
 * Numbered point objects are renumbered on each add and remove, and DrawnInputDispatcher drives
 * the drag methods with offsets from the press point.
 */
#include "annotation/DrawnEditor.h"

#include "annotation/DrawnFactory.h"
#include "annotation/PointTool.h"
#include "annotation/TextTool.h"

#include <QPointer>
#include <QTimer>
#include <cmath>

namespace qn {

namespace {
// False when either side is null, so a null never matches another null.
bool sameId(const DrawnPtr &a, const DrawnPtr &b) { return a && b && a->id == b->id; }

// Only point objects carry a number; every other kind yields nothing and is left out of
// renumbering.
std::optional<int> numberOf(const DrawnPtr &tool) {
    if (const auto *point = dynamic_cast<const PointTool *>(tool.get()))
        return point->number;
    return std::nullopt;
}

DrawnPtr withNumber(const DrawnPtr &tool, int number) {
    // The number changes on a copy made by copyAs, not on the listed object, which undo closures
    // may still hold.
    auto copy = copyAs<PointTool>(tool);
    copy->number = number;
    return copy;
}
} // namespace

// Copies the whole point and changes only its text, so the id stays and replaceComment can find
// the listed original by it.
std::shared_ptr<PointTool> withCommentText(const PointTool &tool, const QString &text) {
    auto copy = std::make_shared<PointTool>(tool);
    copy->text = text;
    return copy;
}

DrawnEditor::DrawnEditor(DrawnHost &host, QObject *parent) : QObject(parent), m_host(host) {}

DrawnPtr DrawnEditor::makeTool(std::optional<QPointF> start, std::optional<QPointF> end, const QList<QPointF> &points,
                               Tool kind, bool isNew, const std::optional<BaseToolData> &saved) const {
    // The host's current colour and maxFrame are passed on every call; how they combine with the
    // saved data is decided by DrawnFactory.
    return DrawnFactory::makeTool(start, end, points, kind, isNew, saved, m_host.currentColor(), m_host.maxFrame());
}

void DrawnEditor::scheduleRefresh() {
    QPointer<DrawnEditor> self(this);
    // Runs on the next event-loop pass, after the caller has registered its undo, so the host
    // reads the flags with that entry in place; skipped if the editor is gone.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_host.refreshUndoState();
    });
}

// Rebuilds the pending object from its own points and saved data as a finished object (isNew
// false) and adds it only when DrawnFactory accepts it. A rejected rebuild leaves the drawing tool
// and the hidden original in place, except in the emptied-text case below.
void DrawnEditor::commitDrawingTool(bool selectAfterwards) {
    const DrawnPtr drawing = m_host.drawingTool();
    if (!drawing)
        return;
    const DrawnPtr rebuilt =
        makeTool(drawing->startPoint, drawing->endPoint, drawing->points, drawing->type, false, drawing->toolData());
    const DrawnPtr replaced = m_host.needDeleteTool();
    if (rebuilt && DrawnFactory::isToolValid(*rebuilt)) {
        // The copy is added before the original is removed, and each of the two steps registers
        // its own undo.
        appendTool(rebuilt);
        m_host.setDrawingTool(nullptr);
        if (selectAfterwards)
            selectDrawnTool(rebuilt, false);
        if (replaced) {
            removeTool(replaced);
            // The old text is gone; a stale reference would hide or resurrect it.
            m_host.setNeedDeleteTool(nullptr);
        }
        return;
    }
    // A reopened text whose text was cleared is deleted (undoably) rather than kept
    // hidden in the list, where it would still be exported.
    if (drawing->type == Tool::Text && replaced && replaced->type == Tool::Text) {
        removeTool(replaced);
        m_host.setNeedDeleteTool(nullptr);
        m_host.setDrawingTool(nullptr);
    }
}

void DrawnEditor::appendTool(const DrawnPtr &tool) {
    if (!tool)
        return;
    QList<DrawnPtr> tools = m_host.drawedTools();
    tools.append(tool);
    // Example: points numbered 1, 2, 3 and a new point numbered 2 give 1, the new 2, 3, 4; every
    // other point at or above the new number moves up by one.
    if (const auto n = numberOf(tool)) {
        for (DrawnPtr &other : tools) {
            const auto m = numberOf(other);
            if (other->type == Tool::Point && !sameId(other, tool) && m && *m >= *n)
                other = withNumber(other, *m + 1);
        }
    }
    m_host.setDrawedTools(tools);
    scheduleRefresh();
    QPointer<DrawnEditor> self(this);
    m_host.registerUndo([self, tool] {
        if (self)
            self->removeTool(tool);
    });
}

void DrawnEditor::removeTool(const DrawnPtr &tool) {
    if (!tool)
        return;
    QList<DrawnPtr> tools = m_host.drawedTools();
    // The stored value, not a shown copy: undo must bring back what was in the list.
    DrawnPtr removed = tool;
    for (const DrawnPtr &t : tools)
        if (sameId(t, tool)) {
            removed = t;
            break;
        }
    // Removes every entry with that id, not just the first.
    tools.removeIf([&tool](const DrawnPtr &t) { return sameId(t, tool); });
    // Example: removing point 2 from 1, 2, 3, 4 leaves 1, 2, 3, since only numbers above the
    // removed one move down. The stored entry's number is used, not the passed object's.
    if (const auto n = numberOf(removed); n && removed->type == Tool::Point) {
        for (DrawnPtr &other : tools) {
            const auto m = numberOf(other);
            if (other->type == Tool::Point && m && *m > *n)
                other = withNumber(other, *m - 1);
        }
    }
    m_host.setDrawedTools(tools);
    scheduleRefresh();
    QPointer<DrawnEditor> self(this);
    // The undo re-adds through appendTool, which renumbers again and registers a removal in its
    // turn.
    m_host.registerUndo([self, removed] {
        if (self)
            self->appendTool(removed);
    });
}

void DrawnEditor::addTool(const DrawnPtr &tool, bool makeActive) {
    appendTool(tool);
    // The object becomes active only when asked and not null; otherwise no object stays active.
    m_host.setActiveTool(makeActive && tool ? std::optional(tool->id) : std::nullopt);
    m_host.setDrawingTool(nullptr);
}

// Commits without selecting, then clears the pending object and the hidden original even when the
// commit was rejected. An invalid edit is thus dropped and the original shows again.
void DrawnEditor::finishEditing() {
    m_host.setActiveTool(std::nullopt);
    commitDrawingTool(false);
    m_host.setDrawingTool(nullptr);
    m_host.setNeedDeleteTool(nullptr);
}

// Selecting an object first commits whatever edit is pending. With reopen, a text is then rebuilt
// from its saved data as a new editable text and handed to editTextTool on the next event-loop
// pass; other kinds only become active.
void DrawnEditor::selectDrawnTool(const DrawnPtr &tool, bool reopen) {
    if (!tool)
        return;
    m_host.setActiveTool(tool->id);
    commitDrawingTool(false);
    m_host.setDrawingTool(nullptr);
    if (!reopen || tool->type != Tool::Text)
        return;
    const BaseToolData data = tool->toolData();
    const QList<QPointF> points = data.tool ? data.tool->points : QList<QPointF>{};
    const DrawnPtr editable = makeTool(tool->startPoint, std::nullopt, points, Tool::Text, true, data);
    // Stops if the factory did not produce a text object.
    if (!std::dynamic_pointer_cast<const TextTool>(editable))
        return;
    QPointer<DrawnEditor> self(this);
    QTimer::singleShot(0, this, [self, tool, editable] {
        if (self)
            self->editTextTool(tool, editable);
    });
}

void DrawnEditor::editTextTool(const DrawnPtr &kept, const DrawnPtr &editable) {
    // The listed text is hidden rather than removed until commit, when commitDrawingTool swaps it
    // for the edited copy, or deletes it if the text was emptied.
    m_host.setNeedDeleteTool(kept);
    m_host.setDrawingTool(editable);
    m_host.setActiveTool(std::nullopt);
    Q_EMIT textEditStarted();
}

// Takes an updated copy only of the object being drawn, matched by id; anything else is ignored.
void DrawnEditor::syncDrawingTool(const DrawnPtr &tool) {
    const DrawnPtr drawing = m_host.drawingTool();
    if (drawing && tool && drawing->id == tool->id)
        m_host.setDrawingTool(tool);
}

void DrawnEditor::undo() {
    if (!m_host.canUndo())
        return;
    // Any pending edit is committed or dropped first, so the undo does not act while a copy is
    // open.
    finishEditing();
    m_host.undo();
}

void DrawnEditor::redo() {
    if (!m_host.canRedo())
        return;
    finishEditing();
    m_host.redo();
}

void DrawnEditor::selectForDrag(const DrawnPtr &shown) {
    m_host.setActiveTool(shown->id);
    commitDrawingTool(false);
    m_host.setDrawingTool(nullptr);
}

void DrawnEditor::showCopy(const DrawnPtr &shown, const DrawnPtr &copy, bool keepDragged) {
    m_host.setDrawingTool(copy);
    m_host.setNeedDeleteTool(keepDragged ? nullptr : shown);
    m_host.setActiveTool(std::nullopt);
}

void DrawnEditor::applyCopy(const DrawnPtr &shown, const DrawnPtr &copy, bool keepDragged) {
    if (shown->drawed) {
        showCopy(shown, copy, keepDragged);
        return;
    }
    // The object being drawn is moved in place: it keeps its identity.
    if (const DrawnPtr drawing = m_host.drawingTool())
        m_host.setDrawingTool(withPoints(drawing, copy->startPoint, copy->endPoint));
}

void DrawnEditor::moveDragChanged(const DrawnPtr &shown, QPointF t) {
    if (!shown)
        return;
    // Holding the alternate modifier duplicates: the original stays shown, and the committed copy
    // is added beside it.
    const bool duplicate = m_host.alternateHeld();
    DragMoveState &state = m_host.dragState();
    // t is the press point minus the pointer, so objects move by minus t. Under 2 pixels on both
    // axes, with no copy shown yet, counts as the press.
    if (std::abs(t.x()) < 2 && std::abs(t.y()) < 2 && !m_host.needDeleteTool()) {
        // A press: remember where the object was and select it.
        state.tempLocations.remove(0);
        state.tempLocations.remove(1);
        if (shown->startPoint)
            state.tempLocations.insert(0, *shown->startPoint);
        if (shown->endPoint)
            state.tempLocations.insert(1, *shown->endPoint);
        if (!m_host.isDrawing())
            selectForDrag(shown);
        return;
    }
    const BaseToolData data = shown->toolData();
    // Objects with both a start and an end are rebuilt from the positions saved at the press, so
    // each move is relative to the press and errors do not add up. Example: saved start (50,40)
    // and t (-10,5) give (60,35). A stroke moves all its points and a text only its start.
    if (state.tempLocations.contains(0) && state.tempLocations.contains(1)) {
        const DrawnPtr copy = makeTool(state.tempLocations.value(0) - t, state.tempLocations.value(1) - t,
                                       shown->points, shown->type, false, data);
        if (copy)
            applyCopy(shown, copy, duplicate);
    } else if (shown->type == Tool::Pen) {
        QList<QPointF> moved;
        moved.reserve(shown->points.size());
        for (const QPointF &p : shown->points)
            moved.append(p - t);
        if (const DrawnPtr copy = makeTool(std::nullopt, std::nullopt, moved, Tool::Pen, false, data))
            showCopy(shown, copy, duplicate);
    } else if (shown->type == Tool::Text && shown->startPoint) {
        if (const DrawnPtr copy =
                makeTool(*shown->startPoint - t, std::nullopt, shown->points, Tool::Text, false, data))
            showCopy(shown, copy, duplicate);
    }
    // The closed-hand cursor is pinned once, on the first move that finds no cursor pinned.
    if (!m_host.isDrawing())
        m_host.setIsDrawing(true);
    if (!m_host.hasPinnedCursor())
        m_host.pinCursor(DragCursor::ClosedHand);
}

void DrawnEditor::moveDragEnded(const DrawnPtr &shown) {
    m_host.setIsDrawing(false);
    // Only a listed object is committed and selected; a new object still being drawn stays
    // pending.
    if (shown && shown->drawed) {
        commitDrawingTool(true);
        m_host.setNeedDeleteTool(nullptr);
    }
    m_host.dragState().tempLocations.clear();
    m_host.pinCursor(std::nullopt);
}

// Line and arrow ends go through dragPointsFromMouse, and box-like kinds through
// rectForHandleDrag, both with the host's input state; a copy is then rebuilt from the adjusted
// points. Without a first point or an object, only the drawing flag and the cursor are set.
void DrawnEditor::resizeDragChanged(std::optional<QPointF> first, std::optional<QPointF> second,
                                    const QList<QPointF> &points, const DrawnPtr &shown, CornerType) {
    if (first && shown) {
        DragInputs inputs = m_host.dragInputs();
        DragMoveState &state = m_host.dragState();
        switch (shown->type) {
        case Tool::Line:
        case Tool::Arrow:
            if (second) {
                const QList<QPointF> ends = dragPointsFromMouse(*first, *second, inputs, state);
                first = ends.value(0);
                second = ends.value(1);
            }
            break;
        case Tool::Rectangle:
        case Tool::Oval:
        case Tool::Point:
        case Tool::Blur:
            if (second) {
                const QRectF r = rectForHandleDrag(false, true, *first, *second, inputs, state);
                first = r.topLeft();
                second = r.bottomRight();
            }
            break;
        // A stroke keeps its points and a text sizes its font from the drag, as the
        // dispatcher hands them over.
        case Tool::Pen:
        case Tool::Text:
        case Tool::Pointer:
        case Tool::Video: break;
        }
        if (const DrawnPtr copy = makeTool(first, second, points, shown->type, false, shown->toolData()))
            applyCopy(shown, copy, false);
    }
    if (!m_host.isDrawing())
        m_host.setIsDrawing(true);
    if (!m_host.hasPinnedCursor())
        m_host.pinCursor(DragCursor::Arrow);
}

void DrawnEditor::resizeDragEnded(const DrawnPtr &shown) {
    m_host.setIsDrawing(false);
    m_host.clearSpaceKeyPoint();
    DragMoveState &state = m_host.dragState();
    // Clears the drag memory that the corner helpers keep between moves, so the next resize starts
    // fresh.
    state.tempStartLocation.reset();
    state.tempOffset = QSizeF();
    if (shown && shown->drawed) {
        commitDrawingTool(true);
        m_host.setNeedDeleteTool(nullptr);
    }
    m_host.pinCursor(std::nullopt);
}

// Ends the drag without committing; the pending copy and the hidden original are left as they are.
void DrawnEditor::abandonDrag() {
    m_host.setIsDrawing(false);
    m_host.pinCursor(std::nullopt);
    m_host.clearSpaceKeyPoint();
    m_host.dragState().clear();
}

// A listed point is replaced in the list. A point still being placed must pass validation and is
// then built as a new object and added without being selected.
void DrawnEditor::saveComment(const PointTool &point, const QString &text) {
    const auto copy = withCommentText(point, text);
    if (point.drawed) {
        replaceComment(*copy, false);
        return;
    }
    if (!DrawnFactory::isToolValid(*copy))
        return;
    if (const DrawnPtr made =
            makeTool(copy->startPoint, copy->endPoint, copy->points, Tool::Point, true, copy->toolData()))
        addTool(made, false);
}

// Finds the listed original by id; if none is found or the rebuild fails, nothing changes. The
// swap takes two undo steps, a removal and an addition.
void DrawnEditor::replaceComment(const PointTool &edited, bool makeActive) {
    DrawnPtr old;
    for (const DrawnPtr &t : m_host.drawedTools())
        if (t->id == edited.id) {
            old = t;
            break;
        }
    if (!old)
        return;
    const DrawnPtr rebuilt =
        makeTool(edited.startPoint, edited.endPoint, edited.points, edited.type, false, edited.toolData());
    if (!rebuilt)
        return;
    removeTool(old);
    addTool(rebuilt, makeActive);
}

void DrawnEditor::deleteComment(const PointTool &point) {
    if (point.drawed) {
        // A fresh copy is enough, because removeTool matches by id and keeps the stored object for
        // undo.
        removeTool(std::make_shared<PointTool>(point));
        finishEditing();
        return;
    }
    // A point not yet in the list is simply dropped.
    m_host.setDrawingTool(nullptr);
}

void DrawnEditor::commentClickedOutside(const PointTool &point, const QString &text) {
    // Nothing happens if the text is unchanged or the point was never added; otherwise the edited
    // point replaces the listed one and becomes active.
    if (text == point.text || !point.drawed)
        return;
    replaceComment(*withCommentText(point, text), true);
}

} // namespace qn
