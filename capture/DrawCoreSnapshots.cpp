// The overlay controller's frozen pictures of the screens: made opaque off the open's
// path, and their pixelated copies for the pixelate tool and the cloud's picture.
#include "app/state/Models.h"
#include "app/state/SettingsModel.h"
#include "capture/CropWindow.h"
#include "capture/DrawCore.h"
#include "capture/DrawView.h"
#include "capture/ImageEncoding.h"
#include "platform/Background.h"
#include "platform/screen/ScreenPictures.h"

#include <QTimer>
#include <utility>

namespace qn {

QMap<QScreen *, QImage> DrawCore::snapshots() const {
    for (auto it = m_snapshots.cbegin(); it != m_snapshots.cend(); ++it)
        ensureOpaque(it.key());
    return m_snapshots;
}

void DrawCore::snapshotShown(QScreen *screen) {
    if (!m_opaquePending.contains(screen))
        return;
    // Not at once: the server is still copying the frame to the screen, and a pass
    // over 33 MB on every core slows that copy down as much as it would have cost
    // before the paint. Anything that needs the pixels earlier does the pass itself.
    constexpr int kAfterShownMs = 60;
    const int generation = m_generation;
    QTimer::singleShot(kAfterShownMs, this, [this, screen, generation] {
        if (generation != m_generation || !m_opaquePending.remove(screen))
            return;
        m_opaquePasses.insert(screen, makeGrabOpaqueInBackground(m_snapshots.value(screen)));
    });
}

void DrawCore::ensureOpaque(QScreen *screen) const {
    // The frame's prefill reads the pixels the pass writes.
    if (CropWindow *window = m_windows.value(screen))
        window->view()->finishPrefill();
    if (m_opaquePending.remove(screen))
        makeGrabOpaque(m_snapshots.value(screen));
    if (auto it = m_opaquePasses.find(screen); it != m_opaquePasses.end()) {
        finishOpaquePass(*it, m_snapshots.value(screen));
        m_opaquePasses.erase(it);
    }
}

void DrawCore::startLowQualityCopy(QScreen *screen) {
    if (!screen || m_snapshotsSmallQuality.contains(screen) || Models::shared().settingsModel()->autoUpload())
        return;
    ensureOpaque(screen);
    const QImage snapshot = m_snapshots.value(screen);
    if (snapshot.isNull())
        return;
    const int generation = m_generation;
    QPointer<QScreen> target(screen);
    runComputation(
        this,
        [snapshot = QImage(snapshot)]() mutable {
            // Let go of before the result is handed over: a recording may be waiting to
            // give the picture's memory back.
            const QImage picture = std::exchange(snapshot, QImage());
            return imageEncoding::lowQualityCopy(picture);
        },
        [this, generation, target](const QImage &small) {
            if (!m_parkedSnapshot.isNull() && target == m_parkedScreen) {
                releaseParkedMemory();
                return;
            }
            if (generation == m_generation && target && isOpen())
                setSnapshotSmallQuality(target, small);
        });
}

void DrawCore::setSnapshotSmallQuality(QScreen *screen, const QImage &image) {
    m_snapshotsSmallQuality.insert(screen, image);
    Q_EMIT snapshotsSmallQualityChanged();
}

QImage DrawCore::lowQualitySnapshot(QScreen *screen) {
    if (const QImage ready = m_snapshotsSmallQuality.value(screen); !ready.isNull())
        return ready;
    ensureOpaque(screen);
    const QImage made = imageEncoding::lowQualityCopy(m_snapshots.value(screen));
    if (!made.isNull() && isOpen())
        setSnapshotSmallQuality(screen, made);
    return made;
}

} // namespace qn
