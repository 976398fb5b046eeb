// A camera for machines without one: loaded before libc (LD_PRELOAD) or linked into a
// test program, it answers the V4L2 calls made on one device node as a streaming
// camera would, and passes every other call on. The node itself is an ordinary file
// (bound where the kernel's list is read, e.g. /dev/video0 in a mount namespace), so
// the program's own list and open path see it.
//
// Environment, read at each open of the node:
//   QN_FAKE_V4L2_DEVICE     the node's path (nothing is faked without it)
//   QN_FAKE_V4L2_NAME       the name the driver gives (default "Fake Camera")
//   QN_FAKE_V4L2_FORMAT     yuyv (default) or mjpeg
//   QN_FAKE_V4L2_SIZE       WxH of a picture (default 320x240; mjpeg: the JPEG's own)
//   QN_FAKE_V4L2_COLORS     "r,g,b r,g,b": the picture's left and right halves (yuyv)
//   QN_FAKE_V4L2_JPEG       the file each mjpeg picture is
//   QN_FAKE_V4L2_BUSY       open or streamon: another program holds the camera, and
//                           opening it for capture (or starting it) fails with EBUSY
//   QN_FAKE_V4L2_GONE_AFTER the camera is pulled out after this many pictures: the node
//                           goes, and the open device fails with ENODEV
//   QN_FAKE_V4L2_FPS        pictures a second (default 30)
//   QN_FAKE_V4L2_SLOW_STOP  a driver slow to stop streaming: VIDIOC_STREAMOFF takes this
//                           many milliseconds, and until it is done the camera streams
//                           for that open alone (another open's STREAMON fails, EBUSY)
//   QN_FAKE_V4L2_MODE       a driver that misbehaves, one way:
//     endless-formats       VIDIOC_ENUM_FMT answers every index (it ignores it)
//     dqbuf-always-eagain   poll says a picture is ready, VIDIOC_DQBUF never has one
//     garbage-mjpeg         Motion-JPEG pictures that are noise, no JPEG at all
//     huge-mjpeg-header     the JPEG's header claims 60000x60000 (QN_FAKE_V4L2_JPEG
//                           patched), its data the small picture's
//     corrupt-mjpeg-8000    the JPEG's header claims 8000x8000, within what the program
//                           takes, its data the small picture's: libjpeg finds the data
//                           ends early ("Corrupt JPEG data: premature end of data
//                           segment") on every picture
//     cut-mjpeg             each picture is the first third of QN_FAKE_V4L2_JPEG
//     short-buffer          the buffers hold half of the picture the format claims
//     no-pictures           it streams, and no picture ever comes
//     huge-size             asked for any size, it answers 16384x16384
//     bad-buffer-index      each picture comes in a buffer index it never gave
//     slow-querycap         VIDIOC_QUERYCAP takes 15 s (a wedged USB camera)
//     open-never-returns    opening the node never returns

// The libc declarations are taken plain, so that the definitions below are the
// functions' own names and not an inline wrapper of the fortified headers.
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <mutex>
#include <poll.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMaxBuffers = 8;
constexpr off_t kOffsetStep = 1 << 24;

struct Buffer {
    void *mapped = nullptr;
    size_t length = 0;
    bool queued = false;
    unsigned long order = 0;
};

struct Fake {
    int fd = -1;
    std::string path;
    std::string name;
    unsigned format = V4L2_PIX_FMT_YUYV;
    int width = 320;
    int height = 240;
    unsigned char left[3] = {0, 90, 255};
    unsigned char right[3] = {255, 150, 0};
    std::vector<unsigned char> jpeg;
    bool busyAtStreamOn = false;
    long goneAfter = -1;
    long period = 1000000000L / 30;
    long slowStopMs = 0;
    std::string mode;

    bool streaming = false;
    bool gone = false;
    unsigned bufferCount = 0;
    Buffer buffers[kMaxBuffers];
    unsigned long nextOrder = 0;
    long long nextFrame = 0;
    unsigned sequence = 0;
    long given = 0;

    bool is(const char *name) const { return mode == name; }
    size_t frameBytes() const {
        return format == V4L2_PIX_FMT_YUYV ? size_t(width) * size_t(height) * 2 : std::max<size_t>(jpeg.size(), 1);
    }
    size_t bufferLength() const {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t held = is("short-buffer") ? frameBytes() / 2 : frameBytes();
        return (held + page - 1) / page * page;
    }
};

std::mutex &lock() {
    static std::mutex m;
    return m;
}
std::vector<Fake> &fakes() {
    static std::vector<Fake> all;
    return all;
}

Fake *fakeFor(int fd) {
    for (Fake &f : fakes())
        if (f.fd == fd)
            return &f;
    return nullptr;
}

template <typename F> F next(const char *name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

long long now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

bool isFakePath(const char *path) {
    const char *fake = getenv("QN_FAKE_V4L2_DEVICE");
    return path && fake && *fake && strcmp(path, fake) == 0;
}

void readColour(const char *text, unsigned char out[3]) {
    int r, g, b;
    if (text && sscanf(text, "%d,%d,%d", &r, &g, &b) == 3) {
        out[0] = (unsigned char)r;
        out[1] = (unsigned char)g;
        out[2] = (unsigned char)b;
    }
}

// BT.601, limited range: what a camera's YUYV holds.
void toYuv(const unsigned char rgb[3], int &y, int &u, int &v) {
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
    u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
    v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
}

// The first frame header (SOF0..SOF3) of the JPEG says `side` x `side`; its data stays.
void claimSide(Fake &f, int side) {
    f.format = V4L2_PIX_FMT_MJPEG;
    for (size_t i = 2; i + 9 < f.jpeg.size(); ++i)
        if (f.jpeg[i] == 0xFF && f.jpeg[i + 1] >= 0xC0 && f.jpeg[i + 1] <= 0xC3) {
            f.jpeg[i + 5] = f.jpeg[i + 7] = (unsigned char)(side >> 8);
            f.jpeg[i + 6] = f.jpeg[i + 8] = (unsigned char)(side & 0xFF);
            return;
        }
}

void configure(Fake &f) {
    const char *name = getenv("QN_FAKE_V4L2_NAME");
    f.name = name && *name ? name : "Fake Camera";
    const char *format = getenv("QN_FAKE_V4L2_FORMAT");
    if (format && strcmp(format, "mjpeg") == 0) {
        f.format = V4L2_PIX_FMT_MJPEG;
        if (const char *file = getenv("QN_FAKE_V4L2_JPEG")) {
            if (FILE *in = fopen(file, "rb")) {
                unsigned char chunk[4096];
                size_t got;
                while ((got = fread(chunk, 1, sizeof chunk, in)) > 0)
                    f.jpeg.insert(f.jpeg.end(), chunk, chunk + got);
                fclose(in);
            }
        }
    }
    if (const char *size = getenv("QN_FAKE_V4L2_SIZE")) {
        int w, h;
        if (sscanf(size, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 4096 && h <= 4096) {
            f.width = w & ~1;
            f.height = h;
        }
    }
    if (const char *colours = getenv("QN_FAKE_V4L2_COLORS")) {
        readColour(colours, f.left);
        const char *second = strchr(colours, ' ');
        readColour(second ? second + 1 : colours, f.right);
    }
    if (const char *after = getenv("QN_FAKE_V4L2_GONE_AFTER"))
        f.goneAfter = atol(after);
    if (const char *fps = getenv("QN_FAKE_V4L2_FPS"); fps && atoi(fps) > 0)
        f.period = 1000000000L / atoi(fps);
    const char *busy = getenv("QN_FAKE_V4L2_BUSY");
    f.busyAtStreamOn = busy && strcmp(busy, "streamon") == 0;
    if (const char *slow = getenv("QN_FAKE_V4L2_SLOW_STOP"))
        f.slowStopMs = atol(slow);
    if (const char *mode = getenv("QN_FAKE_V4L2_MODE"))
        f.mode = mode;
    if (f.is("garbage-mjpeg")) {
        f.format = V4L2_PIX_FMT_MJPEG;
        std::minstd_rand noise(7);
        f.jpeg.resize(size_t(f.width) * size_t(f.height) / 4);
        for (unsigned char &byte : f.jpeg)
            byte = (unsigned char)noise();
    }
    if (f.is("huge-mjpeg-header"))
        claimSide(f, 60000);
    if (f.is("corrupt-mjpeg-8000"))
        claimSide(f, 8000);
    if (f.is("cut-mjpeg")) {
        f.format = V4L2_PIX_FMT_MJPEG;
        f.jpeg.resize(f.jpeg.size() / 3);
    }
}

void fill(Fake &f, Buffer &b) {
    if (f.format != V4L2_PIX_FMT_YUYV) {
        memcpy(b.mapped, f.jpeg.data(), std::min(f.jpeg.size(), b.length));
        return;
    }
    int y[2], u[2], v[2];
    toYuv(f.left, y[0], u[0], v[0]);
    toYuv(f.right, y[1], u[1], v[1]);
    auto *out = static_cast<unsigned char *>(b.mapped);
    // A buffer that holds less than the picture (short-buffer) gets what fits.
    const int rows = int(std::min<size_t>(size_t(f.height), b.length / (size_t(f.width) * 2)));
    for (int row = 0; row < rows; ++row)
        for (int x = 0; x < f.width; x += 2) {
            const int half = x < f.width / 2 ? 0 : 1;
            unsigned char *p = out + (size_t(row) * size_t(f.width) + size_t(x)) * 2;
            p[0] = (unsigned char)y[half];
            p[1] = (unsigned char)u[half];
            p[2] = (unsigned char)y[half];
            p[3] = (unsigned char)v[half];
        }
}

void setFormat(const Fake &f, v4l2_format *format) {
    format->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    v4l2_pix_format &pix = format->fmt.pix;
    const bool huge = f.is("huge-size");
    pix.width = huge ? 16384U : unsigned(f.width);
    pix.height = huge ? 16384U : unsigned(f.height);
    pix.pixelformat = f.format;
    pix.field = V4L2_FIELD_NONE;
    pix.bytesperline = f.format == V4L2_PIX_FMT_YUYV ? unsigned(f.width) * 2 : 0;
    pix.sizeimage = unsigned(f.frameBytes());
    pix.colorspace = f.format == V4L2_PIX_FMT_YUYV ? V4L2_COLORSPACE_SMPTE170M : V4L2_COLORSPACE_JPEG;
}

bool frameDue(const Fake &f) {
    if (!f.streaming || f.gone || f.is("no-pictures"))
        return false;
    if (f.is("dqbuf-always-eagain"))
        return true;
    for (unsigned i = 0; i < f.bufferCount; ++i)
        if (f.buffers[i].queued)
            return now() >= f.nextFrame;
    return false;
}

short readiness(const Fake &f) {
    if (f.gone)
        return POLLERR | POLLHUP;
    return frameDue(f) ? POLLIN | POLLRDNORM : 0;
}

void pullOut(Fake &f) {
    f.gone = true;
    // The node goes as udev would remove it; every open copy fails from now on.
    unlink(f.path.c_str());
    for (Fake &other : fakes())
        if (other.path == f.path)
            other.gone = true;
}

int fail(int error) {
    errno = error;
    return -1;
}

int answer(Fake &f, unsigned long request, void *arg) {
    if (f.gone)
        return fail(ENODEV);
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto *caps = static_cast<v4l2_capability *>(arg);
        memset(caps, 0, sizeof *caps);
        snprintf(reinterpret_cast<char *>(caps->driver), sizeof caps->driver, "fake_v4l2");
        snprintf(reinterpret_cast<char *>(caps->card), sizeof caps->card, "%s", f.name.c_str());
        snprintf(reinterpret_cast<char *>(caps->bus_info), sizeof caps->bus_info, "fake:%s", f.path.c_str());
        caps->version = 0x060100;
        caps->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        caps->capabilities = caps->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto *d = static_cast<v4l2_fmtdesc *>(arg);
        if ((d->index != 0 && !f.is("endless-formats")) || d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail(EINVAL);
        d->pixelformat = f.format;
        d->flags = f.format == V4L2_PIX_FMT_YUYV ? 0 : V4L2_FMT_FLAG_COMPRESSED;
        snprintf(reinterpret_cast<char *>(d->description), sizeof d->description, "%s",
                 f.format == V4L2_PIX_FMT_YUYV ? "YUYV 4:2:2" : "Motion-JPEG");
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto *s = static_cast<v4l2_frmsizeenum *>(arg);
        if (s->index != 0 || s->pixel_format != f.format)
            return fail(EINVAL);
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete.width = unsigned(f.width);
        s->discrete.height = unsigned(f.height);
        return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT: {
        auto *format = static_cast<v4l2_format *>(arg);
        if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail(EINVAL);
        if (request == VIDIOC_S_FMT && f.bufferCount > 0)
            return fail(EBUSY);
        setFormat(f, format);
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto *r = static_cast<v4l2_requestbuffers *>(arg);
        if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP)
            return fail(EINVAL);
        if (f.streaming)
            return fail(EBUSY);
        r->count = std::min<unsigned>(r->count, kMaxBuffers);
        if (r->count == 1)
            r->count = 2;
        f.bufferCount = r->count;
        for (Buffer &b : f.buffers)
            b = Buffer();
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF: {
        auto *b = static_cast<v4l2_buffer *>(arg);
        if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP)
            return fail(EINVAL);
        if (request == VIDIOC_DQBUF) {
            if (!f.streaming)
                return fail(EINVAL);
            if (!frameDue(f) || f.is("dqbuf-always-eagain"))
                return fail(EAGAIN);
            unsigned chosen = kMaxBuffers;
            for (unsigned i = 0; i < f.bufferCount; ++i)
                if (f.buffers[i].queued && (chosen == kMaxBuffers || f.buffers[i].order < f.buffers[chosen].order))
                    chosen = i;
            Buffer &buffer = f.buffers[chosen];
            if (!buffer.mapped)
                return fail(EIO);
            fill(f, buffer);
            buffer.queued = false;
            b->index = f.is("bad-buffer-index") ? f.bufferCount + 3 : chosen;
            b->bytesused = unsigned(std::min(f.frameBytes(), buffer.length));
            b->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_DONE;
            b->field = V4L2_FIELD_NONE;
            b->sequence = f.sequence++;
            b->length = unsigned(buffer.length);
            b->m.offset = unsigned(chosen * kOffsetStep);
            f.nextFrame = std::max(f.nextFrame + f.period, now() - f.period);
            if (f.goneAfter >= 0 && ++f.given >= f.goneAfter)
                pullOut(f);
            return 0;
        }
        if (b->index >= f.bufferCount)
            return fail(EINVAL);
        Buffer &buffer = f.buffers[b->index];
        if (request == VIDIOC_QBUF) {
            if (buffer.queued)
                return fail(EINVAL);
            buffer.queued = true;
            buffer.order = f.nextOrder++;
        }
        b->length = unsigned(f.bufferLength());
        b->m.offset = unsigned(b->index * kOffsetStep);
        b->flags = V4L2_BUF_FLAG_MAPPED | (buffer.queued ? V4L2_BUF_FLAG_QUEUED : 0);
        return 0;
    }
    case VIDIOC_STREAMON:
        if (f.busyAtStreamOn)
            return fail(EBUSY);
        for (const Fake &other : fakes())
            if (&other != &f && other.path == f.path && other.streaming)
                return fail(EBUSY);
        if (f.bufferCount == 0)
            return fail(EINVAL);
        f.streaming = true;
        f.nextFrame = now() + f.period;
        return 0;
    case VIDIOC_STREAMOFF:
        f.streaming = false;
        for (unsigned i = 0; i < f.bufferCount; ++i)
            f.buffers[i].queued = false;
        return 0;
    default: return fail(ENOTTY);
    }
}

using MmapFn = void *(*)(void *, size_t, int, int, int, off_t);
MmapFn realMmap() {
    static const auto real = next<MmapFn>("mmap");
    return real;
}
using CloseFn = int (*)(int);
CloseFn realClose() {
    static const auto real = next<CloseFn>("close");
    return real;
}

int openPath(const char *path, int flags, mode_t mode, int (*real)(const char *, int, ...)) {
    if (!isFakePath(path))
        return real(path, flags, mode);
    const char *busy = getenv("QN_FAKE_V4L2_BUSY");
    if (busy && strcmp(busy, "open") == 0 && (flags & O_ACCMODE) != O_RDONLY)
        return fail(EBUSY);
    // A driver wedged in its open: the caller's thread is never given back.
    if (const char *mode = getenv("QN_FAKE_V4L2_MODE"); mode && strcmp(mode, "open-never-returns") == 0)
        for (;;)
            pause();
    const int fd = real(path, O_RDONLY | (flags & O_CLOEXEC), 0);
    if (fd < 0)
        return fd;
    const std::lock_guard<std::mutex> hold(lock());
    Fake f;
    f.fd = fd;
    f.path = path;
    configure(f);
    if (f.format != V4L2_PIX_FMT_YUYV && f.jpeg.empty()) {
        realClose()(fd);
        return fail(EIO);
    }
    fakes().push_back(std::move(f));
    return fd;
}

mode_t modeOf(int flags, va_list args) { return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0; }

using OpenFn = int (*)(const char *, int, ...);
using OpenAtFn = int (*)(int, const char *, int, ...);

} // namespace

// Until the process's own start (its constructors), every call goes straight to the
// kernel: a sanitizer's runtime opens and maps files while it sets itself up, before
// anything here (a lock, a look-up of libc's functions) may run.
static bool started = false;

// The program's own children (a session bus that D-Bus starts for it) are not cameras:
// they run without the fake, and without a sanitizer's runtime preloaded beside it. The
// launcher (`quillnest`) is not the program's parent but becomes the program, in the
// same process: it keeps the fake for it.
__attribute__((constructor)) static void start() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const char *name = exe;
    if (n > 0) {
        exe[n] = '\0';
        if (const char *slash = strrchr(exe, '/'))
            name = slash + 1;
    }
    if (n <= 0 || strcmp(name, "quillnest") != 0)
        unsetenv("LD_PRELOAD");
    started = true;
}

extern "C" {

// The mode an open passes only when it may create the file.
#define QN_TAKE_MODE(flags)                                                                                            \
    va_list args;                                                                                                      \
    va_start(args, flags);                                                                                             \
    const mode_t mode = modeOf(flags, args);                                                                           \
    va_end(args)

int open(const char *path, int flags, ...) {
    QN_TAKE_MODE(flags);
    if (!started)
        return int(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    static const auto real = next<OpenFn>("open");
    return openPath(path, flags, mode, real);
}

int open64(const char *path, int flags, ...) {
    QN_TAKE_MODE(flags);
    if (!started)
        return int(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    static const auto real = next<OpenFn>("open64");
    return openPath(path, flags, mode, real);
}

int __open_2(const char *path, int flags) { return open(path, flags); }
int __open64_2(const char *path, int flags) { return open64(path, flags); }

int openat(int dir, const char *path, int flags, ...) {
    QN_TAKE_MODE(flags);
    if (!started)
        return int(syscall(SYS_openat, dir, path, flags, mode));
    static const auto real = next<OpenAtFn>("openat");
    return isFakePath(path) ? open(path, flags, mode) : real(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...) {
    QN_TAKE_MODE(flags);
    if (!started)
        return int(syscall(SYS_openat, dir, path, flags, mode));
    static const auto real = next<OpenAtFn>("openat64");
    return isFakePath(path) ? open(path, flags, mode) : real(dir, path, flags, mode);
}

int close(int fd) {
    if (!started)
        return int(syscall(SYS_close, fd));
    {
        const std::lock_guard<std::mutex> hold(lock());
        auto &all = fakes();
        all.erase(std::remove_if(all.begin(), all.end(), [fd](const Fake &f) { return f.fd == fd; }), all.end());
    }
    return realClose()(fd);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    if (!started)
        return int(syscall(SYS_ioctl, fd, request, arg));
    if (request == VIDIOC_QUERYCAP) {
        bool slow = false;
        {
            const std::lock_guard<std::mutex> hold(lock());
            if (const Fake *f = fakeFor(fd))
                slow = f->is("slow-querycap");
        }
        // Taken without the lock: the fake's other opens answer meanwhile.
        if (slow)
            sleep(15);
    }
    if (request == VIDIOC_STREAMOFF) {
        long slowMs = 0;
        {
            const std::lock_guard<std::mutex> hold(lock());
            if (const Fake *f = fakeFor(fd); f && f->streaming)
                slowMs = f->slowStopMs;
        }
        // Still streaming while it takes its time, as such a driver is.
        if (slowMs > 0)
            usleep(useconds_t(slowMs * 1000));
    }
    {
        const std::lock_guard<std::mutex> hold(lock());
        if (Fake *f = fakeFor(fd))
            return answer(*f, request, arg);
    }
    static const auto real = next<int (*)(int, unsigned long, void *)>("ioctl");
    return real(fd, request, arg);
}

void *mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset) {
    if (!started)
        return reinterpret_cast<void *>(syscall(SYS_mmap, address, length, protection, flags, fd, offset));
    {
        const std::lock_guard<std::mutex> hold(lock());
        if (Fake *f = fakeFor(fd)) {
            const off_t index = offset / kOffsetStep;
            if (offset % kOffsetStep || index >= off_t(f->bufferCount) || length > f->bufferLength()) {
                errno = EINVAL;
                return MAP_FAILED;
            }
            void *memory = realMmap()(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
            if (memory != MAP_FAILED) {
                f->buffers[index].mapped = memory;
                f->buffers[index].length = length;
            }
            return memory;
        }
    }
    return realMmap()(address, length, protection, flags, fd, offset);
}

void *mmap64(void *address, size_t length, int protection, int flags, int fd, off_t offset) {
    return mmap(address, length, protection, flags, fd, offset);
}

int poll(struct pollfd *fds, nfds_t count, int timeout) {
    if (!started)
        return int(syscall(SYS_poll, fds, count, timeout));
    static const auto real = next<int (*)(struct pollfd *, nfds_t, int)>("poll");
    std::vector<int> fake;
    {
        const std::lock_guard<std::mutex> hold(lock());
        for (nfds_t i = 0; i < count; ++i)
            if (fakeFor(fds[i].fd))
                fake.push_back(int(i));
    }
    if (fake.empty())
        return real(fds, count, timeout);
    // The others are asked of the kernel; a fake one is ready when its next picture is
    // due. The kernel's wait is cut short at that time.
    std::vector<struct pollfd> others(fds, fds + count);
    const long long deadline = timeout < 0 ? -1 : now() + (long long)timeout * 1000000LL;
    for (;;) {
        long long wait = deadline < 0 ? -1 : std::max(0LL, deadline - now());
        int ready = 0;
        {
            const std::lock_guard<std::mutex> hold(lock());
            for (const int i : fake) {
                const Fake *f = fakeFor(fds[i].fd);
                const short r = f ? readiness(*f) : short(POLLNVAL);
                fds[i].revents = short(r & (fds[i].events | POLLERR | POLLHUP | POLLNVAL));
                if (fds[i].revents)
                    ++ready;
                else if (f && f->streaming && !f->gone && !f->is("no-pictures")) {
                    const long long due = std::max(0LL, f->nextFrame - now());
                    wait = wait < 0 ? due : std::min(wait, due);
                }
                others[i].fd = -1;
            }
        }
        const int millis = wait < 0 ? -1 : int((wait + 999999) / 1000000);
        const int got = real(others.data(), count, ready ? 0 : millis);
        if (got < 0)
            return got;
        for (nfds_t i = 0; i < count; ++i)
            if (others[i].fd >= 0)
                fds[i].revents = others[i].revents;
        if (got + ready > 0 || (deadline >= 0 && now() >= deadline))
            return got + ready;
        for (const int i : fake)
            others[i].fd = fds[i].fd;
    }
}

int __poll_chk(struct pollfd *fds, nfds_t count, int timeout, size_t) { return poll(fds, count, timeout); }

} // extern "C"
