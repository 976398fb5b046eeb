#include "platform/movie/MovieModule.h"

#include "platform/movie/MovieEncoder.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>
#include <mutex>

namespace qn {

namespace {

QStringList moduleCandidates() {
    const QString chosen = qEnvironmentVariable("QUILLNEST_MOVIE_MODULE");
    if (!chosen.isEmpty())
        return {chosen};
    const QString name = QString::fromLatin1(kMovieEncoderModule);
    QStringList candidates;
    const QString programDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    if (!programDir.isEmpty())
        candidates << programDir + QLatin1Char('/') + name;
#ifdef QN_MOVIE_MODULE_DIR
    const QString buildDir = QStringLiteral(QN_MOVIE_MODULE_DIR "/") + name;
    if (!candidates.contains(buildDir))
        candidates << buildDir;
#endif
    return candidates;
}

// Libraries FFmpeg pulls in whose start-up routines allocate what no unload gives back:
// pixman's six implementation tables (6 x 2,064 B, through cairo and librsvg), libssh's
// libgcrypt set-up (192 B), libgomp's environment (8 B). Unmapped with the module, they
// would run again at the next load and leave all of it behind once more, about 12.5 KB
// per recording. Kept once loaded, they run once and stay reachable; they are small
// next to FFmpeg, which still goes with the module.
constexpr const char *kKeptLibraries[] = {"libpixman-1.so.0", "libssh-gcrypt.so.4", "libssh.so.4", "libgomp.so.1"};

void keepLibrariesWithoutTeardown() {
    for (const char *library : kKeptLibraries)
        // Only when FFmpeg brought it: a build of FFmpeg without it loads nothing here.
        ::dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace

void *movieModuleSymbol(const char *symbol, const char *what, QString *error, void **handle) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const QStringList candidates = moduleCandidates();
    QString firstError;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString &file = candidates.at(i);
        const bool last = i + 1 == candidates.size();
        const bool present = QFileInfo::exists(file);
        if (!present && !last)
            continue;
        // Local: FFmpeg's symbols stay out of the program's namespace.
        void *module = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
        QString why;
        if (module) {
            keepLibrariesWithoutTeardown();
            if (void *entry = ::dlsym(module, symbol)) {
                if (handle)
                    *handle = module;
                return entry;
            }
            ::dlclose(module);
            why = QStringLiteral("it has no %1 entry point").arg(QLatin1String(symbol));
        } else {
            const char *text = ::dlerror();
            why = text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
        }
        const QString text = QStringLiteral("The %1 %2 cannot be loaded: %3").arg(QLatin1String(what), file, why);
        // A module that is there but broken says more than a later one that is missing.
        if (present) {
            if (error)
                *error = text;
            return nullptr;
        }
        if (firstError.isEmpty())
            firstError = text;
    }
    if (error)
        *error = firstError;
    return nullptr;
}

void releaseMovieModule(void *handle) {
    if (handle)
        ::dlclose(handle);
}

} // namespace qn
