#include "platform/screen/ReadyPictureMemory.h"

#include "platform/Background.h"
#include "platform/ThreadHandOff.h"

#include <QRunnable>

#include <unistd.h>

namespace qn {

std::shared_ptr<ReadyPictureMemory> ReadyPictureMemory::prepare(const std::vector<QSize> &sizes) {
    auto memory = std::make_shared<ReadyPictureMemory>();
    for (const QSize &size : sizes)
        if (!size.isEmpty())
            memory->m_sizes.push_back(size);
    // Only computes: it never waits behind a stuck disk, nor makes the window's thread
    // wait behind it.
    background::compute(threadHandOff::handedTask([memory] { memory->make(); }));
    return memory;
}

void ReadyPictureMemory::make() {
    {
        const std::lock_guard lock(m_mutex);
        if (m_making != Making::Waiting)
            return;
        m_making = Making::Underway;
    }
    std::vector<QImage> images;
    const long page = std::max(4096L, sysconf(_SC_PAGESIZE));
    for (const QSize &size : m_sizes) {
        QImage image(size, QImage::Format_RGB32);
        // One write a page is what takes the pages; the picture overwrites every byte.
        if (uchar *bits = image.isNull() ? nullptr : image.bits())
            for (qsizetype at = 0; at < image.sizeInBytes(); at += page)
                bits[at] = 0;
        images.push_back(std::move(image));
    }
    {
        const std::lock_guard lock(m_mutex);
        m_images = std::move(images);
        m_making = Making::Done;
    }
    m_done.notify_all();
}

QImage ReadyPictureMemory::take(const QSize &size) {
    std::unique_lock lock(m_mutex);
    if (m_making == Making::Waiting) {
        // Its thread is still busy with other work: waiting for it would cost more than
        // the faults it saves.
        m_making = Making::CalledOff;
        return {};
    }
    m_done.wait(lock, [this] { return m_making != Making::Underway; });
    for (size_t i = 0; i < m_images.size(); ++i)
        if (m_sizes[i] == size && !m_images[i].isNull())
            return std::exchange(m_images[i], QImage());
    return {};
}

ReadyPictureMemory::Making ReadyPictureMemory::making() const {
    const std::lock_guard lock(m_mutex);
    return m_making;
}

} // namespace qn
