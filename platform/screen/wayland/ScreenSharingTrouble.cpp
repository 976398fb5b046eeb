/*
 * Turns each way the desktop's screen sharing failed a recording's start into the sentence the
 * user reads, including what to do next. Only the ChoiceNotShared text depends on `kde`, and only
 * the NoPicture text uses `noPictureSeconds`.
 */
#include "platform/screen/wayland/ScreenSharingTrouble.h"

namespace qn {

QString screenSharingTroubleText(ScreenSharingTrouble trouble, bool kde, int noPictureSeconds) {
    switch (trouble) {
    case ScreenSharingTrouble::ChoiceNotShared:
        // KDE's question offers a new virtual output beside the screens: the one choice
        // its KWin may be unable to share.
        return kde ? QStringLiteral("The desktop could not share what was chosen. Record again and choose the screen, "
                                    "not a new virtual output.")
                   : QStringLiteral("The desktop could not share the screen chosen. Record again and choose the "
                                    "screen to record.");
    // The same text on every desktop; `kde` is not read here.
    case ScreenSharingTrouble::VirtualOutput:
        return QStringLiteral("The desktop shared a new virtual output, which shows nothing of the screen. Record "
                              "again and choose the screen.");
    case ScreenSharingTrouble::NoPicture:
        // `%1` takes the seconds as given, e.g. 10 gives "no picture in 10 s".
        return QStringLiteral("The desktop's screen sharing sent no picture in %1 s. Record again to retry; if no "
                              "picture comes again, this desktop cannot share its screen for recording.")
            .arg(noPictureSeconds);
    }
    // Reached only for a value outside the enum's three members, which yields an empty text.
    return {};
}

} // namespace qn
