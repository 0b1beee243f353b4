#include "ui/controls/FileIcons.h"

#include "ui/controls/FileKindText.h"
#include "ui/style/QVStyle.h"
#include "ui/style/ResourceImages.h"

#include <QHash>
#include <QMimeDatabase>

namespace {

QIcon symbolIcon(const QString& name) {
    QIcon icon;
    for (const int size : {16, 18, 24, 32, 48}) {
        for (const qreal ratio : {1.0, 2.0})
            icon.addPixmap(ResourceImages::symbol(name, QSize(size, size), ratio,
                                                  QVStyle::secondaryLabelColor()));
    }
    return icon;
}

QIcon themed(const QStringList& names, const QString& fallbackSymbol) {
    FileIcons::decideTheme();
    for (const QString& name : names) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return symbolIcon(fallbackSymbol);
}

} // namespace

namespace FileIcons {

void decideTheme() {
    static const bool done = [] {
        // A machine without a desktop session names no theme, and the generic one has no
        // document or folder icons: the freedesktop default theme stands in.
        QString theme = QIcon::themeName();
        if (theme.isEmpty() || theme == QLatin1String("hicolor"))
            theme = QStringLiteral("Adwaita");
        // Set as the program's own choice, it stays: the desktop's icon settings that a file
        // dialog loads later would otherwise switch every icon shown after it.
        QIcon::setThemeName(theme);
        if (QIcon::fallbackThemeName().isEmpty() ||
            QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    Q_UNUSED(done);
}

QIcon folder() {
    static const QIcon icon =
        themed({QStringLiteral("folder"), QStringLiteral("inode-directory")}, "folder");
    return icon;
}

QIcon forFileName(const QString& name) {
    // One lookup per extension: the type database is asked only for an extension not seen yet.
    static QHash<QString, QIcon> byExtension;
    const QString key = FileKindText::extension(name).toLower();
    const auto found = byExtension.constFind(key);
    if (found != byExtension.cend())
        return *found;
    QStringList names;
    if (!key.isEmpty()) {
        static const QMimeDatabase database;
        const QMimeType type =
            database.mimeTypeForFile(QStringLiteral("x.") + key, QMimeDatabase::MatchExtension);
        if (!type.isDefault())
            names << type.iconName() << type.genericIconName();
    }
    names << QStringLiteral("application-x-generic") << QStringLiteral("text-x-generic");
    const QIcon icon = themed(names, QStringLiteral("doc"));
    byExtension.insert(key, icon);
    return icon;
}

} // namespace FileIcons
