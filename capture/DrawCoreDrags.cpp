// The overlay controller's drags (the crop area drawn, resized and moved, a window
// chosen, drawn objects made) and its forwarding to the drawn objects' editor.
#include "capture/DrawCore.h"

#include "annotation/DrawViewModel.h"
#include "annotation/DrawnGeometry.h"
#include "annotation/PointTool.h"
#include "app/state/Models.h"
#include "app/state/RecordModel.h"
#include "app/state/SettingsModel.h"
#include "capture/CropHandles.h"
#include "capture/CropWindow.h"
#include "capture/OverlayCursors.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/SeeThroughWindow.h"

#include <QGuiApplication>
#include <QLineF>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <limits>

namespace qn {

namespace {
// The crop area as it stands after a gesture, for the tests that drive the overlay.
void reportCrop(const QRectF &r) {
    if (diagnostics::enabled())
        diagnostics::print(diagnostics::cropArea(r));
}

// The corner of `r` nearest to `location` (bottom-right without one); on a tie the
// first in the order top-left, top-right, bottom-right, bottom-left.
CornerType nearestCorner(const QRectF &r, const std::optional<QPointF> &location) {
    if (!location)
        return CornerType::BottomRight;
    CornerType best = CornerType::TopLeft;
    double bestDistance = std::numeric_limits<double>::max();
    for (CornerType c : {CornerType::TopLeft, CornerType::TopRight, CornerType::BottomRight, CornerType::BottomLeft}) {
        // Distances are straight lines to each corner, and the strict comparison keeps the earlier
        // corner on a tie. For example, with r = (0,0,100,50) and a location at (90,10), top-right
        // is about 14 away and bottom-right about 41, so top-right wins.
        const double d = QLineF(cornerOf(r, c), *location).length();
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    return best;
}

QCursor named(const char *name, QPointF hot = {14, 14}) { return overlayCursors::named(name, hot); }
} // namespace

// Remembers the last pointer position and its screen, so pointerOn can answer for that screen
// without asking the system.
void DrawCore::notePointer(QScreen *screen, QPointF local) {
    m_pointerScreen = screen;
    m_pointer = local;
}

// Returns the noted point when the screen matches the last noted one, and (0,0) for a null screen.
// Otherwise it converts Qt's global pointer position to screen-local coordinates and shifts it by
// the overlay's origin.
QPointF DrawCore::pointerOn(QScreen *screen) const {
    if (screen && m_pointerScreen == screen)
        return m_pointer;
    if (!screen)
        return {};
    // Qt's pointer is off by where a see-through overlay stands on its screen.
    return QPointF(QCursor::pos(screen) - screen->geometry().topLeft() +
                   SeeThroughWindow::origin(m_windows.value(screen)));
}

// Bundles the inputs for the geometry helpers: the pointer (set only when the crop screen has an
// overlay window), the space-key point, and the live Shift state.
OverlayGeometry::Input DrawCore::geometryInput() const {
    OverlayGeometry::Input input;
    QScreen *screen = model().cropScreen();
    if (screen && m_windows.value(screen))
        input.pointer = pointerOn(screen);
    input.spaceKeyPoint = model().spaceKeyPoint();
    input.shift = QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
    return input;
}

// Routes each drag step. Until a crop area exists the drag draws the crop area; after that it
// draws objects. isDrawing is set here and cleared in dragEnded.
void DrawCore::dragChanged(const std::optional<QPointF> &start, const std::optional<QPointF> &current,
                           const QList<QPointF> &points, QScreen *screen) {
    DrawViewModel &m = model();
    if (!m.isDrawing())
        m.setIsDrawing(true);
    if (!m.hasCroppedArea())
        dragCropArea(start, current, screen);
    else
        dragObject(start, current, points);
}

// A step missing either end still marks the crop area as being drawn. The first complete step pins
// the crop screen and starts its low-quality copy. Later steps keep that screen even when another
// screen is passed.
void DrawCore::dragCropArea(const std::optional<QPointF> &start, const std::optional<QPointF> &current,
                            QScreen *screen) {
    DrawViewModel &m = model();
    if (!start || !current) {
        m.setCroppedAreaDrawing(true);
        return;
    }
    if (!m.cropScreen()) {
        if (!screen) {
            m.setCroppedAreaDrawing(true);
            return;
        }
        m.setCropScreen(screen);
        startLowQualityCopy(screen);
    }
    QScreen *crop = m.cropScreen();
    // The frame is the crop screen's size at (0,0), so the rectangle stays in screen-local
    // coordinates within the screen.
    m_geometry.maxFrame = QRectF(QPointF(0, 0), QSizeF(crop->geometry().size()));
    m.setTempCroppedArea(m_geometry.rectForHandleDrag(true, true, *start, *current, geometryInput()));
    m.setCroppedAreaDrawing(true);
}

// A click (start equal to current) while an object is active or being drawn ends editing. For Text
// and Point that click also sets m_skipToolCreation, so the rest of the gesture makes nothing
// until dragEnded clears the flag.
void DrawCore::dragObject(const std::optional<QPointF> &start, const std::optional<QPointF> &current,
                          const QList<QPointF> &points) {
    DrawViewModel &m = model();
    const bool click = start && current && *start == *current;
    const Tool tool = m.tool();
    if (click && (m.activeTool() || m.drawingTool())) {
        if (tool == Tool::Text || tool == Tool::Point)
            m_skipToolCreation = true;
        finishEditing();
    }
    // A point started outside the crop area is never created.
    if (tool == Tool::Point && start && !m.croppedArea().contains(*start))
        m_skipToolCreation = true;
    if (m_skipToolCreation)
        return;
    // A plain click makes an object only for Point and Text. For example, a Rectangle click with
    // start and current both at (10,10) is skipped.
    if (start && !(click && tool != Tool::Point && tool != Tool::Text))
        m.setDrawingTool(objectForDrag(tool, *start, current, points));
    // The tool cursor is cached once per gesture and cleared in dragEnded.
    if (!m.cacheCursor())
        m.setCacheCursor(toolCursor());
}

DrawnPtr DrawCore::objectForDrag(Tool tool, QPointF start, const std::optional<QPointF> &current,
                                 const QList<QPointF> &points) {
    // With no current position, a stays at the press and b stays empty for every tool.
    std::optional<QPointF> a = start, b = current;
    QList<QPointF> list = points;
    switch (tool) {
    case Tool::Text:
        // Text is anchored 13 above the press, with both ends equal and no stroke points.
        a = b = QPointF(start.x(), start.y() - 13);
        list.clear();
        break;
    case Tool::Line:
    case Tool::Arrow:
        if (current) {
            const QList<QPointF> ends = m_geometry.dragPointsFromMouse(start, *current, geometryInput());
            a = ends.value(0);
            b = ends.value(1);
        }
        break;
    case Tool::Rectangle:
    case Tool::Oval:
    case Tool::Point:
    case Tool::Blur:
        if (current) {
            const QRectF r = m_geometry.rectForHandleDrag(false, true, start, *current, geometryInput());
            a = r.topLeft();
            b = r.bottomRight();
        }
        break;
    // A stroke is its points as drawn; the pointer and video kinds make no objects.
    case Tool::Pen:
    case Tool::Pointer:
    case Tool::Video: break;
    }
    DrawnPtr made = m_tools.makeTool(a, b, list, tool, true, std::nullopt);
    if (auto point = copyAs<PointTool>(made)) {
        // Numbered after the points already kept; the pin takes the corner nearest the pointer.
        int count = 0;
        // Null entries count as nothing. With two points already kept, the new one gets number 3.
        for (const DrawnPtr &t : model().drawedTools())
            count += t && t->type == Tool::Point;
        point->number = count + 1;
        point->pointCorner =
            nearestCorner(rectFromPoints(point->startPoint, point->endPoint, false, std::nullopt), current);
        made = point;
    }
    return made;
}

// Resets the per-gesture state, then turns the first drag's temporary rectangle into the crop
// area. Auto upload goes through a zero timer, so it runs after this handler has returned. The
// video tool shows the recording bar instead.
void DrawCore::dragEnded(QScreen *screen) {
    DrawViewModel &m = model();
    m.setIsDrawing(false);
    m.setSpaceKeyPoint(std::nullopt);
    m.setChooceWindowMode(false);
    m_skipToolCreation = false;
    m_geometry.tempStartLocation.reset();
    m_geometry.tempOffset = QSizeF();
    if (!m.hasCroppedArea()) {
        m.setCroppedArea(m.tempCroppedArea());
        m.setTempCroppedArea(QRectF());
        m.setCroppedAreaDrawing(false);
        m.setCursor(toolCursor());
        reportCrop(m.croppedArea());
        if (Models::shared().settingsModel()->autoUpload())
            QTimer::singleShot(0, this, [this] { uploadAction(); });
        else if (m.tool() == Tool::Video)
            showRecordControls();
        if (CropWindow *window = m_windows.value(screen))
            window->takeFocus();
    }
    // The object in progress is treated by tool. A point is rebuilt from its own data and kept
    // only if it is still a PointTool. Text stays in drawing. Every other tool is committed and
    // then selected.
    if (const DrawnPtr drawing = m.drawingTool()) {
        if (m.tool() == Tool::Point) {
            // The point stays in drawing for its comment card, which adds it.
            const DrawnPtr rebuilt = m_tools.makeTool(drawing->startPoint, drawing->endPoint, drawing->points,
                                                      drawing->type, true, drawing->toolData());
            m.setDrawingTool(std::dynamic_pointer_cast<const PointTool>(rebuilt) ? rebuilt : nullptr);
        } else if (m.tool() != Tool::Text) {
            commitDrawingTool(true);
        }
    }
    // With the pointer tool, releasing the button ends editing.
    if (m.tool() == Tool::Pointer)
        finishEditing();
    m.setCacheCursor(std::nullopt);
}

// Unlike the first draw, a resize writes straight into the crop area. The drawing flag is set even
// when an end is missing.
void DrawCore::resizeCropArea(const std::optional<QPointF> &start, const std::optional<QPointF> &end,
                              bool squareAllowed) {
    model().setCroppedAreaDrawing(true);
    if (!start || !end)
        return;
    model().setCroppedArea(m_geometry.rectForHandleDrag(true, squareAllowed, *start, *end, geometryInput()));
}

// Ignored while recording. On the first call the crop corners are saved as entries 0 and 1, and
// the crop area is emptied. Later calls therefore move from the saved corners, so the translation
// is the total offset since the gesture began.
void DrawCore::moveCropArea(QSizeF translation) {
    if (Models::shared().recordModel()->isRecording())
        return;
    DrawViewModel &m = model();
    if (m.hasCroppedArea()) {
        m_geometry.tempLocations.insert(0, m.croppedArea().topLeft());
        m_geometry.tempLocations.insert(1, m.croppedArea().bottomRight());
    }
    if (m_geometry.tempLocations.contains(0) && m_geometry.tempLocations.contains(1)) {
        QRectF moved = QRectF(m_geometry.tempLocations.value(0), m_geometry.tempLocations.value(1))
                           .translated(translation.width(), translation.height());
        // The whole rectangle stops at the frame's edge and keeps its size.
        if (const auto frame = m_geometry.maxFrame) {
            // Example: with a frame from 0 to 1920 and a 400-wide rectangle at left 1700, the
            // upper bound is 1520, so left becomes 1520. For a rectangle wider than the frame,
            // std::max turns the upper bound into the frame's left edge, pinning the rectangle
            // there.
            moved.moveLeft(
                std::clamp(moved.left(), frame->left(), std::max(frame->left(), frame->right() - moved.width())));
            moved.moveTop(
                std::clamp(moved.top(), frame->top(), std::max(frame->top(), frame->bottom() - moved.height())));
        }
        m.setTempCroppedArea(moved);
    }
    if (m.hasCroppedArea())
        m.setCroppedArea(QRectF());
    if (!m.cacheCursor())
        m.setCacheCursor(named("close-hand"));
}

// Commits the moved rectangle and clears the saved corners, so the next move captures fresh ones.
void DrawCore::endMoveCropArea() {
    DrawViewModel &m = model();
    m_geometry.tempLocations.clear();
    m.setCroppedArea(m.tempCroppedArea());
    m.setTempCroppedArea(QRectF());
    m.setCacheCursor(std::nullopt);
    reportCrop(m.croppedArea());
}

// Ends a resize. It clears the same gesture state as dragEnded but leaves the crop area as it is.
void DrawCore::endCropDrag() {
    DrawViewModel &m = model();
    m.setCroppedAreaDrawing(false);
    m.setSpaceKeyPoint(std::nullopt);
    m_geometry.tempStartLocation.reset();
    m_geometry.tempOffset = QSizeF();
    reportCrop(m.croppedArea());
}

// The bounds are screen-local and are clipped to the screen. For example, (-100,50,500,300) on a
// 1920x1080 screen becomes (0,50,400,300). An empty result returns early and leaves
// window-choosing mode on.
void DrawCore::chooseWindow(QScreen *screen, const QRectF &localBounds) {
    if (!screen)
        return;
    const QRectF screenRect(QPointF(0, 0), QSizeF(screen->geometry().size()));
    // A window that reaches past its screen is taken as far as the screen shows it.
    const QRectF crop = localBounds.intersected(screenRect);
    if (crop.isEmpty())
        return;
    DrawViewModel &m = model();
    m.setChooceWindowMode(false);
    m.setCroppedArea(crop);
    m.setCropScreen(screen);
    m_geometry.maxFrame = screenRect;
    m.setCursor(toolCursor());
    startLowQualityCopy(screen);
    reportCrop(crop);
}

// Editing is finished first, so the current object is settled under the old tool. Video shows the
// recording bar only once a crop area exists; any other tool closes it.
void DrawCore::selectTool(Tool tool) {
    finishEditing();
    if (isQuickTool(tool))
        model().setQuickTool(tool);
    model().setTool(tool);
    if (tool == Tool::Video && model().hasCroppedArea())
        showRecordControls();
    else if (tool != Tool::Video)
        closeRecordControls();
}

void DrawCore::finishEditing() { m_tools.finishEditing(); }

void DrawCore::commitDrawingTool(bool selectAfterwards) { m_tools.commitDrawingTool(selectAfterwards); }

void DrawCore::appendTool(const DrawnPtr &tool) { m_tools.appendTool(tool); }

void DrawCore::removeTool(const DrawnPtr &tool) { m_tools.removeTool(tool); }

void DrawCore::undo() {
    // The model's undo state is refreshed after the tool list has changed.
    m_tools.undo();
    model().updateUndoState();
}

void DrawCore::redo() {
    m_tools.redo();
    model().updateUndoState();
}

} // namespace qn
