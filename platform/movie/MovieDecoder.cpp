/*
 * Makes a decoder through the factory the movie module exports, and ties the module's mapping to
 * the decoder's life: the deleter destroys the decoder before releasing the module, and a failed
 * creation releases it at once.
 */
#include "platform/movie/MovieDecoder.h"

#include "platform/movie/MovieEncoder.h"
#include "platform/movie/MovieModule.h"

namespace qn {

std::shared_ptr<MovieDecoder> createMovieDecoder(QString *error) {
    QString why;
    void *module = nullptr;
    auto create =
        reinterpret_cast<MovieDecoderFactory>(movieModuleSymbol(kMovieDecoderFactory, "movie module", &why, &module));
    MovieDecoder *decoder = create ? create(kMovieDecoderInterface) : nullptr;
    // A factory found but returning null refuses kMovieDecoderInterface; otherwise why keeps
    // movieModuleSymbol's text.
    if (create && !decoder)
        why = QStringLiteral("The movie module %1 belongs to another build of the program.")
                  .arg(QLatin1String(kMovieEncoderModule));
    if (!decoder) {
        releaseMovieModule(module);
        if (error)
            *error = why;
        return nullptr;
    }
    // The decoder's code lives in the module: it goes first.
    return std::shared_ptr<MovieDecoder>(decoder, [module](MovieDecoder *gone) {
        delete gone;
        releaseMovieModule(module);
    });
}

} // namespace qn
