#include "launch/InstancePlace.h"

#include "BuildInfo.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace qn::launch {

namespace {
std::string environment(const char *name) {
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string joined(const std::string &folder, const std::string &name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

std::string temporaryFolder() {
    std::string folder = environment("TMPDIR");
    if (folder.empty())
        folder = "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The display is part of the name: two sessions of one user each get their own
// program, as each has its own tray and hot key. A Wayland session is named by its
// compositor's socket, and by its X display where it has one.
std::string safePart(std::string display) {
    for (char &c : display)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            c = '_';
    return display;
}

std::vector<std::string> displayParts() {
    std::vector<std::string> parts;
    const std::string wayland = environment("WAYLAND_DISPLAY");
    if (!wayland.empty())
        parts.push_back(safePart("wayland-" + wayland.substr(wayland.rfind('/') + 1)));
    std::string display = environment("DISPLAY");
    // The screen (":0.1") is part of the same server, and of the same session.
    const size_t colon = display.rfind(':');
    const size_t dot = display.rfind('.');
    if (colon != std::string::npos && dot != std::string::npos && dot > colon)
        display.erase(dot);
    if (!display.empty() || parts.empty())
        parts.push_back(safePart(display));
    return parts;
}
} // namespace

std::string defaultInstanceFolder() {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.empty() && ::stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return runtime;
    // Without a runtime folder: one of our own in the temporary folder, used only when
    // it is a real folder of ours (not a link someone planted) and closed to others.
    const std::string folder = joined(temporaryFolder(), "quillnest-" + std::to_string(::geteuid()));
    ::mkdir(folder.c_str(), 0700);
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        ((st.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0))
        return folder;
    return temporaryFolder();
}

std::vector<std::string> instanceBases(const std::string &folder) {
    std::vector<std::string> bases;
    for (const std::string &part : displayParts())
        bases.push_back(joined(folder, std::string(build::kBundleIdentifier) + '-' + part));
    return bases;
}

std::vector<std::string> socketPathsIn(const std::string &folder) {
    std::vector<std::string> paths = instanceBases(folder);
    for (std::string &path : paths)
        path += ".socket";
    return paths;
}

bool isUtf8(const std::string &bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        size_t length = 0;
        unsigned int point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            point = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            point = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > bytes.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3f);
        }
        // Overlong forms, UTF-16's surrogates and points past Unicode's last.
        if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10ffff)) ||
            (point >= 0xd800 && point <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

} // namespace qn::launch
