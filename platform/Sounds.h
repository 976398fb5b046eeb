#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace qn {

// Short sound effects from the program's resources, played on the sound server
// (PulseAudio, or PipeWire through its PulseAudio service) by a player with a
// connection and a thread of its own. The caller never waits on the server: a sound
// is handed over and played when the server answers in time, else dropped. Where
// there is no server the sounds stay silent; nothing fails and nothing is shown.
namespace Sounds {
// Hands the WAV resource at `path` (":/sounds/…") to the player. None when there is
// no such resource or it is no WAV the player can play; else whether the player had
// a server to play it on when it was asked (a sound asked for while the server was
// away, or that it does not take within a moment, is dropped).
std::optional<bool> play(const QString &path);

// What became of each sound handed over: played (the server took it) or dropped, and
// why in words. Told on the player's thread, with the diagnostic line of the same news,
// for each sound exactly once; setting another handler (or none) waits for a call under
// way to return.
using OutcomeHandler = std::function<void(const QString &name, bool played, const QString &why)>;
void setOutcomeHandler(OutcomeHandler handler);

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
