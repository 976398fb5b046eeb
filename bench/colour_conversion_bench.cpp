// A recorded picture's colour conversion (screen BGRA to the movie's 4:2:0), at 1080p
// and 4K: the recorder's own pass against FFmpeg's general converter with the flags the
// recorder used before, on one thread and on one per core.
#include "platform/movie/BgraToYuv420.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {
struct Picture {
    int width, height, stride;
    std::vector<uint8_t> bgra, y, u, v;
    explicit Picture(int w, int h) : width(w), height(h), stride(w * 4) {
        bgra.resize(size_t(stride) * h);
        std::mt19937 random(1);
        for (auto &byte : bgra)
            byte = uint8_t(random());
        y.resize(size_t(w) * h);
        u.resize(size_t(w / 2) * (h / 2));
        v.resize(u.size());
    }
};

void ours(benchmark::State &state) {
    Picture p(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        qn::bgraToYuv420(p.bgra.data(), p.stride, p.width, p.height, p.y.data(), p.width, p.u.data(), p.width / 2,
                         p.v.data(), p.width / 2);
        benchmark::ClobberMemory();
    }
}

void ffmpeg(benchmark::State &state) {
    Picture p(int(state.range(0)), int(state.range(1)));
    SwsContext *sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", p.width, 0);
    av_opt_set_int(sws, "srch", p.height, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(sws, "dstw", p.width, 0);
    av_opt_set_int(sws, "dsth", p.height, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(sws, "sws_flags", SWS_POINT, 0);
    av_opt_set_int(sws, "threads", state.range(2), 0);
    // A converter that refuses these settings would time nothing but its own failure.
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        state.SkipWithError("FFmpeg's converter refused the picture's settings");
        sws_freeContext(sws);
        return;
    }
    const int *coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    const uint8_t *src[] = {p.bgra.data()};
    const int srcStride[] = {p.stride};
    uint8_t *dst[] = {p.y.data(), p.u.data(), p.v.data()};
    const int dstStride[] = {p.width, p.width / 2, p.width / 2};
    for (auto _ : state) {
        sws_scale(sws, src, srcStride, 0, p.height, dst, dstStride);
        benchmark::ClobberMemory();
    }
    sws_freeContext(sws);
}
} // namespace

BENCHMARK(ours)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(ffmpeg)->Args({1920, 1080, 1})->Args({3840, 2160, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
