#include "platform/movie/MovieWriter.h"

#include "platform/Background.h"
#include "platform/MemoryReturn.h"
#include "platform/ThreadHandOff.h"
#include "platform/UniqueFd.h"
#include "platform/movie/MovieEncoder.h"
#include "platform/movie/MovieModule.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn {

namespace {

// Recordings often come in a row: the module stays this long after its last encoder,
// so that the next one starts without loading it again.
constexpr int kKeepModuleMs = 30'000;

void releaseModuleLater(void *module) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        releaseMovieModule(module);
        return;
    }
    threadHandOff::post(app, [module] {
        QTimer::singleShot(kKeepModuleMs, QCoreApplication::instance(), [module] {
            // Unmapping a hundred libraries takes a moment, and pages them in from the
            // disk: off the main thread and off the pool painting shares.
            background::start(threadHandOff::handedTask([module] {
                releaseMovieModule(module);
                memoryReturn::afterWork();
            }));
        });
    });
}

// The encoder's code lives in the module, mapped at each start (dlopen counts) and let
// go a while after its encoder is gone: FFmpeg and its codec libraries weigh some 20 MB
// resident, which a program that records now and then need not keep between movies.
// The encoder joins its threads and FFmpeg's when it is destroyed.
struct EncoderRelease {
    void *module = nullptr;
    void operator()(MovieEncoder *encoder) const {
        delete encoder;
        if (module)
            releaseModuleLater(module);
    }
};
using EncoderPtr = std::unique_ptr<MovieEncoder, EncoderRelease>;

// A text the module made may lie in the module's own memory (a literal, which Qt does
// not copy): what leaves the writer is copied, as the module may go before the text.
QString own(const QString &text) { return QString(text.unicode(), text.size()); }

EncoderPtr newEncoder(QString *why) {
    void *module = nullptr;
    auto create =
        reinterpret_cast<MovieEncoderFactory>(movieModuleSymbol(kMovieEncoderFactory, "movie encoder", why, &module));
    MovieEncoder *encoder = create ? create(kMovieEncoderInterface) : nullptr;
    if (create && !encoder)
        *why = QStringLiteral("The movie encoder %1 belongs to another build of the program.")
                   .arg(QLatin1String(kMovieEncoderModule));
    if (!encoder)
        releaseMovieModule(module);
    return EncoderPtr(encoder, EncoderRelease{encoder ? module : nullptr});
}

// The folders the writer hands on. One the module opened itself lives in the module's
// memory (its shared pointer's code with it) and would outlive the module in the
// caller's hands: that one leaves as a folder of the program's own, the very folder
// held through a descriptor of its own, the same one at every call. A folder the
// program gave the writer (or made for it) goes back as it is, so that the caller can
// tell it is the one it gave. Let go with the encoder, while the module is still there.
class HandedFolders {
public:
    void given(const safeFile::FolderPtr &folder) {
        std::lock_guard lock(m_mutex);
        if (folder)
            m_ours.push_back(folder);
    }
    safeFile::FolderPtr handOn(const safeFile::FolderPtr &folder) {
        if (!folder)
            return {};
        std::lock_guard lock(m_mutex);
        if (std::find(m_ours.begin(), m_ours.end(), folder) != m_ours.end())
            return folder;
        for (const auto &[theirs, mine] : m_copies)
            if (theirs == folder)
                return mine;
        // Out of descriptors: the folder cannot be handed on, and the caller hears of
        // none rather than of one it could not reach.
        UniqueFd copy(::fcntl(folder->fd(), F_DUPFD_CLOEXEC, 0));
        if (!copy)
            return {};
        auto mine = std::make_shared<const safeFile::Folder>(std::move(copy));
        m_copies.emplace_back(folder, mine);
        return mine;
    }
    MovieWriter::HeldFile handOn(const MovieWriter::HeldFile &file) {
        MovieWriter::HeldFile mine{handOn(file.folder), own(file.folderPath), own(file.name)};
        if (!mine.folder)
            return {};
        return mine;
    }

private:
    std::mutex m_mutex;
    std::vector<safeFile::FolderPtr> m_ours;
    std::vector<std::pair<safeFile::FolderPtr, safeFile::FolderPtr>> m_copies;
};

// A recording of ours whose lock nobody holds: its writer is gone. Only a look; the
// encoder takes the lock for real before it touches the file.
bool abandoned(const safeFile::Folder &folder, const QString &name) {
    const int fd =
        ::openat(folder.fd(), QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    const bool free = ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

} // namespace

struct MovieWriter::Private {
    EncoderPtr encoder;
    // What the writer tells before it has an encoder, or when it got none.
    QString path;
    QString error;
    bool failed = false;
    // Shared with the encoder's calls back, which may come until it is gone.
    std::shared_ptr<HandedFolders> folders = std::make_shared<HandedFolders>();
};

MovieWriter::MovieWriter() : d(std::make_unique<Private>()) {}

MovieWriter::~MovieWriter() = default;

bool MovieWriter::start(const Settings &settings, QString *error) {
    if (!d->encoder) {
        QString why;
        EncoderPtr encoder = newEncoder(&why);
        if (!encoder) {
            d->path = settings.path;
            d->error = why;
            d->failed = true;
            if (error)
                *error = why;
            return false;
        }
        d->encoder = std::move(encoder);
    }
    Settings given = settings;
    d->folders->given(settings.folder);
    if (settings.folderAgain)
        given.folderAgain = [again = settings.folderAgain, folders = d->folders] {
            safeFile::PrivateFolder made = again();
            folders->given(made.folder);
            return made;
        };
    // The names come from the module, which may go before the text does.
    if (settings.moved)
        given.moved = [moved = settings.moved, folders = d->folders](const HeldFile &recording) {
            moved(folders->handOn(recording));
        };
    const bool started = d->encoder->start(given, error);
    if (error)
        *error = own(*error);
    return started;
}

QString MovieWriter::path() const { return d->encoder ? own(d->encoder->path()) : d->path; }

MovieWriter::HeldFile MovieWriter::movie() const {
    return d->encoder ? d->folders->handOn(d->encoder->movie()) : HeldFile{};
}

bool MovieWriter::appendVideo(FrameBufferPtr picture, int64_t ptsUs) {
    return d->encoder && d->encoder->appendVideo(std::move(picture), ptsUs);
}

void MovieWriter::holdVideo(int64_t ptsUs) {
    if (d->encoder)
        d->encoder->holdVideo(ptsUs);
}

void MovieWriter::pause() {
    if (d->encoder)
        d->encoder->pause();
}

void MovieWriter::appendAudio(const int16_t *samples, size_t count) {
    if (d->encoder)
        d->encoder->appendAudio(samples, count);
}

int64_t MovieWriter::audioSamples() const { return d->encoder ? d->encoder->audioSamples() : 0; }

bool MovieWriter::finish(int64_t endUs, bool programEnding, const Placed &placed) {
    return d->encoder && d->encoder->finish(endUs, programEnding, placed);
}

MovieWriter::Status MovieWriter::status() const {
    if (d->encoder)
        return d->encoder->status();
    return d->failed ? Status::Failed : Status::Unknown;
}

QString MovieWriter::errorText() const { return d->encoder ? own(d->encoder->errorText()) : d->error; }

int64_t MovieWriter::droppedFrames() const { return d->encoder ? d->encoder->droppedFrames() : 0; }
int64_t MovieWriter::encodedFrames() const { return d->encoder ? d->encoder->encodedFrames() : 0; }
bool MovieWriter::diskFull() const { return d->encoder && d->encoder->diskFull(); }
bool MovieWriter::keptFragmented() const { return d->encoder && d->encoder->keptFragmented(); }

int64_t MovieWriter::syncedUs() const { return d->encoder ? d->encoder->syncedUs() : 0; }

QStringList MovieWriter::leftoverNames(const safeFile::Folder &folder) {
    QStringList names = folder.names();
    names.removeIf([](const QString &name) { return !isRecordingFileName(name); });
    return names;
}

std::vector<MovieWriter::RecoveredMovie> MovieWriter::recoverLeftovers(const safeFile::FolderPtr &folder,
                                                                       const QString &folderPath,
                                                                       const LeftoverRules &rules) {
    if (!folder || !folder->isOpen() || !rules.ownName)
        return {};
    QStringList names = leftoverNames(*folder);
    names.removeIf([&](const QString &name) { return !rules.ownName(finalNameFor(name)); });
    // One is enough to know: the recovery itself takes each up in turn.
    if (std::none_of(names.begin(), names.end(), [&](const QString &name) { return abandoned(*folder, name); }))
        return {};
    QString why;
    EncoderPtr encoder = newEncoder(&why);
    if (!encoder) {
        // Nothing is touched: the next start tries again.
        std::vector<RecoveredMovie> failed;
        for (const QString &name : names)
            if (abandoned(*folder, name))
                failed.push_back({QDir(folderPath).filePath(name), false, why, name, {}});
        return failed;
    }
    std::vector<RecoveredMovie> recovered = encoder->recoverLeftovers(folder, folderPath, rules);
    for (RecoveredMovie &movie : recovered) {
        movie.path = own(movie.path);
        movie.error = own(movie.error);
        movie.recording = own(movie.recording);
    }
    return recovered;
}

void MovieWriter::forgetRecovered(const safeFile::FolderPtr &folder, const QString &folderPath,
                                  const std::vector<RecoveredMovie> &movies) {
    const bool any = std::any_of(movies.begin(), movies.end(), [](const RecoveredMovie &m) { return m.ok; });
    if (!folder || !folder->isOpen() || !any)
        return;
    QString why;
    if (EncoderPtr encoder = newEncoder(&why))
        encoder->forgetRecovered(folder, folderPath, movies);
}

} // namespace qn
