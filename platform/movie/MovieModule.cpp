#include "platform/movie/MovieModule.h"

#include "platform/movie/MovieEncoder.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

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

std::mutex g_mutex;
// References handed out with movieModuleSymbol()'s handle and not given back yet.
int g_held = 0;
// The shared objects the module brought in: those glibc cannot unload stay after it.
std::set<std::string> g_brought;

std::set<std::string> loadedObjects() {
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::set<std::string> *>(data)->insert(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

// Whether the loader wrote into the object's read-only segments (text relocations).
bool relocatesText(const dl_phdr_info *info) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type != PT_DYNAMIC)
            continue;
        for (auto *d = reinterpret_cast<const ElfW(Dyn) *>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
             d->d_tag != DT_NULL; ++d)
            if (d->d_tag == DT_TEXTREL || (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL)))
                return true;
    }
    return false;
}

// FFmpeg's libraries pull in some that glibc never unloads: those linked to stay
// (OpenSSL's, GLib's object system, p11-kit), C++ ones with unique symbols (x265,
// openmpt), what they need, and those kept above. Once the module is gone nothing
// runs their code, yet the pages it ran through stay counted as the program's. Their
// read-only parts are the file's own pages, never written: given back, they are read
// again from the file should anything run there (their teardown at the exit). What was
// written (relocations, data) stays. Inside dl_iterate_phdr, which holds the loader's
// lock, so that no library is being mapped or relocated meanwhile.
void releaseLeftoverPages() {
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            if (!info->dlpi_name || !g_brought.count(info->dlpi_name) || relocatesText(info))
                return 0;
            const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W))
                    continue;
                // Inward to whole pages: a page shared with a written segment is that one's.
                const uintptr_t begin = (info->dlpi_addr + segment.p_vaddr + page - 1) & ~(page - 1);
                const uintptr_t end = (info->dlpi_addr + segment.p_vaddr + segment.p_memsz) & ~(page - 1);
                if (end > begin)
                    ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
            }
            return 0;
        },
        nullptr);
}

} // namespace

void *movieModuleSymbol(const char *symbol, const char *what, QString *error, void **handle) {
    std::lock_guard lock(g_mutex);
    const std::set<std::string> before = g_held == 0 ? loadedObjects() : std::set<std::string>();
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
                if (g_held == 0)
                    for (const std::string &name : loadedObjects())
                        if (!before.count(name))
                            g_brought.insert(name);
                if (handle)
                    *handle = module;
                // A caller without the handle never gives it back: the module stays.
                ++g_held;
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
    if (!handle)
        return;
    std::lock_guard lock(g_mutex);
    ::dlclose(handle);
    if (--g_held == 0)
        releaseLeftoverPages();
}

} // namespace qn
