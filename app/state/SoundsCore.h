#pragma once

namespace qn {

// The sounds of capturing and recording. Each call hands the sound to the player and
// returns at once; what became of it is the player's to tell (Sounds.h). Whether a
// sound is wanted (SettingsModel::muted) is the caller's decision.
class SoundsCore {
public:
    SoundsCore() = delete;
    static void playScreenshotSound();
    static void playStartVideoSound();
    static void playStopPauseVideoSound();
};

} // namespace qn
