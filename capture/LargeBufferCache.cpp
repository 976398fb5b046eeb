/*
 * Hands out anonymous private mappings rounded up to whole 256 KiB granules, reusing the smallest
 * idle piece that fits before mapping a new one. Each piece is wrapped in a Block held by a
 * shared_ptr, and the Block's destructor gives it back through giveBack(). There it rejoins the
 * idle list only if no release() has raised the generation since it was taken; otherwise it is
 * unmapped. A mutex guards the idle list and the generation, while mmap and munmap run outside it.
 */
#include "capture/LargeBufferCache.h"

#include <algorithm>
#include <sys/mman.h>

namespace qn {

namespace {
// Sizes are rounded up so that pieces asked for by pictures or bands of nearly the
// same size fit each other's memory.
constexpr std::size_t kGranule = std::size_t(1) << 18;

std::size_t rounded(std::size_t bytes) {
    // Whole granules, never fewer than one: 0 bytes gives 262144, and 262145 bytes gives 524288.
    return std::max<std::size_t>(1, (bytes + kGranule - 1) / kGranule) * kGranule;
}

void unmap(unsigned char *data, std::size_t size) { munmap(data, size); }
} // namespace

LargeBufferCache &LargeBufferCache::shared() {
    // Never destroyed: a picture held somewhere at exit may still give its piece back.
    static auto *cache = new LargeBufferCache;
    return *cache;
}

LargeBufferCache::~LargeBufferCache() { release(); }

LargeBufferCache::Block::~Block() { m_cache.giveBack(m_data, m_size, m_generation); }

LargeBufferCache::Buffer LargeBufferCache::take(std::size_t bytes) {
    const std::size_t size = rounded(bytes);
    int generation = 0;
    {
        std::lock_guard lock(m_mutex);
        // Read under the lock, so a release() after this point makes the piece's return unmap it
        // instead of keeping it.
        generation = m_generation;
        // The smallest idle piece that fits, so a small band never takes a picture's.
        auto best = m_idle.end();
        for (auto it = m_idle.begin(); it != m_idle.end(); ++it)
            if (it->second >= size && (best == m_idle.end() || it->second < best->second))
                best = it;
        if (best != m_idle.end()) {
            // `found` may be larger than `size`, and the Block records it so that the whole piece
            // goes back.
            const auto [data, found] = *best;
            m_idle.erase(best);
            return Buffer(new Block(*this, data, found, generation));
        }
    }
    // A fresh anonymous mapping starts zeroed; only a reused piece carries an earlier holder's
    // bytes.
    void *data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        return nullptr;
    return Buffer(new Block(*this, static_cast<unsigned char *>(data), size, generation));
}

QImage LargeBufferCache::image(QSize size, QImage::Format format) {
    if (size.isEmpty())
        return {};
    // Rows rounded up to a multiple of four bytes, as QImage requires for its own buffers: width 3
    // at 24 bits gives 9 bytes, stored as 12.
    const qsizetype bytesPerLine =
        (qsizetype(size.width()) * QImage::toPixelFormat(format).bitsPerPixel() / 8 + 3) & ~3;
    Buffer buffer = take(std::size_t(bytesPerLine) * std::size_t(size.height()));
    if (!buffer)
        return {};
    // The heap copy holds one reference for as long as the image's data lives; Qt's cleanup
    // function deletes it, and that lets the piece go back.
    auto *holder = new Buffer(std::move(buffer));
    return QImage((*holder)->data(), size.width(), size.height(), bytesPerLine, format,
                  [](void *info) { delete static_cast<Buffer *>(info); }, holder);
}

void LargeBufferCache::giveBack(unsigned char *data, std::size_t size, int generation) {
    {
        std::lock_guard lock(m_mutex);
        // A piece taken before the latest release() falls through and is unmapped.
        if (generation == m_generation) {
            m_idle.emplace_back(data, size);
            return;
        }
    }
    unmap(data, size);
}

void LargeBufferCache::release() {
    std::vector<std::pair<unsigned char *, std::size_t>> idle;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out, so unmapping happens after the lock is let go.
        idle.swap(m_idle);
        ++m_generation;
    }
    for (const auto &[data, size] : idle)
        unmap(data, size);
}

std::size_t LargeBufferCache::idleBytes() const {
    std::lock_guard lock(m_mutex);
    std::size_t total = 0;
    for (const auto &piece : m_idle)
        total += piece.second;
    return total;
}

} // namespace qn
