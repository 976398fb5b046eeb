// Preloaded into the desktop portal's wlroots backend (xdg-desktop-portal-wlr 0.7) on
// the tests' headless desktop, so that its ScreenCast can start there at all.
//
// Sway's screen copies on a machine without a GPU (the pixman renderer) offer shared
// memory only. The backend, talking to a compositor with version 3 of the copy
// protocol, refuses to start a cast unless the compositor also names a DMA-BUF
// format, though it would then share memory anyway when no GPU device is there to
// make DMA-BUFs (a known limit of that version). Here the copy's announcements are
// passed on unchanged, and where no DMA-BUF format came, the shared-memory format is
// named as one too just before the announcements end. Nothing else of the backend
// or the compositor changes: the pictures go through the backend's own shared-memory
// path into its own PipeWire node, as on a desktop whose compositor offered that.
#include <dlfcn.h>
#include <errno.h>
#include <wayland-client-core.h>

#include <cstdint>
#include <cstring>

namespace {

// The events of zwlr_screencopy_frame_v1, in the protocol's order.
struct FrameListener {
    void (*buffer)(void *, wl_proxy *, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*flags)(void *, wl_proxy *, uint32_t);
    void (*ready)(void *, wl_proxy *, uint32_t, uint32_t, uint32_t);
    void (*failed)(void *, wl_proxy *);
    void (*damage)(void *, wl_proxy *, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*linuxDmabuf)(void *, wl_proxy *, uint32_t, uint32_t, uint32_t);
    void (*bufferDone)(void *, wl_proxy *);
};

constexpr uint32_t kXrgb8888Fourcc = 0x34325258; // 'XR24'

// The backend copies one frame at a time, from its one thread.
const FrameListener *original = nullptr;
FrameListener wrapped{};
uint32_t width = 0, height = 0;
bool dmabufNamed = false;

void onBuffer(void *data, wl_proxy *frame, uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
    width = w;
    height = h;
    dmabufNamed = false;
    original->buffer(data, frame, format, w, h, stride);
}

void onLinuxDmabuf(void *data, wl_proxy *frame, uint32_t format, uint32_t w, uint32_t h) {
    dmabufNamed = true;
    original->linuxDmabuf(data, frame, format, w, h);
}

void onBufferDone(void *data, wl_proxy *frame) {
    if (!dmabufNamed)
        original->linuxDmabuf(data, frame, kXrgb8888Fourcc, width, height);
    original->bufferDone(data, frame);
}

// The backend's screenshots run grim, which inherits this library and must meet the
// compositor as it is: only the backend itself is changed.
bool inBackend() {
    static const bool backend = std::strcmp(program_invocation_short_name, "xdg-desktop-portal-wlr") == 0;
    return backend;
}

} // namespace

extern "C" int wl_proxy_add_listener(wl_proxy *proxy, void (**implementation)(void), void *data) {
    using AddListener = int (*)(wl_proxy *, void (**)(void), void *);
    static const auto real = reinterpret_cast<AddListener>(dlsym(RTLD_NEXT, "wl_proxy_add_listener"));
    if (inBackend() && std::strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") == 0) {
        original = reinterpret_cast<const FrameListener *>(implementation);
        wrapped = *original;
        wrapped.buffer = onBuffer;
        wrapped.linuxDmabuf = onLinuxDmabuf;
        wrapped.bufferDone = onBufferDone;
        return real(proxy, reinterpret_cast<void (**)(void)>(&wrapped), data);
    }
    return real(proxy, implementation, data);
}
