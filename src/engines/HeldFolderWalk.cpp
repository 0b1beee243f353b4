// Reaching a place the user chose, and making new folders there, without ever looking a name up
// twice: the part of HeldFolder that walks paths.
#include "engines/ExtractionNaming.h"
#include "engines/HeldFolder.h"
#include "platform/PrivateFiles.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::UniqueFd;
using platform::PrivateFiles::linkTarget;
using platform::PrivateFiles::pushNamesReversed;

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int maxLinkHops = 40;

[[noreturn]] void failAt(const char* what, const QString& shown, int error) {
    throw std::filesystem::filesystem_error(
        what, std::filesystem::path(QFile::encodeName(shown).toStdString()),
        std::error_code(error, std::generic_category()));
}

QString below(const QString& folder, const QByteArray& name) {
    return folder + (folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
           QFile::decodeName(name);
}

QString above(const QString& folder) {
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : folder.left(slash);
}

UniqueFd openRoot() {
    return UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

} // namespace

HeldFolder::Refusal::Refusal(Reason reason, const QString& shown)
    : std::filesystem::filesystem_error(
          reason == Reason::taken ? "name taken" : "another user's link",
          std::filesystem::path(QFile::encodeName(shown).toStdString()),
          std::error_code(reason == Reason::taken ? EEXIST : EACCES, std::generic_category())),
      m_reason(reason) {}

std::vector<HeldFolder>
HeldFolder::openWalking(const QString& path, const std::function<void(const HeldFolder&)>& made) {
    return walk(path, made, true, nullptr);
}

HeldFolder HeldFolder::openChosen(const QString& path) {
    return std::move(walk(path, {}, false, nullptr).back());
}

std::vector<HeldFolder> HeldFolder::walk(const QString& path,
                                         const std::function<void(const HeldFolder&)>& made,
                                         bool makeMissing, Entry* entry, bool keepLastLink) {
    const QString cleaned =
        QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    UniqueFd current;
    QString place;
    QByteArray rest = QFile::encodeName(cleaned);
    // A held folder's own path goes on from the folder itself, never by its name.
    if (const std::optional<int> held = descriptorOf(cleaned)) {
        current.reset(::fcntl(*held, F_DUPFD_CLOEXEC, 3));
        const QByteArray prefix = "/proc/self/fd/" + QByteArray::number(*held);
        place = shown(QFile::decodeName(prefix));
        rest = rest.mid(prefix.size());
    } else {
        current = openRoot();
        place = QStringLiteral("/");
    }
    if (!current.valid())
        failAt("cannot open folder", place, errno);

    QByteArrayList pending;
    pushNamesReversed(pending, rest);
    if (entry && pending.isEmpty())
        failAt("cannot open", place, EISDIR);
    std::vector<HeldFolder> chain;
    int hops = 0;
    while (!pending.isEmpty()) {
        const QByteArray name = pending.takeLast();
        if (!chain.empty()) {
            // Below a folder made now there is nothing to find, only folders to make; a way
            // that climbs back out of one is no place to make.
            if (name == "..")
                failAt("cannot open folder", place, ENOENT);
            const bool madeNow = makeOrTakeOwn(chain, chain.back(), name);
            place = chain.back().shownPath();
            if (made && madeNow)
                made(chain.back());
            continue;
        }
        if (name == "..") {
            if (entry && pending.isEmpty())
                failAt("cannot open", below(place, name), EISDIR);
            current.reset(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!current.valid())
                failAt("cannot open folder", place, errno);
            place = above(place);
            continue;
        }
        UniqueFd next(::openat(current.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            if (errno != ENOENT || !makeMissing)
                failAt("cannot open folder", below(place, name), errno);
            // Missing: made from here on, below the folder reached so far. One of the user's own
            // made meanwhile (another of her jobs on its way to the same place) is taken as it
            // is; anything else there is refused.
            HeldFolder reached(std::move(current), {}, {}, place);
            std::vector<HeldFolder> tail;
            if (!makeOrTakeOwn(tail, reached, name)) {
                current.reset(::fcntl(tail.back().descriptor(), F_DUPFD_CLOEXEC, 3));
                place = tail.back().shownPath();
                continue;
            }
            chain.push_back(std::move(reached));
            chain.push_back(std::move(tail.back()));
            place = chain.back().shownPath();
            if (made)
                made(chain.back());
            continue;
        }
        struct stat st;
        if (::fstat(next.get(), &st) != 0)
            failAt("cannot open folder", below(place, name), errno);
        const bool last = entry && pending.isEmpty();
        if (S_ISLNK(st.st_mode) && !(last && keepLastLink)) {
            // Where a link leads is the user's choice only when nobody else can have put it
            // there: whoever owns it, a link in a folder others may change can be anyone's doing.
            // The link and its target are read from the one link opened, and the folder it sits
            // in from the folder held: no other link put at the name meanwhile is followed.
            struct stat folder;
            if (::fstat(current.get(), &folder) != 0)
                failAt("cannot open folder", place, errno);
            if (!platform::PrivateFiles::linkIsTrusted(folder, st))
                throw Refusal(Refusal::Reason::othersLink, below(place, name));
            const std::optional<QByteArray> target = linkTarget(next.get());
            if (++hops > maxLinkHops || !target || target->isEmpty())
                failAt("cannot open folder", below(place, name), ELOOP);
            if (target->startsWith('/')) {
                current = openRoot();
                place = QStringLiteral("/");
                if (!current.valid())
                    failAt("cannot open folder", place, errno);
            }
            pushNamesReversed(pending, *target);
            if (entry && pending.isEmpty())
                failAt("cannot open", below(place, name), EISDIR);
            continue;
        }
        if (last) {
            entry->folder = HeldFolder(std::move(current), {}, {}, place);
            entry->name = name;
            entry->fd = std::move(next);
            entry->status = st;
            entry->shown = below(place, name);
            return {};
        }
        if (!S_ISDIR(st.st_mode))
            failAt("cannot open folder", below(place, name), ENOTDIR);
        current = std::move(next);
        place = below(place, name);
    }
    if (chain.empty())
        chain.push_back(HeldFolder(std::move(current), {}, {}, place));
    return chain;
}

HeldFolder::Entry HeldFolder::openEntry(const QString& path, LastLink last) {
    Entry entry;
    walk(path, {}, false, &entry, last == LastLink::kept);
    return entry;
}

bool HeldFolder::makeOrTakeOwn(std::vector<HeldFolder>& chain, const HeldFolder& parent,
                               const QByteArray& name) {
    if (std::optional<HeldFolder> madeNow = makeIfFree(parent, name, 0777)) {
        chain.push_back(std::move(*madeNow));
        return true;
    }
    // Taken since it was found missing: by a real folder of the user's own, another of her jobs
    // made it, and it is as good as one found there. A link or another user's folder is not.
    const QString shown = shownBelow(parent, name);
    UniqueFd fd(::openat(parent.descriptor(), name.constData(),
                         O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid())
        throw Refusal(Refusal::Reason::taken, shown);
    chain.push_back(HeldFolder(std::move(fd), {}, {}, shown));
    return false;
}

std::optional<HeldFolder> HeldFolder::makeIfFree(const HeldFolder& parent, const QByteArray& name,
                                                 mode_t mode) {
    const QString shown = shownBelow(parent, name);
    timespec started{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &started);
    if (::mkdirat(parent.descriptor(), name.constData(), mode) != 0) {
        if (errno == EEXIST)
            return std::nullopt;
        failAt("cannot create folder", shown, errno);
    }
    try {
        return takeMade(parent, name, shown, Access::asMade, false, started);
    } catch (const std::filesystem::filesystem_error& error) {
        // What stands at the name by the time it is opened is not the folder just made.
        if (error.code().value() == EEXIST)
            throw Refusal(Refusal::Reason::taken, shown);
        throw;
    }
}

HeldFolder HeldFolder::makeNumbered(const HeldFolder& parent, const QByteArray& name, mode_t mode) {
    for (int n = 1;; ++n) {
        std::optional<HeldFolder> made =
            makeIfFree(parent, n == 1 ? name : ExtractionNaming::numberedName(name, true, n), mode);
        if (made)
            return std::move(*made);
    }
}
