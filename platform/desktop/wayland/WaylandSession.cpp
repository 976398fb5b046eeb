#include "platform/desktop/wayland/WaylandSession.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

namespace qn {

namespace {
// A compositor that took the connection answers a listing of its globals in a
// millisecond; one that has not in this long is wedged, and Qt's own connection will
// wait on it all the same.
constexpr int kListingMs = 3000;

struct Listing {
    bool decorations = false;
    bool done = false;
};

void global(void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
    // The protocol by which a window asks the compositor to draw its title bar.
    if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
        static_cast<Listing *>(data)->decorations = true;
}
void globalRemoved(void *, wl_registry *, uint32_t) {}
const wl_registry_listener kRegistryListener{global, globalRemoved};

void listed(void *data, wl_callback *, uint32_t) { static_cast<Listing *>(data)->done = true; }
const wl_callback_listener kSyncListener{listed};

// Reads the compositor's globals over `display`, at most kListingMs. False when it did
// not list them in time or the connection failed.
bool list(wl_display *display, Listing &listing) {
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &listing);
    // The compositor answers in order: the sync's answer comes after every global.
    wl_callback *sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &kSyncListener, &listing);
    const QDeadlineTimer deadline(kListingMs);
    bool failed = false;
    while (!listing.done && !failed) {
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            failed = true;
            break;
        }
        pollfd ready{wl_display_get_fd(display), POLLIN, 0};
        const int left = int(deadline.remainingTime());
        const int polled = left > 0 ? ::poll(&ready, 1, left) : 0;
        if (polled <= 0) {
            wl_display_cancel_read(display);
            if (polled < 0 && errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            failed = true;
    }
    wl_callback_destroy(sync);
    wl_registry_destroy(registry);
    return listing.done;
}
} // namespace

WaylandSession::Answer WaylandSession::ask() {
    Answer answer;
    const QString name = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (name.isEmpty()) {
        answer.unavailableReason = QStringLiteral("WAYLAND_DISPLAY is not set");
        return answer;
    }
    // A name that is a path stands for itself; otherwise it lies in the runtime folder.
    const QString path =
        QDir::isAbsolutePath(name) ? name : QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(name);
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    if (encoded.size() >= qsizetype(sizeof(address.sun_path))) {
        answer.unavailableReason = QStringLiteral("the Wayland socket's path %1 is too long").arg(path);
        return answer;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        answer.unavailableReason =
            QStringLiteral("no socket for Wayland: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return answer;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        const int error = errno;
        ::close(fd);
        answer.unavailableReason = QStringLiteral("no Wayland compositor answers at %1 (%2)")
                                       .arg(path, QString::fromLocal8Bit(std::strerror(error)));
        return answer;
    }
    // The connection is the display's from here, closed with it (or by the call, should
    // it fail).
    if (wl_display *display = wl_display_connect_to_fd(fd)) {
        Listing listing;
        if (list(display, listing))
            answer.drawsTitleBars = listing.decorations;
        wl_display_disconnect(display);
    }
    return answer;
}

} // namespace qn
