#pragma once
#include <QImage>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace qn {

// Scratch memory for the screen-sized work of a capture's outputs (the rendered
// picture, the PNG encoder's compressed bands). The pieces are mapped from the system
// directly and kept between uses, so copying the capture after the previous one finds
// its pages already there instead of faulting in and zeroing tens of megabytes again;
// release() hands every idle piece back when the capture's memory goes. The rest of
// the program's allocations keep the allocator's own behaviour.
class LargeBufferCache {
public:
    // One piece of memory: back to the cache when the last holder lets go (from any
    // thread), or unmapped if the cache was released since it was taken.
    class Block {
    public:
        ~Block();
        Block(const Block &) = delete;
        Block &operator=(const Block &) = delete;
        unsigned char *data() const { return m_data; }
        std::size_t size() const { return m_size; }

    private:
        friend class LargeBufferCache;
        Block(LargeBufferCache &cache, unsigned char *data, std::size_t size, int generation)
            : m_cache(cache), m_data(data), m_size(size), m_generation(generation) {}
        LargeBufferCache &m_cache;
        unsigned char *m_data;
        std::size_t m_size;
        int m_generation;
    };
    using Buffer = std::shared_ptr<Block>;

    static LargeBufferCache &shared();
    LargeBufferCache() = default;
    ~LargeBufferCache();
    LargeBufferCache(const LargeBufferCache &) = delete;
    LargeBufferCache &operator=(const LargeBufferCache &) = delete;

    // At least `bytes` of memory, with whatever an earlier holder left in it; null
    // when the system has no more to give.
    Buffer take(std::size_t bytes);
    // An uninitialised picture whose pixels live in a piece of this cache.
    QImage image(QSize size, QImage::Format format);
    // Unmaps the idle pieces; pieces in use are unmapped when they come back.
    void release();
    // Bytes mapped and waiting for their next use.
    std::size_t idleBytes() const;

private:
    void giveBack(unsigned char *data, std::size_t size, int generation);

    mutable std::mutex m_mutex;
    std::vector<std::pair<unsigned char *, std::size_t>> m_idle;
    int m_generation = 0;
};

} // namespace qn
