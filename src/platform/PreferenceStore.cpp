#include "platform/PreferenceStore.h"

#include "platform/Locations.h"
#include "platform/PrivateFiles.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <atomic>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

// How long a cached read is trusted before the file is looked at again.
constexpr qint64 kRecheckIntervalNs = 5'000'000;
constexpr int kMaxDepth = 64;

qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::optional<QJsonValue> encodeValue(const QVariant& v, int depth) {
    if (depth > kMaxDepth)
        return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return QJsonObject{{QStringLiteral("b"), v.toBool()}};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QJsonObject{{QStringLiteral("i"), QJsonValue(v.toLongLong())}};
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QJsonObject{{QStringLiteral("i"), QJsonValue(qint64(v.toULongLong()))}};
    case QMetaType::Double:
    case QMetaType::Float:
        return QJsonObject{{QStringLiteral("d"), v.toDouble()}};
    case QMetaType::QString:
        return QJsonObject{{QStringLiteral("s"), v.toString()}};
    case QMetaType::QByteArray:
        return QJsonObject{
            {QStringLiteral("data"), QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::QStringList: {
        QJsonArray arr;
        for (const QString& s : v.toStringList())
            arr.append(QJsonObject{{QStringLiteral("s"), s}});
        return QJsonObject{{QStringLiteral("a"), arr}};
    }
    case QMetaType::QVariantList: {
        QJsonArray arr;
        for (const QVariant& item : v.toList()) {
            auto e = encodeValue(item, depth + 1);
            if (!e)
                return std::nullopt;
            arr.append(*e);
        }
        return QJsonObject{{QStringLiteral("a"), arr}};
    }
    case QMetaType::QVariantMap: {
        QJsonObject obj;
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            auto e = encodeValue(it.value(), depth + 1);
            if (!e)
                return std::nullopt;
            obj.insert(it.key(), *e);
        }
        return QJsonObject{{QStringLiteral("m"), obj}};
    }
    default:
        return std::nullopt;
    }
}

std::optional<QVariant> decodeValue(const QJsonValue& json, int depth) {
    if (depth > kMaxDepth || !json.isObject())
        return std::nullopt;
    const QJsonObject obj = json.toObject();
    if (obj.size() != 1)
        return std::nullopt;
    const QString tag = obj.begin().key();
    const QJsonValue v = obj.begin().value();
    if (tag == QLatin1String("b") && v.isBool())
        return QVariant(v.toBool());
    if (tag == QLatin1String("i") && v.isDouble()) {
        // Qt keeps integers read from JSON exactly; a fractional number is not an integer.
        const double d = v.toDouble();
        const qint64 i = v.toInteger();
        if (double(i) != d)
            return std::nullopt;
        return QVariant::fromValue<qint64>(i);
    }
    if (tag == QLatin1String("d") && v.isDouble())
        return QVariant(v.toDouble());
    if (tag == QLatin1String("s") && v.isString())
        return QVariant(v.toString());
    if (tag == QLatin1String("data") && v.isString()) {
        auto result = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
        if (!result)
            return std::nullopt;
        return QVariant(*result);
    }
    if (tag == QLatin1String("a") && v.isArray()) {
        QVariantList list;
        const QJsonArray arr = v.toArray();
        list.reserve(arr.size());
        for (const QJsonValue& item : arr) {
            auto d = decodeValue(item, depth + 1);
            if (!d)
                return std::nullopt;
            list.append(*d);
        }
        return QVariant(list);
    }
    if (tag == QLatin1String("m") && v.isObject()) {
        QVariantMap map;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            auto d = decodeValue(it.value(), depth + 1);
            if (!d)
                return std::nullopt;
            map.insert(it.key(), *d);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

// Renames `path` to the first free "<path>.corrupt", "<path>.corrupt-2", ... without replacing
// anything there; the new name, or nothing when it could not be moved.
std::optional<QString> moveAside(const QString& path) {
    const QByteArray from = QFile::encodeName(path);
    constexpr int attempts = 1000;
    for (int n = 1; n <= attempts; ++n) {
        const QString aside =
            path + QStringLiteral(".corrupt") + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        const int error =
            PrivateFiles::renameNoReplace(AT_FDCWD, from, AT_FDCWD, QFile::encodeName(aside));
        if (error == 0)
            return aside;
        if (error != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

std::mutex& tellingMutex() {
    static std::mutex m;
    return m;
}

std::function<void(const QString&, const QString&)>& movedAsideHandler() {
    static std::function<void(const QString&, const QString&)> handler;
    return handler;
}

// Moves told before any handler was installed, for the first one installed.
QList<QPair<QString, QString>>& untold() {
    static QList<QPair<QString, QString>> moves;
    return moves;
}

// Each store moved aside is told once: to the handler the program installed (or the first one
// it installs later), and to the log.
void tellMovedAside(const QString& path, const QString& aside) {
    qWarning("preferences: %s could not be read and was kept as %s", qPrintable(path),
             qPrintable(aside));
    std::function<void(const QString&, const QString&)> handler;
    {
        std::lock_guard lock(tellingMutex());
        handler = movedAsideHandler();
        if (!handler)
            untold().append({path, aside});
    }
    if (handler)
        handler(path, aside);
}

class LockFile {
public:
    explicit LockFile(const QString& path) {
        if (path.isEmpty())
            return;
        // Never waits on what it opens: a pipe or a terminal left at the path is no lock, and a
        // link there is never followed.
        m_fd = ::open(QFile::encodeName(path).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0600);
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~LockFile() {
        if (m_fd >= 0)
            ::close(m_fd); // closing releases the lock
    }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

private:
    int m_fd = -1;
};

std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}

QHash<QString, PreferenceStore*>& sharedStores() {
    static QHash<QString, PreferenceStore*> stores;
    return stores;
}

PreferenceStore* sharedStore(const QString& fileName) {
    // Commands and settings are taken from this file as they stand: what another user could
    // have put there is not read at all. The settings folder is used only while it is the
    // user's own, in a place nobody else can change (made when missing).
    const QString folder = Locations::configFolder();
    const QString path =
        (folder.isEmpty() ? Locations::configHome() + QStringLiteral("/brimvale") : folder) +
        QLatin1Char('/') + fileName;
    const bool usable = !folder.isEmpty() && PrivateFiles::isUsersOwn(folder, path);
    std::lock_guard lock(sharedMutex());
    if (!usable) {
        // Without a settings folder, Locations has said why.
        static QSet<QString> warned;
        if (!folder.isEmpty() && !warned.contains(path)) {
            warned.insert(path);
            qWarning("preferences: %s is not private to this user and is not used",
                     qPrintable(path));
        }
        return nullptr;
    }
    auto& stores = sharedStores();
    if (auto it = stores.find(path); it != stores.end())
        return it.value();
    // Instances stay alive for the process: callers hold plain references to them, and
    // resetSharedInstances() only forgets them so a redirected XDG_CONFIG_HOME takes effect.
    auto* store = new PreferenceStore(path);
    stores.insert(path, store);
    return store;
}

} // namespace

struct PreferenceStore::FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

PreferenceStore::PreferenceStore(QString filePath)
    : m_path(std::move(filePath)), m_stamp(std::make_unique<FileStamp>()) {
    std::lock_guard lock(m_mutex);
    refreshLocked(true);
}

PreferenceStore::~PreferenceStore() = default;

namespace {
// standard() is on the path of every localized-text lookup; remember it instead of resolving
// the XDG path each time.
std::atomic<PreferenceStore*> g_standard{nullptr};

// The preferences of a run whose settings folder cannot be used (a read-only home, a folder not
// the user's alone): kept in memory for this run, never written anywhere.
PreferenceStore& memoryStore() {
    static PreferenceStore* const store = new PreferenceStore(QString());
    return *store;
}
} // namespace

PreferenceStore& PreferenceStore::standard() {
    if (PreferenceStore* cached = g_standard.load(std::memory_order_acquire))
        return *cached;
    PreferenceStore* store = sharedStore(QStringLiteral("preferences.json"));
    if (store)
        g_standard.store(store, std::memory_order_release);
    if (!store)
        return memoryStore();
    return *store;
}

PreferenceStore* PreferenceStore::sharedSuite() {
    return sharedStore(QStringLiteral("shared-preferences.json"));
}

PreferenceStore& PreferenceStore::appGroupSuiteOrStandard() {
    if (PreferenceStore* shared = sharedSuite())
        return *shared;
    return standard();
}

void PreferenceStore::setMovedAsideHandler(
    std::function<void(const QString& path, const QString& aside)> handler) {
    QList<QPair<QString, QString>> pending;
    {
        std::lock_guard lock(tellingMutex());
        movedAsideHandler() = handler;
        if (handler)
            pending.swap(untold());
    }
    for (const auto& [path, aside] : pending)
        handler(path, aside);
}

void PreferenceStore::resetSharedInstances() {
    {
        std::lock_guard lock(tellingMutex());
        untold().clear();
    }
    std::lock_guard lock(sharedMutex());
    g_standard.store(nullptr, std::memory_order_release);
    sharedStores().clear(); // deliberately leaked, see sharedStore()
    memoryStore().update([](QVariantMap& values) { values.clear(); });
}

QByteArray PreferenceStore::encode(const QVariantMap& values) {
    QJsonObject obj;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (auto e = encodeValue(it.value(), 0))
            obj.insert(it.key(), *e);
    }
    QJsonObject root{{QStringLiteral("version"), 1}, {QStringLiteral("values"), obj}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<QVariantMap> PreferenceStore::decode(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    const QJsonValue values = root.value(QStringLiteral("values"));
    if (!values.isObject())
        return std::nullopt;
    QVariantMap result;
    const QJsonObject obj = values.toObject();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        // One value we cannot read does not cost the others.
        if (auto d = decodeValue(it.value(), 0))
            result.insert(it.key(), *d);
    }
    return result;
}

void PreferenceStore::refreshLocked(bool force, bool lookNow) const {
    if (m_path.isEmpty())
        return;
    const qint64 now = monotonicNs();
    if (!force && !lookNow && now - m_lastCheckNs < kRecheckIntervalNs)
        return;
    m_lastCheckNs = now;

    FileStamp stamp;
    struct stat st {};
    const QByteArray native = QFile::encodeName(m_path);
    if (::lstat(native.constData(), &st) == 0) {
        stamp.exists = true;
        stamp.dev = st.st_dev;
        stamp.ino = st.st_ino;
        stamp.size = st.st_size;
        stamp.mtime = st.st_mtim;
        stamp.ctime = st.st_ctim;
    }
    if (!force && stamp == *m_stamp)
        return;
    *m_stamp = stamp;
    m_corrupt = false;
    if (!stamp.exists) {
        m_values.clear();
        return;
    }
    // Only a regular file is read: opening a pipe left at the path would wait for a writer for
    // good (at start, on the window's thread). Anything else there is kept aside like a file
    // that does not parse; a link is not read, and the next write replaces it.
    const RegularFile file(m_path, RegularFile::Links::refused);
    if (!file.isOpen()) {
        m_values.clear();
        struct stat there {};
        m_corrupt = ::lstat(native.constData(), &there) == 0 && !S_ISREG(there.st_mode) &&
                    !S_ISLNK(there.st_mode);
        return;
    }
    // Far beyond any real store: a huge file there is not read into memory.
    constexpr quint64 kMaxStoreBytes = 64ull << 20;
    if (file.size() > kMaxStoreBytes) {
        m_values.clear();
        m_corrupt = true;
        return;
    }
    const auto read = file.read(0, size_t(file.size()));
    if (!read) {
        m_values.clear();
        return;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(read->data()), qsizetype(read->size()));
    if (bytes.trimmed().isEmpty()) {
        m_values.clear();
        return;
    }
    if (auto decoded = decode(bytes)) {
        m_values = std::move(*decoded);
    } else {
        m_values.clear();
        m_corrupt = true;
    }
}

bool PreferenceStore::writeLocked(const QVariantMap& values) {
    if (m_path.isEmpty()) {
        m_values = values;
        return true;
    }
    const QFileInfo info(m_path);
    if (!PrivateFiles::makeFolder(info.absolutePath()))
        return false;
    if (m_corrupt) {
        // Its old content stays for the user to look at; a copy kept aside earlier is never
        // replaced by a later one.
        const std::optional<QString> aside = moveAside(m_path);
        if (!aside)
            return false;
        m_corrupt = false;
        tellMovedAside(m_path, *aside);
    }
    if (!PrivateFiles::write(m_path, encode(values)))
        return false;
    m_values = values;
    refreshStampAfterWrite();
    return true;
}

void PreferenceStore::refreshStampAfterWrite() {
    struct stat st {};
    if (::lstat(QFile::encodeName(m_path).constData(), &st) == 0) {
        m_stamp->exists = true;
        m_stamp->dev = st.st_dev;
        m_stamp->ino = st.st_ino;
        m_stamp->size = st.st_size;
        m_stamp->mtime = st.st_mtim;
        m_stamp->ctime = st.st_ctim;
    }
    m_lastCheckNs = monotonicNs();
}

QVariant PreferenceStore::object(const QString& key) const {
    std::lock_guard lock(m_mutex);
    refreshLocked(false);
    return m_values.value(key);
}

bool PreferenceStore::contains(const QString& key) const {
    std::lock_guard lock(m_mutex);
    refreshLocked(false);
    return m_values.contains(key);
}

bool PreferenceStore::containsAnyNow(const QStringList& keys) const {
    std::lock_guard lock(m_mutex);
    refreshLocked(false, true);
    return std::any_of(keys.cbegin(), keys.cend(),
                       [this](const QString& key) { return m_values.contains(key); });
}

std::optional<bool> PreferenceStore::boolValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> PreferenceStore::integer(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return v.toLongLong();
}

std::optional<double> PreferenceStore::doubleValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() != QMetaType::Double)
        return std::nullopt;
    return v.toDouble();
}

std::optional<QString> PreferenceStore::string(const QString& key) const {
    std::lock_guard lock(m_mutex);
    refreshLocked(false);
    auto it = m_values.constFind(key);
    if (it == m_values.cend() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

std::optional<QStringList> PreferenceStore::stringArray(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList out;
    for (const QVariant& item : v.toList()) {
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

std::optional<QByteArray> PreferenceStore::data(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

std::optional<QVariantList> PreferenceStore::array(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return v.toList();
}

std::optional<QVariantMap> PreferenceStore::dictionary(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return v.toMap();
}

namespace {
// Brings a value to the form it will have after a round trip through the file, so the cache
// answers exactly as a fresh read would.
std::optional<QVariant> normalized(const QVariant& value) {
    auto encoded = encodeValue(value, 0);
    if (!encoded)
        return std::nullopt;
    return decodeValue(*encoded, 0);
}
} // namespace

bool PreferenceStore::set(const QString& key, const QVariant& value) {
    auto norm = normalized(value);
    if (!norm)
        return false;
    return update([&](QVariantMap& values) { values.insert(key, *norm); });
}

bool PreferenceStore::remove(const QString& key) {
    return update([&](QVariantMap& values) { values.remove(key); });
}

bool PreferenceStore::update(const std::function<void(QVariantMap&)>& change) {
    std::lock_guard lock(m_mutex);
    LockFile fileLock(m_path.isEmpty() ? QString() : m_path + QStringLiteral(".lock"));
    refreshLocked(true);
    QVariantMap values = m_values;
    change(values);
    for (auto it = values.begin(); it != values.end();) {
        auto norm = normalized(it.value());
        if (!norm) {
            it = values.erase(it);
        } else {
            *it = *norm;
            ++it;
        }
    }
    if (values == m_values && !m_corrupt)
        return true;
    return writeLocked(values);
}

QVariantMap PreferenceStore::take(const QStringList& keys) {
    QVariantMap taken;
    update([&](QVariantMap& values) {
        for (const QString& key : keys) {
            auto it = values.find(key);
            if (it != values.end()) {
                taken.insert(key, it.value());
                values.erase(it);
            }
        }
    });
    return taken;
}

void PreferenceStore::synchronize() const {
    std::lock_guard lock(m_mutex);
    refreshLocked(true);
}

} // namespace platform
