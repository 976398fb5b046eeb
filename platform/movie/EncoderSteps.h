#pragma once
#include "platform/movie/FfmpegHandles.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace qn {

// The steps the movie's picture and sound encoders take alike, so that a fault in
// opening or draining an encoder reads the same from either.
namespace encoder {

using Fail = std::function<void(const QString &text)>;
using Out = std::function<void(AVPacket *packet)>; // takes the packet's reference

// A context for `codec`; none, with `why`, when no such encoder is built in or there
// is no memory.
CodecContextPtr newContext(const AVCodec *codec, QString *why);

// Opens the configured `context` and gives its parameters and time base to `stream`.
// `kind` names the encoder in the failure text ("video", "audio").
bool start(AVCodecContext *context, const AVCodec *codec, AVDictionary **options, AVStream *stream, const char *kind,
           QString *why);

// Hands every packet the encoder has ready to `out`, in `stream`'s time base. A
// `duration` above 0 is given to each packet before that.
void drain(AVCodecContext *context, AVPacket *packet, const AVStream *stream, int64_t duration, const Fail &fail,
           const Out &out);

} // namespace encoder

} // namespace qn
