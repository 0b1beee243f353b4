/*
 * Turns keys of a strings table and names of legal documents into targets to open, or into nothing
 * when one is missing or unfit. Both address getters look up the cached table and pass the text
 * through one check, so an absent key also ends as nothing. Documents are looked for on disk at
 * each call, so a change of the saved language takes effect at once.
 */
#include "ui/settings/StoreLinks.h"

#include "platform/Locations.h"
#include "text/AppLanguage.h"
#include "text/L10n.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace StoreLinks {

namespace {

QString resource(const QString& name) {
    return platform::Locations::resourceRoot() + QLatin1Char('/') + name;
}

// Read once per resource root (one for the program's life; tests point at others).
const QHash<QString, QString>& addresses() {
    static QString readFrom;
    static QHash<QString, QString> table;
    const QString root = platform::Locations::resourceRoot();
    if (readFrom.isNull() || readFrom != root) {
        QFile file(resource(QStringLiteral("Links.strings")));
        table = file.open(QIODevice::ReadOnly) ? L10n::parseStringsTable(file.readAll())
                                               : QHash<QString, QString>{};
        // Noted even when the open failed, so a missing file is not tried again at each call.
        readFrom = root;
    }
    return table;
}

} // namespace

std::optional<QUrl> webAddress(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A mail link has no host, and a bare domain parses as a path without a scheme, so both are
    // refused.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    return url;
}

std::optional<QUrl> support() {
    return webAddress(addresses().value(QStringLiteral("support")));
}

std::optional<QUrl> librarySource() {
    return webAddress(addresses().value(QStringLiteral("librarySource")));
}

std::optional<QString> documentPath(const QString& name) {
    const AppLanguage language = AppLanguages::saved();
    const QString code = language == AppLanguage::system ? L10n::systemLocalization()
                                                         : AppLanguages::rawValue(language);
    // Only the prefix counts: "zh-Hant" also gives "zh-Hans", while "fr" gives "en".
    const QString documentLanguage =
        code.startsWith(QLatin1String("zh")) ? QStringLiteral("zh-Hans") : QStringLiteral("en");
    for (const QString& candidate : {documentLanguage, QStringLiteral("en")}) {
        const QString path = resource(name + QLatin1Char('-') + candidate + QStringLiteral(".rtf"));
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

} // namespace StoreLinks
