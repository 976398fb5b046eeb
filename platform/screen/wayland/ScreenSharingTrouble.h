#pragma once
#include <QString>

namespace qn {

// How the desktop's screen sharing failed a recording's start after the user's choice
// (or the one the desktop kept from before), where choosing again may help.
enum class ScreenSharingTrouble {
    // The desktop ended the start: it could not share what was chosen (KDE's new
    // virtual output where KWin can make none).
    ChoiceNotShared,
    // The desktop shared a new virtual output of its own making, which holds nothing
    // of the screen being recorded (KDE's "New Virtual Output").
    VirtualOutput,
    // The shared screen's stream opened and sent no picture.
    NoPicture,
};

// What the user reads, with what they can do: `kde` names KDE's own choices.
// `noPictureSeconds`: how long the sharing was waited for.
QString screenSharingTroubleText(ScreenSharingTrouble trouble, bool kde, int noPictureSeconds);

} // namespace qn
