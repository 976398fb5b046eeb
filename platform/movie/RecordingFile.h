#pragma once
#include "platform/files/SafeFile.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>

namespace qn {

// The recording on disk: made and locked here, written by FFmpeg through write().
// The lock lives as long as the descriptor, so the kernel drops it with the process
// however that ends, and a leftover is told from a recording in progress by it.
struct RecordingFile {
    int fd = -1;
    int64_t written = 0;  // bytes that reached the file
    int64_t complete = 0; // up to the end of the header or of the last whole fragment
    int error = 0;        // errno of the first write that failed
    // Held by each write and by a move, which swaps `fd` under the writer's feet.
    std::mutex writing;

    RecordingFile() = default;
    RecordingFile(const RecordingFile &) = delete;
    RecordingFile &operator=(const RecordingFile &) = delete;
    ~RecordingFile() { close(); }
    void close();

    // FFmpeg's write callback; `opaque` is the file.
    static int write(void *opaque, uint8_t *buffer, int size);

    // Makes the recording of the movie `wantedName` in `folder`, exclusively and
    // without following a link, so that a name planted there cannot point the movie
    // at someone's file, and locks it; a movie name that is taken, or whose recording
    // runs, goes to the next number ("name 2.mov"). False with `why` set when no file
    // could be made.
    struct Names {
        QString recording; // "<name>.recording.mov"
        QString movie;     // "<name>.mov", the name the finished movie wants
    };
    bool reserve(const safeFile::Folder &folder, const QString &wantedName, Names *names, QString *why);

    // The recording lost its name (its folder removed by a cache cleaner, or the file
    // itself): a new recording of `wantedName` is made in `folder`, all that was
    // written is copied into it, and the writes go on there, so that a kill from now
    // on leaves a leftover the next start finds. `switching` is told the new
    // descriptor before the old one is closed. False with `why` set when it could not
    // be made; the recording then goes on in the old file.
    bool moveInto(const safeFile::Folder &folder, const QString &wantedName, Names *names, QString *why,
                  const std::function<void(int fd)> &switching);
    // Whether the file still has a name somewhere.
    bool named() const;
};

// Whether `fd` is the regular file `name` in `folder`, still linked there.
bool sameFile(int fd, const safeFile::Folder &folder, const QString &name);

} // namespace qn
