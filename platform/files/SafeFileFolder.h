#pragma once
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace qn::safeFile {

// A folder held by its descriptor: what is made, renamed or removed in it stays in
// this very folder, whatever is done to its path meanwhile (moved, replaced by a
// link, removed). Not copyable; shared through FolderPtr.
class Folder {
public:
    Folder() = default;
    explicit Folder(int fd) : m_fd(fd) {}
    explicit Folder(UniqueFd fd) : m_fd(std::move(fd)) {}
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    int fd() const { return m_fd.get(); }
    bool isOpen() const { return m_fd.isOpen(); }
    // The folder was removed: nothing can be made in it any more.
    bool removed() const;
    // Where the folder is now, as the kernel knows it (it may have moved since it was
    // opened); empty when it was removed or cannot be told.
    QString currentPath() const;
    // The names of its entries, sorted (no "." or "..").
    QStringList names() const;
    // The folder at `path` as it is, without following a link at its last step; not
    // open when there is none, and then `error` (when given) says why.
    static std::shared_ptr<const Folder> open(const QString &path, int *error = nullptr);
    // `name` as the *at() calls take it in a held folder: "./<name>". Anything but one
    // plain name (empty, with a '/' or a NUL, "." or "..") becomes a name no file can
    // have, so that no call through a held folder ever leads out of it.
    static QByteArray entry(const QString &name);

private:
    UniqueFd m_fd;
};
using FolderPtr = std::shared_ptr<const Folder>;

} // namespace qn::safeFile
