#pragma once
#include <QImage>
#include <QSize>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace qn {

// The memory of a capture's pictures, made ready while the desktop makes them.
//
// A tray program gives back the memory it used once it is quiet, and memory taken
// fresh costs a fault a page as it is first written: a 1920×1080 picture two thousand
// of them, 20 to 35 ms on a virtual machine, all of it after the desktop's picture
// came. Asked for as a capture begins, each picture's image is written once on a
// thread of ours while the desktop is still painting; the picture that comes then only
// moves its pixels.
class ReadyPictureMemory {
public:
    // Starts making one RGB32 image ready for each size (device pixels); empty sizes
    // are left out.
    static std::shared_ptr<ReadyPictureMemory> prepare(const std::vector<QSize> &sizes);

    // A ready image of `size` not taken before, waited for if it is being made. A null
    // image when none of that size was asked for, or its making has not begun (a fresh
    // one is then as quick, and the making is called off).
    QImage take(const QSize &size);

    enum class Making { Waiting, Underway, Done, CalledOff };
    Making making() const;

private:
    void make();

    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    Making m_making = Making::Waiting;
    std::vector<QSize> m_sizes;
    std::vector<QImage> m_images; // as m_sizes once made; a taken one is null
};

} // namespace qn
