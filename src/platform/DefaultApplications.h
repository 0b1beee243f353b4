#pragma once

#include <QString>

#include <optional>

namespace platform {

// The desktop's default-application table: which program opens a content type, and making this
// program the one. Status codes keep the meanings the association page words: 0 done, -54 not
// permitted, -10814 application not found, anything else a system error.
class DefaultApplications {
public:
    static constexpr int kNoError = 0;
    static constexpr int kNotPermitted = -54;
    static constexpr int kApplicationNotFound = -10814;

    virtual ~DefaultApplications() = default;

    // The desktop id this program is known by; nothing when its desktop entry can be neither
    // found nor installed.
    virtual std::optional<QString> applicationId() = 0;
    // Makes sure the desktop knows this program: installs its desktop entry into the user's
    // applications folder when no applications folder holds one.
    virtual void registerApplication() = 0;
    // The content type the desktop's MIME database gives files with this extension ("zip",
    // "tar.gz"); nothing when it knows none.
    virtual std::optional<QString> contentType(const QString& extension) = 0;
    // Makes this program the default for the content type; a status code.
    virtual int setDefaultHandler(const QString& contentType) = 0;
    // The desktop id of the program that opens the content type by default, or nothing.
    virtual std::optional<QString> defaultHandler(const QString& contentType) = 0;
};

// GIO's default applications: the user's mimeapps.list under $XDG_CONFIG_HOME, the desktop
// entries under $XDG_DATA_HOME and $XDG_DATA_DIRS, the shared MIME database.
class GioDefaultApplications final : public DefaultApplications {
public:
    static inline const QString kDesktopId = QStringLiteral("com.tarnwick.lumera.desktop");

    std::optional<QString> applicationId() override;
    void registerApplication() override;
    std::optional<QString> contentType(const QString& extension) override;
    int setDefaultHandler(const QString& contentType) override;
    std::optional<QString> defaultHandler(const QString& contentType) override;

    // The desktop entry written when the resource root holds none.
    static QByteArray generatedDesktopEntry(const QString& executable);
    // Where registerApplication() puts the entry.
    static QString userDesktopEntryPath();
};

} // namespace platform
