// Archive passwords: the prompt, the in-process cache and the saved list in the secret store.
#include "model/ArchiveWorkspaceModel.h"

#include "platform/Clock.h"
#include "platform/CredentialStore.h"
#include "platform/PreferenceStore.h"
#include "platform/Prompts.h"
#include "text/L10n.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using Entry = ArchiveWorkspaceModel::SavedPasswordEntry;

namespace {

// Far beyond any real date, well inside what QDateTime holds.
constexpr double kMaxStoredSeconds = 1e12;

// Saved dates count seconds from this moment, as the stored lists always have.
const QDateTime& referenceDate() {
    // Built on first use and shared afterwards. The moment is fixed in UTC, so a stored number
    // means the same date in any time zone: 86400.0 reads as 2 January 2001, 00:00 UTC.
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// These words are both stored in the JSON and used in Entry::id(). Changing "extraction" would
// make lists already saved decode as compression, because decodeList takes any word it does not
// know as that.
QString purposeRawValue(Entry::Purpose purpose) {
    return purpose == Entry::Purpose::extraction ? QStringLiteral("extraction")
                                                 : QStringLiteral("compression");
}

} // namespace

// Gives one spelling to a path, so that the cache, the saved entries and the mounted image roots
// can be compared by plain string equality. "/home/u/./x/../a.zip" becomes "/home/u/a.zip", and a
// relative path is resolved against the current directory. The work is on the text alone: symbolic
// links are not followed, so a link and its target have different keys.
QString ArchiveWorkspaceModel::archiveKey(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Identity is purpose plus path, for example "extraction|/home/u/a.zip"; password and date play no
// part. One archive can therefore have an entry for each purpose, and a new password for the same
// pair replaces the old one. Neither purpose word contains '|', so two different pairs cannot give
// the same id.
QString Entry::id() const {
    return purposeRawValue(purpose) + QLatin1Char('|') + archivePath;
}

// Passwords stand in this JSON as plain text; the callers here hand the result only to the
// credential store. The key names must match those decodeList looks up.
QByteArray Entry::encodeList(const QList<Entry>& entries) {
    QJsonArray array;
    for (const Entry& entry : entries) {
        QJsonObject object;
        object.insert(QStringLiteral("purpose"), purposeRawValue(entry.purpose));
        object.insert(QStringLiteral("archivePath"), entry.archivePath);
        object.insert(QStringLiteral("password"), entry.password);
        // Milliseconds become fractional seconds, so 1500 ms after the reference date is stored as
        // 1.5. Dates before it come out negative, which decodeList accepts.
        object.insert(QStringLiteral("updatedAt"),
                      double(referenceDate().msecsTo(entry.updatedAt)) / 1000.0);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// All or nothing: one element that is not an object, or lacks a text path or password, rejects the
// whole list. Skipping it instead would let the next write drop that entry from the store for
// good. An empty array is a success with no entries, which is different from nullopt.
std::optional<QList<Entry>> Entry::decodeList(const QByteArray& json, const QDateTime& now) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<Entry> entries;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        const QJsonValue path = object.value(QStringLiteral("archivePath"));
        const QJsonValue password = object.value(QStringLiteral("password"));
        if (!path.isString() || !password.isString())
            return std::nullopt;
        Entry entry;
        // A missing or non-text purpose gives an empty string here and so ends up as compression.
        const QString purpose = object.value(QStringLiteral("purpose")).toString();
        // Two stored spellings mean extraction. encodeList writes only the first, so the other
        // disappears the next time the list is written.
        entry.purpose = purpose == QLatin1String("extraction") || purpose == QStringLiteral("解压")
                            ? Purpose::extraction
                            : Purpose::compression;
        entry.archivePath = path.toString();
        entry.password = password.toString();
        // A number no real date has (the list is outside input) reads as a missing date:
        // turning it into milliseconds would not fit in 64 bits.
        const QJsonValue updatedAt = object.value(QStringLiteral("updatedAt"));
        const double seconds = updatedAt.toDouble();
        entry.updatedAt = updatedAt.isDouble() && std::isfinite(seconds) &&
                                  std::fabs(seconds) <= kMaxStoredSeconds
                              ? referenceDate().addMSecs(qRound64(seconds * 1000.0))
                              : now;
        entries << entry;
    }
    return entries;
}

bool ArchiveWorkspaceModel::isPasswordError(const std::exception_ptr& error) {
    // Only the engine's own verdict counts: its texts also hold the user's paths, and a file
    // named "passwords.zip" that is merely corrupt must not bring up a password prompt.
    try {
        std::rethrow_exception(error);
    } catch (const ArchiveEngineError& e) {
        return e.kind() == ArchiveEngineError::Kind::passwordRequired;
    } catch (...) {
        return false;
    }
}

// The in-process cache is asked before the saved list. Saved compression entries are passed over,
// so a password kept while creating an archive is not offered for opening it. If the stored list
// holds the same path twice, the first entry wins.
std::optional<QString> ArchiveWorkspaceModel::firstPasswordFor(const QString& path) const {
    const QString key = archiveKey(path);
    if (const auto cached = m_passwordCache.constFind(key); cached != m_passwordCache.cend())
        return *cached;
    for (const Entry& entry : m_savedPasswordEntries) {
        if (entry.purpose == Entry::Purpose::extraction && entry.archivePath == key)
            return entry.password;
    }
    return std::nullopt;
}

// Returns the prompt's answer as it is and neither caches nor saves it; that is left to the
// caller.
std::optional<QString> ArchiveWorkspaceModel::requestPassword(const QString& path,
                                                              const QString& purpose, bool retry,
                                                              int remainingAttempts) {
    revealMainApp();
    platform::PasswordRequest request;
    request.style = retry ? platform::AlertStyle::warning : platform::AlertStyle::informational;
    // The count of remaining attempts appears only on a retry, and a negative count is shown as 0.
    request.message =
        retry ? L10n::count("alert.passwordRetry", qint64(std::max(0, remainingAttempts)))
              : L10n::s(QStringLiteral("alert.passwordRequired"));
    request.informative = L10n::format("alert.password.message", purpose) + QLatin1Char('\n') +
                          L10n::format("alert.password.archive", QFileInfo(path).fileName());
    request.placeholder = L10n::s(QStringLiteral("common.password"));
    request.confirmButton = L10n::s(QStringLiteral("common.ok"));
    request.cancelButton = L10n::s(QStringLiteral("common.cancel"));
    return m_prompts->password(request);
}

// Callers may pass no password, as the preview does after extracting: for extraction the cached
// one is then used. Nothing happens when the setting for this purpose is off or when the password
// found is empty.
void ArchiveWorkspaceModel::savePasswordIfNeeded(const std::optional<QString>& password,
                                                 const QString& path, Entry::Purpose purpose) {
    const bool enabled = purpose == Entry::Purpose::extraction
                             ? m_settings->saveExtractionPasswords()
                             : m_settings->saveCompressionPasswords();
    if (!enabled)
        return;
    const QString key = archiveKey(path);
    std::optional<QString> chosen = password;
    // The cache holds what opened an existing archive. A new archive written over an old one
    // at the same path has only the password the user gave for it.
    if (!chosen && purpose == Entry::Purpose::extraction && m_passwordCache.contains(key))
        chosen = m_passwordCache.value(key);
    if (!chosen || chosen->isEmpty())
        return;

    const Entry entry{purpose, key, *chosen, m_clock->now()};
    QList<Entry> entries = m_savedPasswordEntries;
    // An entry with the same id is overwritten where it stands, keeping its place in the list and
    // taking the new password and date; otherwise the entry goes to the end.
    auto same = std::find_if(entries.begin(), entries.end(),
                             [&](const Entry& e) { return e.id() == entry.id(); });
    if (same != entries.end())
        *same = entry;
    else
        entries << entry;
    // The field must be set first, because persistSavedPasswords encodes m_savedPasswordEntries
    // and not a list passed to it.
    setSavedPasswordEntries(entries);
    persistSavedPasswords();
}

// Best effort: the result of the write is not looked at. Removals go through storeSavedPasswords
// instead, which reports a failure.
void ArchiveWorkspaceModel::persistSavedPasswords() {
    if (m_savedPasswordsUnavailable) {
        // The stored list was never read: writing ours would replace it.
        setStatusText(
            L10n::format("status.savedPasswordsUnavailable", *m_savedPasswordsUnavailable));
        return;
    }
    // A refused write leaves the list in memory for the rest of the process.
    m_credentials->write(kSavedPasswordsItem, Entry::encodeList(m_savedPasswordEntries));
}

// The result is the reason for a failure, so nullopt means success. m_savedPasswordEntries is left
// alone; the caller updates it once the write is known to have worked.
std::optional<QString> ArchiveWorkspaceModel::storeSavedPasswords(const QList<Entry>& entries) {
    if (m_savedPasswordsUnavailable)
        return m_savedPasswordsUnavailable;
    const platform::CredentialWriteResult written =
        m_credentials->write(kSavedPasswordsItem, Entry::encodeList(entries));
    if (written.ok)
        return std::nullopt;
    // Without a substitute, the alert built from this text would give no reason.
    return written.errorText.isEmpty() ? L10n::s(QStringLiteral("error.unknown"))
                                       : written.errorText;
}

void ArchiveWorkspaceModel::removeSavedPasswords(const QList<Entry>& remaining,
                                                 const QString& failureTitle) {
    // A removal the store did not take must not look done: the password would come back at
    // the next start.
    if (const std::optional<QString> failure = storeSavedPasswords(remaining)) {
        platform::AlertRequest request;
        request.style = platform::AlertStyle::warning;
        request.message = failureTitle;
        request.informative = L10n::format("alert.savedPasswordsNotRemoved.message", *failure);
        request.buttons = {L10n::s(QStringLiteral("common.ok"))};
        m_prompts->alert(request);
        return;
    }
    setSavedPasswordEntries(remaining);
}

// Besides returning the list, this may set m_savedPasswordsUnavailable, which
// persistSavedPasswords and storeSavedPasswords test before writing. It reads through
// m_credentials and m_clock, so both must be set before the call.
QList<Entry> ArchiveWorkspaceModel::loadSavedPasswords() {
    const QDateTime now = m_clock->now();
    QList<Entry> list;
    const platform::CredentialReadResult stored = m_credentials->read(kSavedPasswordsItem);
    switch (stored.status) {
    case platform::CredentialReadResult::Status::found:
        if (auto decoded = Entry::decodeList(stored.secret, now))
            list = *decoded;
        else
            m_savedPasswordsUnavailable = L10n::s(QStringLiteral("error.savedPasswordsUnreadable"));
        break;
    // Having no stored item is the normal state before the first save. It does not count as
    // unavailable, so a later write may create the item.
    case platform::CredentialReadResult::Status::notFound:
        break;
    case platform::CredentialReadResult::Status::failed:
        m_savedPasswordsUnavailable =
            stored.errorText.isEmpty() ? L10n::s(QStringLiteral("error.savedPasswordsUnreadable"))
                                       : stored.errorText;
        break;
    }

    auto& preferences = platform::PreferenceStore::standard();
    // Entries from the older preference are merged in. The secret store wins where both hold the
    // same id: if it has "extraction|/a.zip" and the preference has that and "compression|/a.zip",
    // only the second is added. As the check runs against the growing list, repeats within the
    // preference drop out too.
    if (const auto legacy = preferences.data(kLegacySavedPasswordsKey)) {
        const QList<Entry> carried = Entry::decodeList(*legacy, now).value_or(QList<Entry>{});
        bool appended = false;
        for (const Entry& entry : carried) {
            const bool known = std::any_of(list.cbegin(), list.cend(),
                                           [&](const Entry& e) { return e.id() == entry.id(); });
            if (!known) {
                list << entry;
                appended = true;
            }
        }
        // Starts as true so that a preference whose entries are all known already is removed
        // without a write. After a failed write, or with the store unavailable, it stays for the
        // next load to try again, while this session still gets the merged list.
        bool written = true;
        if (appended) {
            written = !m_savedPasswordsUnavailable &&
                      m_credentials->write(kSavedPasswordsItem, Entry::encodeList(list)).ok;
        }
        // The plain copy goes only once the secret store holds the passwords.
        if (written)
            preferences.remove(kLegacySavedPasswordsKey);
    }
    return list;
}

void ArchiveWorkspaceModel::clearSavedPasswords() {
    if (m_savedPasswordEntries.isEmpty())
        return;
    platform::AlertRequest request;
    request.style = platform::AlertStyle::warning;
    request.message = L10n::s(QStringLiteral("alert.clearPasswords.title"));
    request.informative = L10n::s(QStringLiteral("alert.clearPasswords.message"));
    request.buttons = {L10n::s(QStringLiteral("common.clear")),
                       L10n::s(QStringLiteral("common.cancel"))};
    // Button 1 is Cancel, so the default choice keeps the passwords. Only an answer of 0, the
    // index of the Clear button, goes on to the removal.
    request.defaultButton = 1;
    if (m_prompts->alert(request) != 0)
        return;
    removeSavedPasswords({}, L10n::s(QStringLiteral("alert.passwordsNotCleared.title")));
}

// Matches by id, so the entry passed in may carry an outdated password or date. The work is done
// on a copy: the model's list stays whole if the store refuses, and the argument stays valid
// during the search even if it refers to an element of that list.
void ArchiveWorkspaceModel::deleteSavedPassword(const Entry& entry) {
    QList<Entry> entries = m_savedPasswordEntries;
    entries.removeIf([&](const Entry& e) { return e.id() == entry.id(); });
    removeSavedPasswords(entries, L10n::s(QStringLiteral("alert.passwordNotRemoved.title")));
}
