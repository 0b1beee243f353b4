/*
 * Finds where to look for updates and decodes the version file that comes back. The settings
 * functions read up to three property lists in a fixed order and take the first non-blank text for
 * a key; the files are read afresh on every lookup. The checker functions sort network errors,
 * decide which addresses may be fetched and turn downloaded bytes into an UpdateInfo. Both halves
 * parse through PropertyListReader, so its bounds on depth, size and integers hold for local files
 * too.
 */
#include "model/UpdateChecker.h"

#include "BuildInfo.h"
#include "model/PropertyListReader.h"
#include "model/WebPage.h"
#include "platform/Locations.h"
#include "platform/RegularFile.h"
#include "text/AppLanguage.h"

#include <QDir>
#include <QHostAddress>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace UpdateCheckConfig {

namespace {

const QString kIniURL = QStringLiteral("IniURL");
const QString kUpdateURL = QStringLiteral("UpdateURL");
const QString kVersionCheck = QStringLiteral("VersionCheck");

// Where "update now" leads when no settings source names a download page.
const QUrl& fallbackDownloadPage() {
    static const QUrl page(QStringLiteral("https://brimvale.example/download"));
    return page;
}

// The build's own information, in text form.
std::optional<QString> bundleValue(const QString& key) {
    if (key == QLatin1String("CFBundleShortVersionString"))
        return QString::fromUtf8(BuildInfo::version);
    if (key == QLatin1String("CFBundleVersion"))
        return QString::fromUtf8(BuildInfo::buildNumber);
    return std::nullopt;
}

// Compares the exact type rather than asking for a conversion: a settings value stored as an
// integer or a real does not count, and neither does a missing key, which arrives as an invalid
// QVariant.
bool isText(const QVariant& value) {
    return value.typeId() == QMetaType::QString;
}

// A usable text under `key`: present, a text, and not blank.
std::optional<QString> nonBlankText(const QVariantMap& dictionary, const QString& key) {
    const QVariant value = dictionary.value(key);
    if (!isText(value) || value.toString().trimmed().isEmpty())
        return std::nullopt;
    // Returned with its outer spaces intact; urlFrom() and localBuild() trim it themselves.
    return value.toString();
}

struct SourceFile {
    QString path;
    platform::RegularFile::Links links;
};

// The settings files, in lookup order, whether they exist or not.
QList<SourceFile> sourceFiles() {
    using Links = platform::RegularFile::Links;
    const QDir resources(platform::Locations::resourceRoot());
    // The order decides who wins: the user's file can supply a key that both resource files lack
    // or leave blank, but cannot override one they hold.
    QList<SourceFile> files = {
        {resources.filePath(QStringLiteral("StringMessage.plist")), Links::followed},
        {resources.filePath(QStringLiteral("PrivateData.plist")), Links::followed}};
    // The user's own only from a settings folder of the user's own, and never through a link.
    if (const QString folder = platform::Locations::configFolder(); !folder.isEmpty())
        files.append(
            {QDir(folder).filePath(QStringLiteral("StringMessage.plist")), Links::refused});
    return files;
}

// The text for `key` from the first source that has one; the later sources are not read.
std::optional<QString> firstText(const QString& key) {
    for (const SourceFile& file : sourceFiles()) {
        // A file that is absent, unreadable or not a dictionary is passed over just like one
        // without the key.
        const std::optional<QVariantMap> source = dictionary(file.path, file.links);
        if (!source)
            continue;
        if (std::optional<QString> text = string(key, *source))
            return text;
    }
    return std::nullopt;
}

std::optional<QUrl> urlFrom(const QString& text) {
    // Strict mode refuses a malformed address where the default mode would try to repair it. A
    // relative address still passes, so callers have to check scheme and host.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (url.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}

} // namespace

QList<QVariantMap> configSources() {
    QList<QVariantMap> sources;
    for (const SourceFile& file : sourceFiles()) {
        // Unreadable files leave no gap, so an index in the result does not tell which file it
        // came from.
        if (std::optional<QVariantMap> source = dictionary(file.path, file.links))
            sources.append(std::move(*source));
    }
    return sources;
}

std::optional<QVariantMap> dictionary(const QString& filePath, platform::RegularFile::Links links) {
    // Refuses what is not a regular file, so a FIFO left at the path cannot stall the window.
    const platform::RegularFile file(filePath, links);
    // The size bound keeps the later conversion to qsizetype from overflowing.
    if (!file.isOpen() || file.size() > quint64(std::numeric_limits<qsizetype>::max()))
        return std::nullopt;
    const std::optional<std::vector<unsigned char>> bytes = file.read(0, size_t(file.size()));
    if (!bytes)
        return std::nullopt;
    const std::optional<QVariant> root = PropertyListReader::read(
        QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())));
    // An array or a lone text is a valid property list but holds no keys. An empty file already
    // ended as nothing in read().
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return root->toMap();
}

// Looks in the saved language's sub-dictionary, then in `en`, then at the top level of `source`.
// With the system language saved, the search starts at `en`. A blank entry counts as missing and
// lets the next place answer.
std::optional<QString> string(const QString& key, const QVariantMap& source) {
    const AppLanguage language = AppLanguages::saved();
    QStringList languages;
    if (language != AppLanguage::system)
        languages << AppLanguages::rawValue(language);
    if (!languages.contains(QLatin1String("en")))
        languages << QStringLiteral("en");
    for (const QString& name : languages) {
        const QVariant sub = source.value(name);
        if (sub.typeId() != QMetaType::QVariantMap)
            continue;
        if (std::optional<QString> text = nonBlankText(sub.toMap(), key))
            return text;
    }
    return nonBlankText(source, key);
}

std::optional<QUrl> iniURL() {
    const std::optional<QString> text = firstText(kIniURL);
    return text ? urlFrom(*text) : std::nullopt;
}

std::optional<QUrl> downloadPageURL() {
    const std::optional<QString> text = firstText(kUpdateURL);
    const std::optional<QUrl> url = text ? urlFrom(*text) : std::nullopt;
    // The result always holds an address. If the first text found is malformed or no web page, the
    // fallback is used at once; later sources are not tried.
    return url && isWebPage(*url) ? *url : fallbackDownloadPage();
}

// A VersionCheck text in the settings replaces the build's own number. If it is no integer, such
// as `12a`, the own number is used, and 1 if that fails too. Zero and negative numbers are
// accepted here, unlike in parse().
qint64 localBuild() {
    if (const std::optional<QString> text = firstText(kVersionCheck)) {
        if (const std::optional<qint64> build =
                PropertyListReader::decimalInteger(QStringView(*text).trimmed()))
            return *build;
    }
    const QString own = bundleValue(QStringLiteral("CFBundleVersion")).value_or(QString());
    return PropertyListReader::decimalInteger(QStringView(own).trimmed()).value_or(1);
}

QString bundleString(const QString& key) {
    return bundleValue(key).value_or(QString()).trimmed();
}

} // namespace UpdateCheckConfig

UpdateCheckFailure UpdateChecker::failure(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::HostNotFoundError:            // no such host, or no name service
    case QNetworkReply::TemporaryNetworkFailureError: // the network went away
    case QNetworkReply::NetworkSessionFailedError:    // no network to start with
        return UpdateCheckFailure::noNetwork;
    // Refused connections, timeouts and HTTP error statuses all end here. So does NoError, so ask
    // only about a reply that failed.
    default:
        return UpdateCheckFailure::serverUnreachable;
    }
}

bool UpdateChecker::isFetchable(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // QUrl stores the scheme in lower case, so an exact comparison also matches `HTTPS`.
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    // Plain http only on this machine: a local server, or the tests'.
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

std::optional<qint64> UpdateChecker::intValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::ULongLong:
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.toLongLong();
    case QMetaType::Double: {
        // Toward zero; what has no integer value, or one past 64 bits, has none here.
        const double whole = std::trunc(value.toDouble());
        // The largest qint64 has no exact double and would round up to 2^63, hence `>=` at the
        // top; -2^63 is exact and fits. So 2.9 gives 2 and -2.9 gives -2.
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (!std::isfinite(whole) || whole < -limit || whole >= limit)
            return std::nullopt;
        return qint64(whole);
    }
    // The old text form delivers every scalar as text, so its build numbers arrive through this
    // case.
    case QMetaType::QString:
        return PropertyListReader::decimalInteger(QStringView(value.toString()).trimmed());
    default:
        return std::nullopt;
    }
}

std::optional<UpdateInfo> UpdateChecker::parse(const QByteArray& data) {
    const std::optional<QVariant> root = PropertyListReader::read(data);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap file = root->toMap();
    // A missing key yields an invalid QVariant, for which intValue() returns nothing, so the whole
    // file is refused.
    const std::optional<qint64> build = intValue(file.value(QStringLiteral("VersionCheck")));
    if (!build || *build < 1)
        return std::nullopt;
    const QVariant versionValue = file.value(QStringLiteral("Version"));
    QString version =
        versionValue.typeId() == QMetaType::QString ? versionValue.toString().trimmed() : QString();

    // Release notes sit under numbered keys, in the order of their numbers.
    std::vector<std::pair<qint64, QString>> numbered;
    // The map runs in text order, with `10` before `2`, so the numbers are collected first and
    // sorted afterwards. Keys such as `Version` are no integers and drop out.
    for (auto it = file.cbegin(); it != file.cend(); ++it) {
        const std::optional<qint64> number = PropertyListReader::decimalInteger(it.key());
        if (!number || it.value().typeId() != QMetaType::QString)
            continue;
        const QString line = it.value().toString().trimmed();
        if (!line.isEmpty())
            numbered.emplace_back(*number, line);
    }
    // Keys like `01` and `1` share a number; the stable sort keeps them in map order.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList notes;
    notes.reserve(qsizetype(numbered.size()));
    for (auto& [number, line] : numbered)
        notes.append(std::move(line));

    if (version.isEmpty())
        version = QString::number(*build);
    return UpdateInfo{*build, version, notes};
}
