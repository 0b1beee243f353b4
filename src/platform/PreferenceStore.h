#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

// A typed key-value store kept as one JSON file, shared between processes.
//
// Every value keeps its type: bool, integer (qint64), double, string, data (QByteArray),
// array (QVariantList of typed values) and dictionary (QVariantMap of typed values). A typed
// getter returns nothing when the stored value is of another type, so a stray write of the
// wrong kind never turns into a plausible-looking setting.
//
// Writes happen under an advisory lock on a sibling lock file: the file is re-read, changed
// and replaced atomically, so two processes writing different keys at once both keep theirs.
// A file that does not parse, or anything at the path that is not a regular file (it is never
// opened: a pipe would stall the reader; a link is never followed), reads as empty and is moved
// aside before the next write replaces it, as "<name>.corrupt" or, when that is taken by an earlier
// copy,
// "<name>.corrupt-2" and so on; each move is told once (see setMovedAsideHandler()).
//
// Reads are served from a cache that is refreshed when the file on disk changes; the file is
// looked at (one stat) at most every few milliseconds, so hot readers stay cheap.
class PreferenceStore {
public:
    // An empty path: the values are kept in memory only, for this run.
    explicit PreferenceStore(QString filePath);
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    // The application's own preferences: $XDG_CONFIG_HOME/brimvale/preferences.json; kept in
    // memory for this run when that folder cannot be used (Locations::configFolder()).
    static PreferenceStore& standard();
    // The suite shared with the file-manager helper:
    // $XDG_CONFIG_HOME/brimvale/shared-preferences.json. Nothing when the folder cannot be
    // created, or when another user could have put what it holds (a folder others can write
    // in, a file that is not this user's). The folder is created for this user alone (0700).
    static PreferenceStore* sharedSuite();
    // The shared suite, or the standard preferences when that suite cannot be used.
    static PreferenceStore& appGroupSuiteOrStandard();
    // Called on the writing thread, once for each store moved aside, with its path and the
    // name its old content is kept under (it is also logged); moves made while no handler was
    // set are handed to the next one set, at once. Empty: the log alone.
    static void
    setMovedAsideHandler(std::function<void(const QString& path, const QString& aside)> handler);
    // Forget the process-wide instances and the moves not yet told (tests redirect
    // XDG_CONFIG_HOME between cases).
    static void resetSharedInstances();

    QString filePath() const { return m_path; }

    // The stored value as it is (invalid QVariant when absent).
    QVariant object(const QString& key) const;
    bool contains(const QString& key) const;
    // Whether any of `keys` is stored, with the file looked at now rather than within the last
    // few milliseconds; it is read again only when it changed. For a caller that must see
    // another process's write at once but mostly finds nothing: one stat.
    bool containsAnyNow(const QStringList& keys) const;

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    // An array whose every element is a string.
    std::optional<QStringList> stringArray(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QVariantList> array(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;

    // Store a value. Supported QVariant types: Bool, Int/LongLong/UInt/ULongLong, Double,
    // QString, QByteArray, QStringList, QVariantList, QVariantMap (nested values alike).
    // Returns false when the file could not be written.
    bool set(const QString& key, const QVariant& value);
    bool setBool(const QString& key, bool v) { return set(key, QVariant(v)); }
    bool setInteger(const QString& key, qint64 v) { return set(key, QVariant::fromValue(v)); }
    bool setDouble(const QString& key, double v) { return set(key, QVariant(v)); }
    bool setString(const QString& key, const QString& v) { return set(key, QVariant(v)); }
    bool setStringArray(const QString& key, const QStringList& v) { return set(key, QVariant(v)); }
    bool setData(const QString& key, const QByteArray& v) { return set(key, QVariant(v)); }
    bool remove(const QString& key);

    // Read-modify-write under the lock: `change` sees the current values, fresh from disk,
    // and edits them in place. Returns false when the file could not be written.
    bool update(const std::function<void(QVariantMap&)>& change);

    // Reads the given keys and removes them in one locked step, so a value written by another
    // process in the meantime is neither lost nor mixed with the one taken.
    QVariantMap take(const QStringList& keys);

    // Re-read the file now, whatever the cache says.
    void synchronize() const;

    // Encoding used in the file, exposed for the fuzzer and tests. decode() returns nothing
    // for text that is not a store document.
    static QByteArray encode(const QVariantMap& values);
    static std::optional<QVariantMap> decode(const QByteArray& bytes);

private:
    // `force`: read the file whatever its stamp; `lookNow`: look at its stamp even within the
    // few milliseconds a read is trusted.
    void refreshLocked(bool force, bool lookNow = false) const;
    bool writeLocked(const QVariantMap& values);
    void refreshStampAfterWrite();

    QString m_path;
    mutable std::mutex m_mutex;
    mutable QVariantMap m_values;
    mutable bool m_corrupt = false;
    struct FileStamp;
    mutable std::unique_ptr<FileStamp> m_stamp;
    mutable qint64 m_lastCheckNs = 0;
};

} // namespace platform
