#pragma once

#include <QString>
#include <QUrl>

namespace platform {

// What the model asks of the desktop session: open something with its default application,
// show an item in the file manager, and where removable volumes are mounted.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Hands the file or folder to the desktop's opener; does not wait for it. A disk image
    // handed over this way is mounted by the desktop (when it can).
    virtual void open(const QString& path) = 0;
    // Hands a web address to the desktop's browser; does not wait for it.
    virtual void openLink(const QUrl& url) = 0;
    // Shows the item selected in the file manager, or opens its folder when no file manager
    // offers that.
    virtual void reveal(const QString& path) = 0;
    // The folder under which mounted volumes appear.
    virtual QString mountRoot() const = 0;
};

// The freedesktop implementation: `gio open` for opening files and links,
// org.freedesktop.FileManager1 over the session bus for revealing.
class SystemDesktop final : public Desktop {
public:
    void open(const QString& path) override;
    void openLink(const QUrl& url) override;
    void reveal(const QString& path) override;
    QString mountRoot() const override;
};

} // namespace platform
