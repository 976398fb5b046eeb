#include "platform/ocr/Ocr.h"

#include "platform/Background.h"
#include "platform/Diagnostics.h"
#include "platform/MemoryReturn.h"
#include "platform/ThreadHandOff.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <tesseract/capi.h>

namespace qn {

namespace {
// Tesseract and its chain of image libraries weigh several megabytes of resident
// memory; a tray program that may never read text loads them at the first
// recognition instead of at start.
struct TesseractLibrary {
    decltype(&::TessBaseAPICreate) create = nullptr;
    decltype(&::TessBaseAPIDelete) destroy = nullptr;
    decltype(&::TessBaseAPIInit2) init = nullptr;
    decltype(&::TessBaseAPISetPageSegMode) setPageSegMode = nullptr;
    decltype(&::TessBaseAPISetImage) setImage = nullptr;
    decltype(&::TessBaseAPISetSourceResolution) setSourceResolution = nullptr;
    decltype(&::TessBaseAPIGetUTF8Text) text = nullptr;
    decltype(&::TessDeleteText) deleteText = nullptr;
    decltype(&::TessBaseAPIClear) clear = nullptr;
    decltype(&::TessBaseAPIClearPersistentCache) clearCache = nullptr;
    // OpenMP's own controls, from the runtime Tesseract brings (absent in a build
    // without OpenMP).
    void (*setDynamic)(int) = nullptr;
    void (*setNumThreads)(int) = nullptr;
    bool loaded = false;
};

void report(const char *what) { diagnostics::report(diagnostics::ocrError(QString::fromUtf8(what))); }

template <typename F> bool resolve(void *handle, const char *name, F &target) {
    target = reinterpret_cast<F>(dlsym(handle, name));
    return target != nullptr;
}

const TesseractLibrary &tesseractLibrary() {
    static TesseractLibrary lib;
    static std::once_flag once;
    std::call_once(once, [] {
        // Never closed: the engine lives until the program ends.
        void *handle = dlopen("libtesseract.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            report("the text recognition library could not be loaded");
            return;
        }
        TesseractLibrary l;
        const bool ok =
            resolve(handle, "TessBaseAPICreate", l.create) && resolve(handle, "TessBaseAPIDelete", l.destroy) &&
            resolve(handle, "TessBaseAPIInit2", l.init) &&
            resolve(handle, "TessBaseAPISetPageSegMode", l.setPageSegMode) &&
            resolve(handle, "TessBaseAPISetImage", l.setImage) &&
            resolve(handle, "TessBaseAPISetSourceResolution", l.setSourceResolution) &&
            resolve(handle, "TessBaseAPIGetUTF8Text", l.text) && resolve(handle, "TessDeleteText", l.deleteText) &&
            resolve(handle, "TessBaseAPIClear", l.clear) &&
            resolve(handle, "TessBaseAPIClearPersistentCache", l.clearCache);
        if (!ok) {
            report("the text recognition library is incomplete");
            return;
        }
        l.setDynamic = reinterpret_cast<void (*)(int)>(dlsym(handle, "omp_set_dynamic"));
        l.setNumThreads = reinterpret_cast<void (*)(int)>(dlsym(handle, "omp_set_num_threads"));
        l.loaded = true;
        lib = l;
    });
    return lib;
}

struct EngineDeleter {
    void operator()(TessBaseAPI *api) const { tesseractLibrary().destroy(api); }
};

// Latin and Cyrillic text, loaded together once.
constexpr const char *kLanguages = "eng+rus";
// How long the engine is kept after a recognition: Copy as Text tried again on
// another area finds it loaded.
constexpr int kKeepEngineMs = 30'000;

// One engine for the program, used by one recognition at a time: starting one costs
// far more than a recognition, and an engine per worker thread kept a copy of the
// language data in each thread's heap (a busy session put one in every thread).
struct Engine {
    std::mutex mutex;
    std::unique_ptr<TessBaseAPI, EngineDeleter> api;
    bool failed = false;
};

Engine &sharedEngine() {
    // Never destroyed: the last recognition may still run on a worker thread when the
    // program's statics go.
    static Engine *engine = new Engine;
    return *engine;
}

// With the engine's lock held.
TessBaseAPI *engine(const TesseractLibrary &lib, Engine &shared) {
    // Tesseract's OpenMP threads hand work to each other thousands of times per
    // line; on a busy machine every hand-over waits for a core, and a crop takes
    // minutes instead of a fraction of a second. One thread is as fast on the
    // small pictures we read. OMP_THREAD_LIMIT cannot say it: the runtime reads
    // its environment once, when it loads, and Qt's own libraries load it at
    // start. These two settings belong to the calling thread, which is the one
    // that runs the recognition, so each asking thread makes them.
    if (lib.setDynamic && lib.setNumThreads) {
        lib.setDynamic(1);
        lib.setNumThreads(1);
    }
    if (!shared.api && !shared.failed) {
        std::unique_ptr<TessBaseAPI, EngineDeleter> candidate(lib.create());
        // English leads: each word is read as English first and is tried as Russian only
        // when English gives no acceptable reading, so Latin text reads as before.
        if (!candidate || lib.init(candidate.get(), nullptr, kLanguages, tesseract::OEM_LSTM_ONLY) != 0) {
            report("the English and Russian recognition data could not be loaded");
            shared.failed = true;
            return nullptr;
        }
        lib.setPageSegMode(candidate.get(), tesseract::PSM_AUTO);
        shared.api = std::move(candidate);
    }
    return shared.api.get();
}

// The engine and its language data (some 14 MB, half of it dictionaries) go once no
// text has been read for a while; the next recognition loads them again.
void releaseEngineLater() {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    threadHandOff::post(app, [] {
        static QTimer *idle = [] {
            auto *timer = new QTimer(QCoreApplication::instance());
            timer->setSingleShot(true);
            timer->setInterval(kKeepEngineMs);
            QObject::connect(timer, &QTimer::timeout, [] {
                // Off the main thread, and off the pool painting shares: a recognition
                // under way, which may be reading its language data, is waited for.
                background::start(threadHandOff::handedTask([] {
                    Engine &shared = sharedEngine();
                    {
                        const std::lock_guard lock(shared.mutex);
                        if (!shared.api)
                            return;
                        shared.api.reset();
                        // The dictionaries outlive their engine in Tesseract's own
                        // cache (7 MB for English and Russian); with no engine left
                        // they go too. The call wants an engine, any will do.
                        const TesseractLibrary &lib = tesseractLibrary();
                        if (const std::unique_ptr<TessBaseAPI, EngineDeleter> any(lib.create()); any)
                            lib.clearCache(any.get());
                    }
                    memoryReturn::afterWork();
                }));
            });
            return timer;
        }();
        idle->start();
    });
}

QImage prepare(const QImage &image) {
    QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // Text of 12-16 px reads markedly better at two or three times its size.
    const int longest = std::max(gray.width(), gray.height());
    const int factor = longest < 800 ? 3 : (longest < 2400 ? 2 : 1);
    if (factor > 1)
        gray = gray.scaled(gray.size() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return gray;
}
} // namespace

QString recognizeText(const QImage &image) {
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    const TesseractLibrary &lib = tesseractLibrary();
    if (!lib.loaded)
        return {};
    const QImage gray = prepare(image);
    Engine &shared = sharedEngine();
    const std::lock_guard lock(shared.mutex);
    TessBaseAPI *api = engine(lib, shared);
    if (!api)
        return {};
    lib.setImage(api, gray.constBits(), gray.width(), gray.height(), 1, static_cast<int>(gray.bytesPerLine()));
    lib.setSourceResolution(api, 144);
    const std::unique_ptr<char, decltype(lib.deleteText)> raw(lib.text(api), lib.deleteText);
    lib.clear(api);
    releaseEngineLater();
    if (!raw)
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(raw.get()).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace qn
