#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace qn {

// Short sound effects from the program's resources, played on the sound server
// (PulseAudio, or PipeWire through its PulseAudio service) over the program's one
// connection to it (PulseConnection.h). The caller never waits on the server or on
// that connection's thread: a sound is handed over and played when the server answers
// in time, else dropped. Where there is no server the sounds stay silent; nothing fails
// and nothing is shown. What became of each sound is told once, in its diagnostic
// line (played, or dropped and why).
namespace Sounds {
// Hands the WAV resource at `path` (":/sounds/…") to the player. False when there is
// no such resource or it is no WAV the player can play.
bool play(const QString &path);

// The sound of a WAV file: 16-bit PCM, interleaved.
struct Wav {
    int rate = 0;
    int channels = 0;
    QByteArray samples;
};
// None for anything that is not a whole 16-bit PCM WAV of one or two channels.
std::optional<Wav> readWav(const QByteArray &file);

// How long the player waits for a server that accepted a sound to start playing it
// before dropping it: later than that it would no longer go with what it sounds for.
constexpr int kStartDeadlineMs = 1000;
} // namespace Sounds

} // namespace qn
