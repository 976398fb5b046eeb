/*
 * Plays each capture or recording sound from the program's resources by handing its resource path
 * to Sounds::play.
 */
#include "app/state/SoundsCore.h"

#include "platform/sound/Sounds.h"

#include <QString>

namespace qn {

void SoundsCore::playScreenshotSound() { Sounds::play(QStringLiteral(":/sounds/Click_updated.wav")); }
void SoundsCore::playStartVideoSound() { Sounds::play(QStringLiteral(":/sounds/start_video.wav")); }
void SoundsCore::playStopPauseVideoSound() { Sounds::play(QStringLiteral(":/sounds/stop-pause_video.wav")); }

} // namespace qn
