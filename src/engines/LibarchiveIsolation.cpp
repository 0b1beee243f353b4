/*
 * Runs the bridge's archive operations in a separate helper process and turns its answer back into
 * the bridge's results. A public function fills a Request, runIsolated hands it to the helper as a
 * memory file on standard input, and AnswerReader takes in the tagged records that come back over
 * a pipe while a poll loop watches for stalls and a total time limit. On the helper's side serve
 * decodes the request, runInProcess calls the in-process function, and the records go out with the
 * result last. Both sides depend on the same field order, so each encoder must change together
 * with its decoder. The gzip and tar checks at the end look at the file's start in the calling
 * process first and turn to the helper only for streams they cannot settle there.
 */
#include "engines/LibarchiveIsolation.h"

#include "engines/HeldFolder.h"

#include "engines/LibarchiveBridge.h"
#include "engines/LibarchiveInProcess.h"
#include "engines/LibarchiveLoader.h"
#include "engines/ToolProcess.h"
#include "platform/HelperProcess.h"
#include "platform/Locations.h"
#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"
#include "text/L10n.h"

#include <QFile>
#include <QFileInfo>

#include <functional>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace libarchive::isolation {

namespace {

using platform::UniqueFd;

// ---------------------------------------------------------------------------------------------
// The wire: little-endian integers, strings as their UTF-16 code units (names round-trip
// exactly, whatever they hold).

enum class Operation : quint8 {
    // Numbering starts at 1, so the 0 that a failed u8() gives is no operation. decode() accepts
    // the range from list to isTar; a value added after isTar needs that bound moved.
    list = 1,
    extract,
    extractEntries,
    formatName,
    encryptionStatus,
    isTar,
};

// Answer records: a tag, the payload's length (32 bits), the payload.
enum Tag : quint8 {
    entryTag = 'E',
    notRecreatedTag = 'N',
    damageTag = 'D',
    resultTag = 'R',
};
// One byte of tag and four of length: 1 + 4 = 5.
constexpr qsizetype recordHeader = 5;
// No record the helper sends legitimately comes near this.
constexpr quint32 largestRecord = 64u << 20;

// Nothing in the bytes tells a field's type or name, so Reader must take the fields in exactly the
// order they were put here.
class Writer {
public:
    QByteArray bytes;

    void u8(quint8 v) { bytes.append(char(v)); }
    void u32(quint32 v) {
        char b[4];
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xff);
        bytes.append(b, 4);
    }
    // The value goes through the unsigned type so that the shift is the same for negative numbers;
    // the low half goes first. -1 becomes eight 0xff bytes.
    void i64(qint64 v) {
        const quint64 u = quint64(v);
        u32(quint32(u & 0xffffffffu));
        u32(quint32(u >> 32));
    }
    // The length counts UTF-16 units, not bytes: "ab" is the count 2 followed by four bytes. The
    // units are copied as they lie in memory, and Reader::string() copies them back the same way.
    void string(const QString& s) {
        u32(quint32(s.size()));
        bytes.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    }
    void strings(const QStringList& list) {
        u32(quint32(list.size()));
        for (const QString& s : list)
            string(s);
    }
    // Starts a record whose length is filled in by end().
    qsizetype begin(Tag tag) {
        u8(tag);
        const qsizetype at = bytes.size();
        u32(0);
        // The offset of the length field, not of the tag. It holds only while the buffer is not
        // cleared, so nothing may flush between begin() and end().
        return at;
    }
    // The 4 taken off is the length field itself: with `at` = 1 and 11 bytes in the buffer, the
    // payload is 11 - 1 - 4 = 6 bytes.
    void end(qsizetype at) {
        const quint32 length = quint32(bytes.size() - at - 4);
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((length >> (8 * i)) & 0xff);
    }
};

// Reads what Writer wrote; from the first fault on every read gives nothing and ok() is false.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : m_bytes(bytes) {}

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at == m_bytes.size(); }

    quint8 u8() {
        if (!take(1))
            return 0;
        // take() has already moved past the byte, so it lies just before m_at; u32() counts back 4
        // for the same reason.
        return quint8(m_bytes[m_at - 1]);
    }
    quint32 u32() {
        if (!take(4))
            return 0;
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v |= quint32(quint8(m_bytes[m_at - 4 + i])) << (8 * i);
        return v;
    }
    // The halves are read in two statements because the operands of a single expression could be
    // evaluated in either order, which would swap them.
    qint64 i64() {
        const quint64 low = u32();
        const quint64 high = u32();
        return qint64(low | (high << 32));
    }
    QString string() {
        const quint32 units = u32();
        // Checked before anything is allocated, and in 64 bits: a count of 0x80000000 doubled in
        // 32 bits would wrap to 0 and pass.
        if (!m_ok || quint64(units) * 2 > quint64(m_bytes.size() - m_at)) {
            m_ok = false;
            return {};
        }
        QString s(qsizetype(units), Qt::Uninitialized);
        std::memcpy(s.data(), m_bytes.data() + m_at, size_t(units) * 2);
        m_at += qsizetype(units) * 2;
        return s;
    }
    QStringList strings() {
        const quint32 count = u32();
        QStringList list;
        // Every string takes at least its length field.
        if (!m_ok || quint64(count) * 4 > quint64(m_bytes.size() - m_at)) {
            m_ok = false;
            return list;
        }
        // The check above bounds this by the bytes at hand: with 40 bytes left, a count above 10
        // is refused before any memory is reserved for it.
        list.reserve(qsizetype(count));
        for (quint32 i = 0; i < count && m_ok; ++i)
            list.append(string());
        return list;
    }

private:
    // Compares what is left with n, and leaves the position alone on failure. m_ok never turns
    // true again, so callers can read many fields and check ok() once at the end.
    bool take(qsizetype n) {
        if (!m_ok || m_bytes.size() - m_at < n) {
            m_ok = false;
            return false;
        }
        m_at += n;
        return true;
    }

    // A view, not a copy: the bytes must outlive the reader and stay unchanged while it reads.
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    bool m_ok = true;
};

// The variables by which the helper's texts come out as the program's: the interface language
// (the saved preference, or the user's own languages) and the string tables.
constexpr const char* textVariables[] = {"LANGUAGE", "LC_ALL",          "LC_MESSAGES",
                                         "LANG",     "XDG_CONFIG_HOME", "BRIMVALE_RESOURCES"};

// One operation with all its arguments. An operation on a single path carries it as the first of
// `volumes`; fields an operation does not use travel at their defaults, so the layout is the same
// for all of them.
struct Request {
    Operation operation = Operation::list;
    QString libraryName;
    QStringList volumes;
    QString password;
    QString destination;
    QStringList entries;
    std::optional<LibarchiveRenameMap> map;
    LibarchiveLinks links = LibarchiveLinks::onlyInside;
    // A caller's null list pointer cannot cross to another process; these two flags say whether
    // the caller gave a list to fill.
    bool wantsNotRecreated = false;
    bool wantsDamage = false;

    // The order of the writes here is the format: decode() reads the same fields one for one, and
    // a field added to one must be added at the same place in the other.
    QByteArray encode() const {
        Writer w;
        w.u8(quint8(operation));
        w.string(libraryName);
        w.strings(volumes);
        w.string(password);
        w.string(destination);
        w.strings(entries);
        // This byte keeps an absent map apart from one that is present but empty.
        w.u8(map ? 1 : 0);
        if (map) {
            // Keys and values go as two lists paired by position, which works because Qt gives
            // both in the same order for an unchanged container.
            w.strings(map->keys());
            w.strings(map->values());
        }
        w.u8(links == LibarchiveLinks::judgedByCaller ? 1 : 0);
        w.u8(wantsNotRecreated ? 1 : 0);
        w.u8(wantsDamage ? 1 : 0);
        // Passed on as they are here; the string tables as this process finds them.
        for (const char* name : textVariables) {
            // This one is not copied from the environment but worked out by Locations, so it is
            // sent as set even when the variable is not set here.
            const bool resources = std::strcmp(name, "BRIMVALE_RESOURCES") == 0;
            const bool set = resources || qEnvironmentVariableIsSet(name);
            w.u8(set ? 1 : 0);
            // The variables' bytes as they are (Latin-1 keeps every byte).
            if (set)
                w.string(resources ? QString::fromLatin1(
                                         QFile::encodeName(platform::Locations::resourceRoot()))
                                   : QString::fromLatin1(qgetenv(name)));
        }
        return w.bytes;
    }

    // Besides parsing, this changes the environment of the process it runs in, so it belongs on
    // the helper's side, where serve() calls it before the operation makes any text.
    static std::optional<Request> decode(QByteArrayView bytes) {
        Reader r(bytes);
        Request q;
        const quint8 operation = r.u8();
        if (operation < quint8(Operation::list) || operation > quint8(Operation::isTar))
            return std::nullopt;
        q.operation = Operation(operation);
        q.libraryName = r.string();
        q.volumes = r.strings();
        q.password = r.string();
        q.destination = r.string();
        q.entries = r.strings();
        if (r.u8()) {
            const QStringList keys = r.strings();
            const QStringList values = r.strings();
            // The lists are paired by index below, so lists of different length have no meaning as
            // a map.
            if (keys.size() != values.size())
                return std::nullopt;
            q.map.emplace();
            for (qsizetype i = 0; i < keys.size(); ++i)
                q.map->insert(keys.at(i), values.at(i));
        }
        q.links = r.u8() ? LibarchiveLinks::judgedByCaller : LibarchiveLinks::onlyInside;
        q.wantsNotRecreated = r.u8() != 0;
        q.wantsDamage = r.u8() != 0;
        // Walks the same array as encode(), so the names themselves need not be sent. A variable
        // unset in the program is removed here too, so that an inherited value does not change the
        // texts.
        for (const char* name : textVariables) {
            if (r.u8())
                qputenv(name, r.string().toLatin1());
            else
                qunsetenv(name);
        }
        // One check covers every read above, as a fault stays set in the reader. Bytes left over
        // mean that the two sides disagree about the layout, so they are refused as well.
        if (!r.ok() || !r.atEnd())
            return std::nullopt;
        return q;
    }
};

// What an operation gives.
struct Answer {
    // False until an operation succeeds, so an Answer that is merely constructed already counts as
    // a failure.
    bool ok = false;
    // For isTar this holds 1 or 0 instead.
    qint64 number = 0;           // the encryption status
    std::optional<QString> text; // the format name
    LibarchiveError error;
    // Filled on the program's side from the entry records. In the helper it stays empty for a
    // listing, whose entries go straight to the sink.
    QList<LibarchiveEntry> entries;
    QStringList notRecreated;
    QStringList damage;
};

// ---------------------------------------------------------------------------------------------
// The helper's side

using platform::HelperProcess::writeAll;

// Writes records as they are made, in pieces of a pipe's worth.
class RecordSink {
public:
    explicit RecordSink(int fd) : m_fd(fd) {}

    Writer& writer() { return m_writer; }
    // True also when there was nothing to write yet. The size is looked at between records, so the
    // buffer may pass 64 KiB by up to one record before it goes out.
    bool flushIfFull() { return m_writer.bytes.size() < 64 * 1024 || flush(); }
    bool flush() {
        const bool written = writeAll(m_fd, m_writer.bytes);
        // Cleared even when the write failed, so the stream has a gap from then on and the caller
        // must give up, as serve() does.
        m_writer.bytes.clear();
        return written;
    }

private:
    int m_fd;
    Writer m_writer;
};

// The field order and the flag bits must match the entryTag case in AnswerReader::record().
void writeEntry(Writer& w, const LibarchiveEntry& e) {
    const qsizetype at = w.begin(entryTag);
    w.string(e.name);
    w.i64(e.size);
    // An encrypted file with a date gives 2 + 4 = 6. Bit 4 also tells the reader whether a date
    // follows, so the two must agree.
    w.u8(quint8((e.directory ? 1 : 0) | (e.encrypted ? 2 : 0) | (e.modificationDate ? 4 : 0)));
    if (e.modificationDate)
        w.i64(e.modificationDate->toMSecsSinceEpoch());
    w.end(at);
}

// `onEntry`: where a listing's entries go as they are read.
Answer runInProcess(const Request& q, const std::function<void(LibarchiveEntry&&)>& onEntry) {
    Answer a;
    // A null list tells the in-process extraction that nobody wants these names, so it collects
    // none.
    QStringList* notRecreated = q.wantsNotRecreated ? &a.notRecreated : nullptr;
    QStringList* damage = q.wantsDamage ? &a.damage : nullptr;
    switch (q.operation) {
    case Operation::list:
        if (auto listed = inProcess::listArchive(q.volumes, q.password, &a.error, onEntry)) {
            a.entries = std::move(*listed);
            a.ok = true;
        }
        break;
    case Operation::extract:
        a.ok = inProcess::extractArchive(q.volumes, q.destination, q.password, &a.error, q.links,
                                         notRecreated, damage);
        break;
    case Operation::extractEntries:
        a.ok = inProcess::extractArchiveEntries(q.volumes, q.destination, q.password, q.entries,
                                                q.map, &a.error, q.links, notRecreated, damage);
        break;
    case Operation::formatName:
        // value(0) gives an empty path when there are no volumes, where at(0) would be out of
        // range.
        a.text = inProcess::archiveFormatName(q.volumes.value(0));
        a.ok = a.text.has_value();
        break;
    case Operation::encryptionStatus:
        a.number = inProcess::archiveEncryptionStatus(q.volumes.value(0));
        // The status is the whole answer here, whatever its value, so there is no failure to
        // report.
        a.ok = true;
        break;
    case Operation::isTar:
        // With `true` the library decodes the stream, which may go on without end; this is the
        // variant that needs the helper's limits.
        a.number = inProcess::isTarArchive(q.volumes.value(0), true) ? 1 : 0;
        a.ok = true;
        break;
    }
    return a;
}

// ---------------------------------------------------------------------------------------------
// The program's side

// Takes the helper's records as they arrive.
class AnswerReader {
public:
    // False from the first record that breaks the framing or the format on.
    bool feed(const char* data, qsizetype size) {
        if (m_failed)
            return false;
        m_pending.append(data, size);
        qsizetype at = 0;
        // A read from the pipe may end anywhere, so only whole records are taken and the rest
        // waits. With 12 bytes pending and a length of 10, 5 + 10 is more than 12, and the loop
        // stops until more arrives.
        while (m_pending.size() - at >= recordHeader) {
            const quint8 tag = quint8(m_pending[at]);
            Reader header(QByteArrayView(m_pending).sliced(at + 1, 4));
            const quint32 length = header.u32();
            // The length is judged before its payload is waited for, so an absurd one never makes
            // m_pending grow towards it. Any record after the result is a fault too.
            if (length > largestRecord || m_finished)
                return fail();
            if (m_pending.size() - at - recordHeader < qsizetype(length))
                break;
            if (!record(tag, QByteArrayView(m_pending).sliced(at + recordHeader, length)))
                return fail();
            at += recordHeader + qsizetype(length);
        }
        // Removed once after the loop rather than per record, which would shift the remaining
        // bytes each time. The views handed to record() point into this buffer and are no longer
        // used by now.
        m_pending.remove(0, at);
        return true;
    }

    // Whether the stream ended after a whole answer.
    bool complete() const { return !m_failed && m_finished && m_pending.isEmpty(); }
    Answer& answer() { return m_answer; }

private:
    bool fail() {
        m_failed = true;
        m_pending.clear();
        return false;
    }

    // Fields go into the answer before the check at the end. That does no harm, as a false return
    // makes feed() fail for good and complete() never accepts the answer.
    bool record(quint8 tag, QByteArrayView payload) {
        Reader r(payload);
        switch (tag) {
        case entryTag: {
            LibarchiveEntry e;
            e.name = r.string();
            e.size = r.i64();
            const quint8 flags = r.u8();
            e.directory = flags & 1;
            e.encrypted = flags & 2;
            // Only the instant crosses the pipe, in milliseconds; the date's own time zone does
            // not, and it comes back as UTC.
            if (flags & 4)
                e.modificationDate = QDateTime::fromMSecsSinceEpoch(r.i64(), Qt::UTC);
            m_answer.entries.append(std::move(e));
            break;
        }
        case notRecreatedTag:
            m_answer.notRecreated.append(r.string());
            break;
        case damageTag:
            m_answer.damage.append(r.string());
            break;
        case resultTag: {
            m_answer.ok = r.u8() != 0;
            m_answer.number = r.i64();
            if (r.u8())
                m_answer.text = r.string();
            m_answer.error.domain = r.string();
            m_answer.error.code = int(r.i64());
            m_answer.error.localizedDescription = r.string();
            m_finished = true;
            break;
        }
        default:
            return false;
        }
        // The payload must be used up exactly: a short one fails ok(), a long one fails atEnd().
        return r.ok() && r.atEnd();
    }

    QByteArray m_pending;
    Answer m_answer;
    bool m_finished = false;
    bool m_failed = false;
};

// The helper's reads and writes so far: it is getting somewhere while they grow.
std::optional<quint64> ioCount(pid_t pid) {
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    // Without the counters, progress shows only in what arrives over the pipes.
    if (!io.open(QIODevice::ReadOnly))
        return std::nullopt;
    quint64 total = 0;
    for (const QByteArray& line : io.readAll().split('\n')) {
        // Both labels are six characters long, hence mid(6). These counters cover bytes passed
        // through read and write calls, so a helper that reads a long archive without sending
        // anything still shows as busy.
        if (line.startsWith("rchar:") || line.startsWith("wchar:"))
            total += line.mid(6).trimmed().toULongLong();
    }
    return total;
}

// The domain and code are the same for every way the helper can fall short; only the text behind
// `key` tells them apart. `argument` fills its one placeholder, with the helper's path or the
// archive's name.
LibarchiveError stopped(const char* key, const QString& argument) {
    return LibarchiveError{QString::fromLatin1(LibarchiveErrorDomain), LibarchiveErrorReaderStopped,
                           L10n::format(QString::fromLatin1(key), argument)};
}

// The basis of the time limit only; a volume that is not there adds nothing and fails later, when
// it is read.
qint64 totalSize(const QStringList& volumes) {
    qint64 total = 0;
    for (const QString& volume : volumes)
        total += std::max<qint64>(QFileInfo(volume).size(), 0);
    return total;
}

// The request may hold a password, and a memory file has no path in the file system. Unlike a
// pipe, it also takes a request of any length before a reader exists.
UniqueFd requestFile(const QByteArray& bytes) {
    UniqueFd fd(::memfd_create("brimvale-library-request", MFD_CLOEXEC));
    // The helper shares this descriptor's position, so without the seek back to 0 it would start
    // at the end and read an empty request.
    if (!fd.valid() || !writeAll(fd.get(), bytes) || ::lseek(fd.get(), 0, SEEK_SET) != 0)
        return {};
    return fd;
}

// Runs one request in a new helper and blocks until it is over. A helper that is missing, cannot
// start, stalls or answers badly gives ok = false with an error made here; a failure of the
// operation itself arrives in the helper's own answer. `totalOverride` replaces the limit worked
// out from the volumes' size.
Answer runIsolated(const Request& q,
                   std::optional<std::chrono::seconds> totalOverride = std::nullopt) {
    Answer failed;
    const QString archiveName = QFileInfo(q.volumes.value(0)).fileName();
    const QString helper = helperPath();
    if (!QFileInfo(helper).isExecutable()) {
        failed.error = stopped(L10N_KEY("xad.error.readerMissing"), helper);
        return failed;
    }
    // Without the means to start the helper (no memory, no descriptors left), the read fails as
    // one the helper could not finish.
    const auto cannotStart = [&] {
        failed.error = stopped(L10N_KEY("xad.error.readerFailed"), archiveName);
        return failed;
    };
    const UniqueFd request = requestFile(q.encode());
    int outputFds[2], errorFds[2];
    if (!request.valid() || ::pipe2(outputFds, O_CLOEXEC) != 0)
        return cannotStart();
    // Owned at once, so that a failure of the second pipe closes this one on the way out.
    UniqueFd outputRead(outputFds[0]), outputWrite(outputFds[1]);
    if (::pipe2(errorFds, O_CLOEXEC) != 0)
        return cannotStart();
    UniqueFd errorRead(errorFds[0]), errorWrite(errorFds[1]);
    ::fcntl(outputRead.get(), F_SETPIPE_SZ, 1 << 20);

    ToolProcess::Launch launch;
    launch.program = helper;
    launch.standardInput = request.get();
    launch.standardOutput = outputWrite.get();
    launch.standardError = errorWrite.get();
    // A destination the program holds open is reached through its descriptor, and an archive
    // opened once through its view (HeldArchive) and the volumes that leads to.
    HeldFolder::addDescriptorsFor(q.destination, launch.inherited);
    for (const QString& volume : q.volumes)
        HeldFolder::addDescriptorsFor(volume, launch.inherited);
    std::optional<ToolProcess::Running> running;
    try {
        running.emplace(ToolProcess::start(launch));
    } catch (const std::system_error&) {
        return cannotStart();
    }
    // The helper has its own copies of the write ends. While this process held one open, the read
    // ends would never report the end of the stream and the loop would run until a time limit.
    outputWrite.reset();
    errorWrite.reset();

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    // The division drops part of a MiB: 3.5 MiB of volumes add three times totalPerMiB to
    // totalFloor, and less than one MiB adds nothing.
    const auto totalLimit = totalOverride.value_or(
        totalFloor + totalPerMiB * (totalSize(q.volumes) / (qint64(1) << 20)));
    auto lastProgress = started;
    auto lastLook = started;
    // Empty at first, so the first reading of the counters counts as progress.
    std::optional<quint64> lastCount;
    AnswerReader answer;
    bool outputOpen = true, errorsOpen = true, protocolFault = false;
    std::vector<char> buffer(256 * 1024);
    while (outputOpen || errorsOpen) {
        pollfd fds[2];
        nfds_t count = 0;
        if (outputOpen)
            fds[count++] = pollfd{outputRead.get(), POLLIN, 0};
        if (errorsOpen)
            fds[count++] = pollfd{errorRead.get(), POLLIN, 0};
        // The timeout of 250 ms brings the loop round to the limits below even when the helper
        // sends nothing.
        const int ready = ::poll(fds, count, 250);
        // An interrupted poll is not an error: `ready` is then -1, the loop over the descriptors
        // is skipped, and the limits are still checked.
        if (ready < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            // A closed pipe may report POLLHUP without POLLIN; it must still be read, as the read
            // that gives 0 is what marks it closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            const bool isOutput = fds[i].fd == outputRead.get();
            if (n <= 0) {
                (isOutput ? outputOpen : errorsOpen) = false;
                continue;
            }
            lastProgress = Clock::now();
            // What the helper says on its error output (the library's last words) is not
            // shown; it only must not fill the pipe and stop the helper.
            if (isOutput && !answer.feed(buffer.data(), n)) {
                protocolFault = true;
                outputOpen = false;
            }
        }
        if (protocolFault)
            break;
        const auto now = Clock::now();
        // A busy pipe wakes the loop far more often than this, and each look opens and parses a
        // file in /proc.
        if (now - lastLook >= std::chrono::milliseconds(200)) {
            lastLook = now;
            if (const auto io = ioCount(running->pid()); io && io != lastCount) {
                lastCount = io;
                lastProgress = now;
            }
        }
        // The first limit ends a helper that neither sends nor reads or writes; the second ends
        // one that stays busy but never finishes, such as on a stream that decodes without end.
        if (now - lastProgress > stallLimit || now - started > totalLimit) {
            running->end();
            failed.error = stopped(L10N_KEY("xad.error.readerStalled"), archiveName);
            return failed;
        }
    }
    // After a framing fault the helper may still be writing to a pipe nobody reads, and waiting
    // for it could last for ever, so it is ended instead.
    const int status = protocolFault ? running->end() : running->wait();
    // Both are needed. serve() gives 0 for an operation that failed, since the result record
    // carries that failure, and a stream cut between two records looks whole except for the
    // missing result.
    if (status != 0 || !answer.complete()) {
        failed.error = stopped(L10N_KEY("xad.error.readerFailed"), archiveName);
        return failed;
    }
    return std::move(answer.answer());
}

// On success the caller's error is left as it was; a null `error` means the caller does not want
// one.
void reportFailure(const Answer& answer, LibarchiveError* error) {
    if (!answer.ok && error)
        *error = answer.error;
}

} // namespace

// The helper is looked for beside the running executable itself, not through PATH or the working
// directory: /opt/x/bin/app leads to /opt/x/bin/brimvale-library-reader.
QString helperPath() {
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return QFileInfo(exe).absolutePath() + QStringLiteral("/brimvale-library-reader");
}

// The helper's whole run. It gives 0 once a full answer is written, even one that reports a
// failure, 1 when the output could not be written, and 2 when the request could not be read or
// decoded.
int serve(int input, int output) {
    QByteArray bytes;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(input, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return 2;
        if (n == 0)
            break;
        bytes.append(buffer.data(), n);
    }
    const std::optional<Request> request = Request::decode(bytes);
    // The raw request may hold the password, so this buffer is overwritten once decoded. The
    // strings in `request` are copies and keep their values.
    bytes.fill('\0');
    if (!request)
        return 2;
    // The choice of library made in the program does not reach a new process by itself, so it is
    // set before the operation needs the library.
    LibarchiveSetLibraryName(request->libraryName);

    // A listing's entries leave as they are read, so the program takes them in while the rest
    // are still being read.
    RecordSink sink(output);
    // The sink's own buffer: the records added after the operation line up behind entries that
    // have not been flushed yet.
    Writer& w = sink.writer();
    bool written = true;
    const Answer a = runInProcess(*request, [&](LibarchiveEntry&& e) {
        writeEntry(w, e);
        // After a failed write no other is tried. The callback cannot stop the operation, so the
        // failure is acted on once it returns.
        written = written && sink.flushIfFull();
    });
    if (!written)
        return 1;
    for (const auto& [tag, lines] :
         {std::pair{notRecreatedTag, &a.notRecreated}, std::pair{damageTag, &a.damage}}) {
        for (const QString& line : *lines) {
            const qsizetype at = w.begin(tag);
            w.string(line);
            w.end(at);
        }
    }
    // The result must be the last record, as AnswerReader takes it for the end of the answer and
    // refuses anything behind it.
    const qsizetype at = w.begin(resultTag);
    w.u8(a.ok ? 1 : 0);
    w.i64(a.number);
    w.u8(a.text ? 1 : 0);
    if (a.text)
        w.string(*a.text);
    w.string(a.error.domain);
    w.i64(a.error.code);
    w.string(a.error.localizedDescription);
    w.end(at);
    return sink.flush() ? 0 : 1;
}

} // namespace libarchive::isolation

using namespace libarchive;
using namespace libarchive::isolation;

std::optional<QList<LibarchiveEntry>>
LibarchiveListArchive(const QStringList& volumes, const QString& password, LibarchiveError* error) {
    Request q;
    q.operation = Operation::list;
    q.libraryName = libraryName();
    q.volumes = volumes;
    q.password = password;
    Answer a = runIsolated(q);
    reportFailure(a, error);
    // Entries may have arrived before the failure; they are dropped, as they are not the archive's
    // full listing.
    if (!a.ok)
        return std::nullopt;
    return std::move(a.entries);
}

std::optional<QList<LibarchiveEntry>>
LibarchiveListArchive(const QString& path, const QString& password, LibarchiveError* error) {
    return LibarchiveListArchive(QStringList{path}, password, error);
}

namespace {

// Expects the caller to have set the operation and its arguments; the library name and the two
// flags are filled in here for both kinds of extraction.
bool extractIsolated(Request q, LibarchiveError* error, QStringList* notRecreated,
                     QStringList* damage) {
    q.libraryName = libraryName();
    q.wantsNotRecreated = notRecreated != nullptr;
    q.wantsDamage = damage != nullptr;
    Answer a = runIsolated(q);
    reportFailure(a, error);
    // The names are added to what the caller's list already holds, and also after a failed
    // extraction, where they tell what was met before it stopped.
    if (notRecreated)
        notRecreated->append(a.notRecreated);
    if (damage)
        damage->append(a.damage);
    return a.ok;
}

} // namespace

bool LibarchiveExtractArchive(const QStringList& volumes, const QString& destination,
                              const QString& password, LibarchiveError* error,
                              LibarchiveLinks links, QStringList* notRecreated,
                              QStringList* damage) {
    Request q;
    q.operation = Operation::extract;
    q.volumes = volumes;
    q.destination = destination;
    q.password = password;
    q.links = links;
    return extractIsolated(std::move(q), error, notRecreated, damage);
}

bool LibarchiveExtractArchive(const QString& path, const QString& destination,
                              const QString& password, LibarchiveError* error,
                              LibarchiveLinks links, QStringList* notRecreated,
                              QStringList* damage) {
    return LibarchiveExtractArchive(QStringList{path}, destination, password, error, links,
                                    notRecreated, damage);
}

// An empty `entries` is still a selection: it ends with the selection-not-found error, not with
// everything extracted.
bool LibarchiveExtractArchiveEntries(const QStringList& volumes, const QString& destination,
                                     const QString& password, const QStringList& entries,
                                     const std::optional<LibarchiveRenameMap>& map,
                                     LibarchiveError* error, LibarchiveLinks links,
                                     QStringList* notRecreated, QStringList* damage) {
    Request q;
    q.operation = Operation::extractEntries;
    q.volumes = volumes;
    q.destination = destination;
    q.password = password;
    q.entries = entries;
    q.map = map;
    q.links = links;
    return extractIsolated(std::move(q), error, notRecreated, damage);
}

bool LibarchiveExtractArchiveEntries(const QString& path, const QString& destination,
                                     const QString& password, const QStringList& entries,
                                     const std::optional<LibarchiveRenameMap>& map,
                                     LibarchiveError* error, LibarchiveLinks links,
                                     QStringList* notRecreated, QStringList* damage) {
    return LibarchiveExtractArchiveEntries(QStringList{path}, destination, password, entries, map,
                                           error, links, notRecreated, damage);
}

std::optional<QString> LibarchiveArchiveFormatName(const QString& path) {
    Request q;
    q.operation = Operation::formatName;
    q.libraryName = libraryName();
    q.volumes = {path};
    const Answer a = runIsolated(q);
    // Nothing comes back both for a format without a name and for a helper that failed; the caller
    // gets no error to tell them apart.
    return a.ok ? a.text : std::nullopt;
}

int LibarchiveArchiveEncryptionStatus(const QString& path) {
    Request q;
    q.operation = Operation::encryptionStatus;
    q.libraryName = libraryName();
    q.volumes = {path};
    const Answer a = runIsolated(q);
    // A helper that gives no usable answer comes out as 0.
    return a.ok ? int(a.number) : 0;
}

namespace {

// Looks for the two bytes every gzip stream starts with. A file that cannot be opened or is
// shorter than two bytes is no gzip.
bool isGzipStart(const QString& path) {
    const platform::RegularFile file(path);
    const auto head = file.isOpen() ? file.read(0, 2) : std::nullopt;
    return head && head->size() == 2 && (*head)[0] == 0x1f && (*head)[1] == 0x8b;
}

} // namespace

// True when nothing decodes or a member fails its check within the first tarCheckDecodedBytes.
// Damage further on goes unnoticed, and a file that is no gzip gives false.
bool LibarchiveGzipStartIsDamaged(const QString& path) {
    if (!isGzipStart(path))
        return false;
    const auto decoded = inProcess::gzipStart(path, tarCheckDecodedBytes);
    return !decoded || decoded->damaged;
}

// Goes from the cheapest look to the dearest, leaving at the first that settles it: the first
// block, the library's tar reader without decoding, a gzip's decoded start, and last the helper.
bool LibarchiveIsTarArchive(const QString& path) {
    // A look at the first block first, so that other archives never pay for the library.
    switch (inProcess::tarStart(path)) {
    case inProcess::TarStart::none:
        return false;
    case inProcess::TarStart::plain:
        // With `false` the library decodes nothing and reads little, so this can run in the
        // calling process.
        return inProcess::isTarArchive(path, false);
    case inProcess::TarStart::compressed:
        break;
    }
    // The commonest stream is looked into here: its first blocks decoded, no further. One of
    // which nothing decodes is no tar for the library to read (the tool tells what is wrong
    // with it); the helper is never asked, as the library could go round in circles on it (a
    // gzip whose content is itself).
    if (isGzipStart(path)) {
        const auto decoded = inProcess::gzipStart(path, tarCheckDecodedBytes);
        if (!decoded)
            return false;
        switch (inProcess::tarStart(decoded->bytes)) {
        // An ordinary gzip of a text file ends here, without a helper being started.
        case inProcess::TarStart::none:
            return false;
        case inProcess::TarStart::plain:
            // A tar, whether or not its data fail their check further on: the library's reading
            // tells that damage as such, where the tool would read members one after another as
            // one file and see nothing of the tar in it.
            return inProcess::isTarStart(decoded->bytes);
        case inProcess::TarStart::compressed:
            // Data that failed their check are no start to look further into: the levels of a
            // stream that decodes to itself fail it one after another.
            if (decoded->damaged)
                return false;
            break; // compressed twice: the helper finds out
        }
    }
    // Decoding a stream's first block takes a moment; one that takes longer is no tar to read.
    Request q;
    q.operation = Operation::isTar;
    q.libraryName = libraryName();
    q.volumes = {path};
    const Answer a = runIsolated(q, tarCheckLimit);
    // A helper that fails, or is stopped at tarCheckLimit, also counts as no tar, and the caller
    // is not told why.
    return a.ok && a.number == 1;
}
