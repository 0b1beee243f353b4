#include "engines/QuorvinEngine.h"

#include "engines/EntryNames.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTime>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

// ---------------------------------------------------------------------------------------------
// Listing parser

QList<ArchiveEntry> QuorvinEngine::parseListing(const QByteArray& output,
                                                const QString& singleStreamName) {
    ListingParser parser(singleStreamName);
    return parser.finish(output.constData(), output.size());
}

QList<ArchiveEntry> QuorvinEngine::parseListing(const QString& output,
                                                const QString& singleStreamName) {
    return parseListing(output.toUtf8(), singleStreamName);
}

QuorvinEngine::ListingParser::ListingParser(QString singleStreamName, EntrySink sink)
    : m_singleStreamName(std::move(singleStreamName)), m_sink(std::move(sink)) {
    // Ids come from a generator of this listing, seeded once from the system's entropy: no
    // lock and no system call per entry.
    quint32 seed[8];
    QRandomGenerator::global()->fillRange(seed);
    m_random = QRandomGenerator(seed, qsizetype(std::size(seed)));
}

qsizetype QuorvinEngine::ListingParser::consume(const char* data, qsizetype size) {
    qsizetype position = 0;
    while (position < size) {
        const void* newline = std::memchr(data + position, '\n', size_t(size - position));
        if (!newline)
            break;
        const qsizetype end = static_cast<const char*>(newline) - data;
        line(data + position, end - position);
        position = end + 1;
    }
    return position;
}

QList<ArchiveEntry> QuorvinEngine::ListingParser::finish(const char* rest, qsizetype size) {
    const qsizetype used = rest ? consume(rest, size) : 0;
    if (used < size)
        line(rest + used, size - used);
    finishRecord();
    m_messages += m_tail;
    m_tail.clear();
    return std::move(m_entries);
}

namespace {

// The decimal number of `text` (optional sign, digits only); none otherwise.
std::optional<qint64> decimal(const char* text, qsizetype length) {
    qsizetype i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == length)
        return std::nullopt;
    quint64 value = 0;
    for (; i < length; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        if (value > (quint64(std::numeric_limits<qint64>::max()) - quint64(c - '0')) / 10)
            return std::nullopt;
        value = value * 10 + quint64(c - '0');
    }
    return negative ? -qint64(value) : qint64(value);
}

bool digits(const char* text, int count, int& out) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    out = value;
    return true;
}

// "YYYY-MM-DD HH:MM:SS" with an optional fraction of up to nine digits, read as UTC (the tool
// runs with TZ=UTC0), as milliseconds since the epoch.
std::optional<qint64> utcMilliseconds(const char* text, qsizetype length) {
    if (length < 19)
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!digits(text, 4, year) || text[4] != '-' || !digits(text + 5, 2, month) || text[7] != '-' ||
        !digits(text + 8, 2, day) || text[10] != ' ' || !digits(text + 11, 2, hour) ||
        text[13] != ':' || !digits(text + 14, 2, minute) || text[16] != ':' ||
        !digits(text + 17, 2, second))
        return std::nullopt;
    int millis = 0;
    if (length > 19) {
        if (text[19] != '.' || length == 20 || length > 29)
            return std::nullopt;
        for (qsizetype i = 20; i < length; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            if (i < 23)
                millis = millis * 10 + (text[i] - '0');
        }
        for (qsizetype i = std::min<qsizetype>(length, 23); i < 23; ++i)
            millis *= 10;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    constexpr qint64 epochDay = 2440588; // Julian day of 1970-01-01
    return ((date.toJulianDay() - epochDay) * 86400 + hour * 3600 + minute * 60 + second) * 1000 +
           millis;
}

bool startsWith(const char* text, qsizetype length, const char* prefix, qsizetype prefixLength) {
    return length >= prefixLength && std::memcmp(text, prefix, size_t(prefixLength)) == 0;
}

bool equals(const char* text, qsizetype length, const char* word) {
    const qsizetype n = qsizetype(std::strlen(word));
    return length == n && std::memcmp(text, word, size_t(n)) == 0;
}

// The name the tool gives the one item of a compressed stream that its listing leaves
// unnamed, from the name of the container it was read from: "data.tar.xz" gives "data.tar",
// "x.txz" gives "x.tar", a name without an extension gets a "~".
QString defaultStreamName(const QString& containerName, const QByteArray& containerType) {
    static constexpr struct {
        const char* type;
        const char* extension;
        const char* added;
    } extensions[] = {
        {"xz", "xz", ""},       {"xz", "txz", ".tar"},     {"bzip2", "bz2", ""},
        {"bzip2", "bzip2", ""}, {"bzip2", "tbz2", ".tar"}, {"bzip2", "tbz", ".tar"},
        {"zstd", "zst", ""},    {"zstd", "zstd", ""},      {"zstd", "tzst", ".tar"},
        {"gzip", "gz", ""},     {"gzip", "tgz", ".tar"},   {"lzma", "lzma", ""},
    };
    for (const auto& e : extensions) {
        if (containerType != e.type)
            continue;
        const QString suffix = QLatin1Char('.') + QLatin1String(e.extension);
        if (containerName.size() > suffix.size() &&
            containerName.endsWith(suffix, Qt::CaseInsensitive))
            return containerName.left(containerName.size() - suffix.size()) +
                   QLatin1String(e.added);
    }
    const qsizetype dot = containerName.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        return containerName.left(dot);
    return containerName.isEmpty() ? QString() : containerName + QLatin1Char('~');
}

// The end of `path` from `from` on, sharing the path's storage instead of a copy of its own: an
// entry's name is the tail of its path, and a large listing holds one string per entry instead
// of two. A change to either string later copies it first, as for any shared string.
QString sharedTail(QString& path, qsizetype from) {
    if (from == 0)
        return path;
    QString::DataPointer& data = path.data_ptr();
    if (!data.d_ptr())
        return path.mid(from);
    data.d_ptr()->ref();
    return QString(QString::DataPointer(data.d_ptr(), data.data() + from, path.size() - from));
}

} // namespace

QUuid QuorvinEngine::ListingParser::newId() {
    quint32 words[4];
    m_random.fillRange(words);
    // A version-4 (random) UUID of the RFC 4122 variant.
    return QUuid(words[0], quint16(words[1]), quint16(((words[1] >> 16) & 0x0FFF) | 0x4000),
                 uchar((words[2] & 0x3F) | 0x80), uchar(words[2] >> 8), uchar(words[2] >> 16),
                 uchar(words[2] >> 24), uchar(words[3]), uchar(words[3] >> 8),
                 uchar(words[3] >> 16), uchar(words[3] >> 24));
}

void QuorvinEngine::ListingParser::line(const char* text, qsizetype length) {
    const bool afterBlank = m_afterBlank;
    m_afterBlank = length == 0;
    // Past the first value of several lines, a line of the tool's own words is known for one
    // only once no field and no brace line follows it (see ownLines()).
    if (m_afterValue) [[unlikely]] {
        const QByteArrayView view(text, length);
        const QByteArrayView bare = view.trimmed();
        if (view.contains(QByteArrayView(" = ")) || bare == QByteArrayView("{") ||
            bare == QByteArrayView("}")) {
            m_tail.clear();
        } else if (length > 0) {
            m_tail.append(text, length);
            m_tail.append('\n');
        }
    }
    // A value of several lines (an archive's or a member's comment) comes as "Name = " with
    // nothing after it, then the lines between a "{" line and a "}" line. They are the value,
    // whatever they look like: a comment may hold a separator and "Path = " lines of its own.
    if (m_value != ValueState::none) [[unlikely]] {
        if (m_value == ValueState::inside) {
            if (length == 1 && text[0] == '}')
                m_value = ValueState::none;
            return;
        }
        m_value = length == 1 && text[0] == '{' ? ValueState::inside : ValueState::none;
        if (m_value == ValueState::inside) {
            m_afterValue = true;
            return;
        }
    }
    static constexpr char pathPrefix[] = "Path = ";
    if (startsWith(text, length, pathPrefix, 7)) {
        if (m_record.any && m_record.hasPath)
            finishRecord();
        m_record.any = true;
        m_record.hasPath = true;
        // The name as the archive holds it, bytes that are not UTF-8 included: the tool prints
        // them as they are and takes them back the same way.
        m_record.path = EntryNames::fromBytes(QByteArrayView(text + 7, length - 7));
        if (length == 7)
            m_value = ValueState::mayFollow;
        return;
    }
    // The line that ends the description of the archive (and of the archives it is made of:
    // the parts of split volumes, an outer container): everything before it is about the
    // archive, not about its members. The tool prints it once, as ten dashes after the blank
    // line that closes the archive's record; a member's name, however many dashes it holds,
    // only ever comes as a "Path = " value. A second one means that a comment held a "}" line,
    // which the tool prints as it is, and so ended its value early: what came between was the
    // comment's text, and the members follow the last separator.
    const bool atRecordBoundary = afterBlank || !m_record.any;
    if (length == 10 && atRecordBoundary && std::memcmp(text, "----------", 10) == 0) {
        finishRecord();
        m_entries.clear();
        m_misread = m_afterSeparator && m_sink;
        m_afterSeparator = true;
        return;
    }
    const char* found = nullptr;
    for (const char* equals = text + 1; equals + 1 < text + length;) {
        equals =
            static_cast<const char*>(std::memchr(equals, '=', size_t(text + length - 1 - equals)));
        if (!equals)
            break;
        if (equals[-1] == ' ' && equals[1] == ' ') {
            found = equals - 1;
            break;
        }
        ++equals;
    }
    if (!found) {
        if (length == 0 || m_afterValue)
            return;
        m_messages.append(text, length);
        m_messages.append('\n');
        return;
    }
    const qsizetype nameLength = found - text;
    const char* value = text + nameLength + 3;
    const qsizetype valueLength = length - nameLength - 3;
    m_record.any = true;
    if (valueLength == 0)
        m_value = ValueState::mayFollow;
    switch (nameLength) {
    case 4:
        if (equals(text, nameLength, "Size")) {
            m_record.size = decimal(value, valueLength).value_or(0);
        } else if (equals(text, nameLength, "Mode")) {
            // Formats without a "Folder" field (xar) give the kind as a mode, "drwxr-xr-x".
            m_record.kindDirectory = m_record.kindDirectory || (valueLength > 0 && value[0] == 'd');
        } else if (equals(text, nameLength, "Type")) {
            // Before the separator, the archive's format; after it, an item's kind (xar).
            if (!m_afterSeparator)
                m_record.type = QByteArray(value, valueLength);
            else if (equals(value, valueLength, "directory"))
                m_record.kindDirectory = true;
        }
        break;
    case 6:
        if (equals(text, nameLength, "Folder")) {
            m_record.hasFolder = true;
            m_record.folderPlus = equals(value, valueLength, "+");
        }
        break;
    case 8:
        if (equals(text, nameLength, "Modified")) {
            const std::optional<qint64> msecs = utcMilliseconds(value, valueLength);
            m_record.hasModified = msecs.has_value();
            m_record.modifiedMsecs = msecs.value_or(0);
        }
        break;
    case 10:
        if (equals(text, nameLength, "Attributes"))
            m_record.attributesDirectory = valueLength > 0 && value[0] == 'D';
        break;
    default:
        break;
    }
}

void QuorvinEngine::ListingParser::finishRecord() {
    Record record = std::move(m_record);
    m_record = Record{};
    if (!record.any)
        return;

    QString path;
    if (record.hasPath) {
        // The last container described before the separator is what a stream without a
        // name of its own is read from (the archive itself, or the data.tar.xz of a .deb).
        if (!m_afterSeparator) {
            m_containerName = QFileInfo(record.path).fileName();
            m_containerType = record.type;
        }
        if (record.path.isEmpty() || record.path == QLatin1String("."))
            return;
        path = std::move(record.path);
    } else {
        // The one item of a compressed stream (.xz, .bz2, .zst) comes without a "Path" line:
        // it takes the name the tool gives it on extraction, so a selection of it is found.
        if (!m_afterSeparator)
            return;
        path = !m_singleStreamName.isEmpty() ? m_singleStreamName
                                             : defaultStreamName(m_containerName, m_containerType);
        if (path.isEmpty() || path == QLatin1String("."))
            return;
    }

    const bool endsWithSlash = path.endsWith(QLatin1Char('/'));
    const bool isDirectory = (record.hasFolder && record.folderPlus) || endsWithSlash ||
                             record.attributesDirectory ||
                             (!record.hasFolder && record.kindDirectory);

    // Last non-empty component, or the path itself when there is none.
    qsizetype last = path.size();
    while (last > 0 && path.at(last - 1) == QLatin1Char('/'))
        --last;
    QString name;
    if (last == 0) {
        name = path;
    } else {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), last - 1);
        name = last == path.size() ? sharedTail(path, slash + 1)
                                   : path.mid(slash + 1, last - slash - 1);
    }

    if (path.startsWith(QLatin1String("__MACOSX/")))
        return;
    if (name.contains(QLatin1Char('_')) &&
        name.contains(QLatin1String("apple_hfs"), Qt::CaseInsensitive) &&
        name.contains(QLatin1String("disk image"), Qt::CaseInsensitive))
        return;

    std::optional<QDateTime> modified;
    if (record.hasModified)
        modified = QDateTime::fromMSecsSinceEpoch(record.modifiedMsecs, Qt::UTC);
    ArchiveEntry entry{newId(),     std::move(name), std::move(path),
                       record.size, isDirectory,     std::move(modified)};
    if (m_sink && m_afterSeparator)
        m_sink(std::move(entry));
    else
        m_entries.append(std::move(entry));
}
