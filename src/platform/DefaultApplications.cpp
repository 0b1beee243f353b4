#include "platform/DefaultApplications.h"

#include "platform/Locations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <optional>
#include <type_traits>

#include <dlfcn.h>

// GIO names a structure field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace platform {

namespace {

// The content types the program offers to open, for an entry written without the resource
// root's own.
const char* const kHandledTypes =
    "x-scheme-handler/lumera;application/zip;application/x-zip-compressed;application/vnd.rar;"
    "application/x-rar;application/x-7z-compressed;application/gzip;application/x-gzip;"
    "application/x-compressed-tar;application/x-bzip;application/x-bzip2;"
    "application/x-bzip-compressed-tar;application/x-bzip2-compressed-tar;application/x-xz;"
    "application/x-xz-compressed-tar;application/x-tar;application/x-gtar;"
    "application/vnd.ms-cab-compressed;application/x-cd-image;application/x-iso9660-image;"
    "application/x-xar;application/java-archive;application/x-java-archive;application/x-cbz;"
    "application/vnd.comicbook+zip;application/x-cbr;application/vnd.comicbook-rar;"
    "application/vnd.debian.binary-package;application/x-deb;application/x-rpm;";

QString userApplicationsFolder() {
    return Locations::dataHome() + QStringLiteral("/applications");
}

// The folder exists before GIO first looks, so its watch on it sees an entry written later; a
// home folder that does not exist is not made for it.
void makeUserApplicationsFolder() {
    const QString folder = userApplicationsFolder();
    if (!Locations::isInMissingHome(folder))
        QDir().mkpath(folder);
}

// An Exec program argument as desktop entries quote it: inside double quotes, the reserved
// characters take a backslash, and the key file's own escaping doubles every backslash.
QString quotedExecArgument(const QString& argument) {
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// GIO is needed only once the associations are looked at, a second after the start at the
// earliest: it is loaded then, and its libraries stay off the program's start. Loaded once,
// never unloaded (it keeps threads of its own).
struct Gio {
    GDesktopAppInfo* (*desktopAppInfoNew)(const char*);
    void (*objectUnref)(gpointer);
    gchar* (*contentTypeGuess)(const gchar*, const guchar*, gsize, gboolean*);
    gboolean (*contentTypeIsUnknown)(const gchar*);
    gchar* (*contentTypeGetMimeType)(const gchar*);
    void (*free)(gpointer);
    gboolean (*appInfoSetAsDefaultForType)(GAppInfo*, const char*, GError**);
    GAppInfo* (*appInfoGetDefaultForType)(const char*, gboolean);
    const char* (*appInfoGetId)(GAppInfo*);
    void (*errorFree)(GError*);
    GQuark (*ioErrorQuark)();
    GQuark (*fileErrorQuark)();
};

// None when the library cannot be loaded: then no application is found and no type is known.
const Gio* gio() {
    static const std::optional<Gio> loaded = []() -> std::optional<Gio> {
        void* handle = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return std::nullopt;
        Gio g{};
        bool complete = true;
        auto bind = [&](auto& function, const char* name) {
            void* symbol = ::dlsym(handle, name);
            complete = complete && symbol;
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
        };
        bind(g.desktopAppInfoNew, "g_desktop_app_info_new");
        bind(g.objectUnref, "g_object_unref");
        bind(g.contentTypeGuess, "g_content_type_guess");
        bind(g.contentTypeIsUnknown, "g_content_type_is_unknown");
        bind(g.contentTypeGetMimeType, "g_content_type_get_mime_type");
        bind(g.free, "g_free");
        bind(g.appInfoSetAsDefaultForType, "g_app_info_set_as_default_for_type");
        bind(g.appInfoGetDefaultForType, "g_app_info_get_default_for_type");
        bind(g.appInfoGetId, "g_app_info_get_id");
        bind(g.errorFree, "g_error_free");
        bind(g.ioErrorQuark, "g_io_error_quark");
        bind(g.fileErrorQuark, "g_file_error_quark");
        if (!complete)
            return std::nullopt;
        return g;
    }();
    return loaded ? &*loaded : nullptr;
}

struct GObjectDeleter {
    void operator()(gpointer object) const {
        if (object)
            gio()->objectUnref(object);
    }
};
using DesktopAppInfo = std::unique_ptr<GDesktopAppInfo, GObjectDeleter>;

DesktopAppInfo lookUp(const QString& desktopId) {
    if (!gio())
        return nullptr;
    return DesktopAppInfo(gio()->desktopAppInfoNew(desktopId.toUtf8().constData()));
}

int statusOf(const GError* error) {
    if (!error)
        return DefaultApplications::kNoError;
    if ((error->domain == gio()->ioErrorQuark() && error->code == G_IO_ERROR_PERMISSION_DENIED) ||
        (error->domain == gio()->fileErrorQuark() &&
         (error->code == G_FILE_ERROR_ACCES || error->code == G_FILE_ERROR_PERM ||
          error->code == G_FILE_ERROR_ROFS)))
        return DefaultApplications::kNotPermitted;
    // Never 0, which would read as success.
    return error->code != 0 ? error->code : -1;
}

} // namespace

QString GioDefaultApplications::userDesktopEntryPath() {
    return userApplicationsFolder() + QLatin1Char('/') + kDesktopId;
}

QByteArray GioDefaultApplications::generatedDesktopEntry(const QString& executable) {
    QByteArray entry = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Brimvale\n"
                       "GenericName=Archive Utility\n"
                       "Terminal=false\n"
                       "Categories=Utility;Archiving;Compression;\n";
    entry += "Exec=" + quotedExecArgument(executable).toUtf8() + " %U\n";
    entry += QByteArray("MimeType=") + kHandledTypes + '\n';
    return entry;
}

std::optional<QString> GioDefaultApplications::applicationId() {
    makeUserApplicationsFolder();
    if (lookUp(kDesktopId))
        return kDesktopId;
    return std::nullopt;
}

void GioDefaultApplications::registerApplication() {
    makeUserApplicationsFolder();
    // An entry GIO accepts (its program exists) is used as it is, wherever it is installed.
    if (!gio() || lookUp(kDesktopId))
        return;
    const QString executable = QCoreApplication::applicationFilePath();
    QByteArray entry;
    QFile resource(Locations::resourceRoot() + QLatin1Char('/') + kDesktopId);
    if (resource.open(QIODevice::ReadOnly)) {
        // The shipped entry, started through this program's own path: the program need not be
        // on the PATH for the desktop to accept the entry.
        const QList<QByteArray> lines = resource.readAll().split('\n');
        for (const QByteArray& line : lines) {
            if (line.startsWith("TryExec="))
                continue;
            if (line.startsWith("Exec="))
                entry += "Exec=" + quotedExecArgument(executable).toUtf8() + " %U";
            else
                entry += line;
            entry += '\n';
        }
        while (entry.endsWith("\n\n"))
            entry.chop(1);
    } else {
        entry = generatedDesktopEntry(executable);
    }
    QSaveFile file(userDesktopEntryPath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(entry);
    if (!file.commit())
        return;
    // GIO learns of the new entry from a file watch on its own thread: a moment, once.
    for (int i = 0; i < 200 && !lookUp(kDesktopId); ++i)
        QThread::msleep(10);
}

std::optional<QString> GioDefaultApplications::contentType(const QString& extension) {
    if (extension.isEmpty() || extension.contains(QLatin1Char('/')))
        return std::nullopt;
    const Gio* g = gio();
    if (!g)
        return std::nullopt;
    const QByteArray name = "file." + extension.toUtf8();
    gboolean uncertain = FALSE;
    gchar* guessed = g->contentTypeGuess(name.constData(), nullptr, 0, &uncertain);
    std::optional<QString> type;
    // A name several patterns match ("*.iso") is uncertain but still typed; only the unknown
    // type means the database has no entry.
    if (guessed && !g->contentTypeIsUnknown(guessed)) {
        gchar* mime = g->contentTypeGetMimeType(guessed);
        type = QString::fromUtf8(mime ? mime : guessed);
        g->free(mime);
    }
    g->free(guessed);
    return type;
}

int GioDefaultApplications::setDefaultHandler(const QString& contentType) {
    const std::optional<QString> id = applicationId();
    if (!id)
        return kApplicationNotFound;
    const DesktopAppInfo info = lookUp(*id);
    if (!info)
        return kApplicationNotFound;
    GError* error = nullptr;
    // A desktop entry is an application: the pointer is the same, as GIO's own cast gives it.
    gio()->appInfoSetAsDefaultForType(reinterpret_cast<GAppInfo*>(info.get()),
                                      contentType.toUtf8().constData(), &error);
    const int status = statusOf(error);
    if (error)
        gio()->errorFree(error);
    return status;
}

std::optional<QString> GioDefaultApplications::defaultHandler(const QString& contentType) {
    makeUserApplicationsFolder();
    const Gio* g = gio();
    if (!g)
        return std::nullopt;
    GAppInfo* app = g->appInfoGetDefaultForType(contentType.toUtf8().constData(), FALSE);
    if (!app)
        return std::nullopt;
    std::optional<QString> id;
    if (const char* raw = g->appInfoGetId(app))
        id = QString::fromUtf8(raw);
    g->objectUnref(app);
    return id;
}

} // namespace platform
