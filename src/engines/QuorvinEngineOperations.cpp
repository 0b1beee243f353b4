// Extraction and archive creation with the command-line tools.
#include "engines/QuorvinEngine.h"

#include "engines/ArchiveDestination.h"
#include "engines/ArchiveLibraryFallback.h"
#include "engines/ArchivePlacement.h"
#include "engines/ChosenItems.h"
#include "engines/CreationSwitches.h"
#include "engines/DisguisedZipRepair.h"
#include "engines/EntryNames.h"
#include "engines/ExtractionMerge.h"
#include "engines/ExtractionStaging.h"
#include "engines/FileSystemFailure.h"
#include "engines/HeldArchive.h"
#include "engines/ParallelStreamDecoder.h"
#include "engines/ParallelZipPlan.h"
#include "engines/TarQuorvin.h"
#include "engines/WorkFolder.h"
#include "text/L10n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Beyond this many selected members the names go to the tool in a list file, far below any
// argument-length limit.
constexpr qsizetype maxMemberArguments = 64;

// The tool reads the password as one line of its standard input.
void checkPassword(const std::optional<QString>& password, bool creating) {
    if (!password ||
        (!password->contains(QLatin1Char('\n')) && !password->contains(QLatin1Char('\r'))))
        return;
    const QString text = L10n::s(QStringLiteral("password.error.lineBreak"));
    throw creating ? ArchiveEngineError::compressionFailed(text)
                   : ArchiveEngineError::extractionFailed(text);
}

bool hasPassword(const std::optional<QString>& password) {
    return password && !password->isEmpty();
}

QString joined(const QString& folder, const QString& relative) {
    return folder + QLatin1Char('/') + relative;
}

// A full disk, named as the cause before what the tool or the library said.
ArchiveEngineError fullDiskError(const QString& destination, const QString& detail) {
    return ArchiveEngineError::extractionFailed(QuorvinEngine::cappedDetail(
        L10n::format(QStringLiteral("extract.error.noSpace"), destination) + QStringLiteral(" | ") +
        detail));
}

// The error of a failed extraction run, as the user sees it: the tool names the private folder
// it wrote into, the user knows only the destination; a full disk is named as the cause.
ArchiveEngineError extractionError(QString messages, const QString& archive,
                                   const QString& toolInput, const QString& staging,
                                   const QString& work, const QString& destination) {
    // The folders stand aside while the text is read: the words of the user's own path
    // ("~/passwords/") are no evidence of a password failure.
    const QChar stagingMark(0xE000), workMark(0xE001);
    // Each folder by its whole path: "/proc/self/fd/7" is not the start of "/proc/self/fd/70".
    auto standAside = [&messages](const QString& folder, QChar mark) {
        messages.replace(
            QRegularExpression(QRegularExpression::escape(folder) + QStringLiteral("(?![0-9])")),
            QString(mark));
    };
    standAside(staging, stagingMark);
    standAside(work, workMark);
    const ArchiveEngineError mapped = QuorvinEngine::mapError(messages, archive, toolInput);
    QString detail = mapped.detail();
    detail.replace(stagingMark, destination).replace(workMark, destination);
    switch (mapped.kind()) {
    case ArchiveEngineError::Kind::passwordRequired:
        return ArchiveEngineError::passwordRequired(QuorvinEngine::cappedDetail(detail));
    case ArchiveEngineError::Kind::extractionFailed:
        if (messages.contains(QLatin1String("errno=28")))
            return fullDiskError(destination, detail);
        return ArchiveEngineError::extractionFailed(QuorvinEngine::cappedDetail(detail));
    default:
        return mapped;
    }
}

// Adds to `arguments` the switches that make the tool extract `members`, and returns the names
// that go on the command line after the archive. Beyond `maxOnCommandLine` names they go to the
// tool in the list file `listFile`, one a line, read as UTF-8, so a large selection never meets
// the argument limit; the tool trims blanks around each line, so names with such blanks (or line
// breaks) stay on the command line, as do names with bytes that are not UTF-8, which the tool
// takes as they are only there. `listSwitch` "-x@" makes the list one of names left out.
QStringList selectMembers(QStringList& arguments, const QStringList& members,
                          const QString& listFile, const QString& target,
                          const QString& listSwitch = QStringLiteral("-i@"),
                          qsizetype maxOnCommandLine = maxMemberArguments) {
    if (members.size() <= maxOnCommandLine)
        return members;
    QStringList listed;
    QStringList onCommandLine;
    for (const QString& member : members) {
        const bool exact = !member.contains(QLatin1Char('\n')) &&
                           !member.contains(QLatin1Char('\r')) && member.trimmed() == member &&
                           !EntryNames::hasRawBytes(member);
        (exact ? listed : onCommandLine) << member;
    }
    QSaveFile list(listFile);
    if (!list.open(QIODevice::WriteOnly))
        failAt("cannot write the member list", target, EIO);
    // The tool reads a byte-order mark at the very start as the file's own, not as the first
    // name's: an empty first line keeps a name that begins with one whole. It also takes one
    // pair of double quotes around a line away, so a name wrapped in quotes gets a pair more.
    list.write("\n");
    for (const QString& member : listed) {
        const bool quoted = member.size() >= 2 && member.startsWith(QLatin1Char('"')) &&
                            member.endsWith(QLatin1Char('"'));
        list.write(quoted ? '"' + member.toUtf8() + "\"\n" : member.toUtf8() + '\n');
    }
    if (!list.commit())
        failAt("cannot write the member list", target, EIO);
    // One run may take two lists (names to extract and names left out); the tool takes the
    // switch that says how they are read only once.
    const QString listEncoding = QStringLiteral("-scsUTF-8");
    if (!arguments.contains(listEncoding))
        arguments << listEncoding;
    arguments << listSwitch + listFile;
    return onCommandLine;
}

// One result for runs that together did the work of one: the status and the messages of the
// runs that failed, in archive order, with their counts of failed items added up, so the error
// reads as the one run's would.
ToolRunResult combinedResult(const std::vector<ToolRunResult>& results) {
    ToolRunResult combined;
    combined.exitCode = 0;
    qint64 failedItems = 0;
    const ToolRunResult* first = nullptr;
    static const QByteArray countLine = "Sub items Errors: ";
    for (const ToolRunResult& r : results) {
        if (r.exitCode == 0)
            continue;
        if (!first) {
            first = &r;
            combined.exitCode = r.exitCode;
        }
        combined.errorOutput += r.errorOutput;
        for (const QByteArray& line : r.output.split('\n')) {
            if (line.startsWith(countLine)) {
                failedItems += line.mid(countLine.size()).trimmed().toLongLong();
                break; // the tool repeats the count at the end
            }
        }
    }
    if (!first)
        return combined;
    // The first failed run's own report, its count of failed items replaced by the sum.
    QList<QByteArray> lines = first->output.split('\n');
    for (QByteArray& line : lines) {
        if (line.startsWith(countLine))
            line = countLine + QByteArray::number(failedItems);
    }
    combined.output = lines.join('\n');
    return combined;
}

// Extracts the whole archive with several tool runs at once over disjoint member sets, into the
// one staging folder, when the archive is a zip large enough to gain; nothing (and nothing run
// but perhaps a listing) otherwise. `request` is the one run's request: each run takes its
// switches and password. On one core, or for a small archive, not even a listing is made.
// `planned` receives every member the runs were given, for the caller to find written.
std::optional<ToolRunResult> runSideBySide(const ToolRunRequest& request, const QString& archive,
                                           const QString& work, const QString& target,
                                           QStringList& planned) {
    const int cores = ParallelStreamDecoder::usableCores();
    if (cores < 2 || !QFileInfo(archive).isFile())
        return std::nullopt;
    {
        QFile file(archive);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray head = file.read(4);
        const qint64 size = file.size();
        if (!file.seek(std::max<qint64>(0, size - ParallelZipPlan::kTailBytes)) ||
            !ParallelZipPlan::worthListing(head, file.readAll(), size, cores))
            return std::nullopt;
    }
    ToolRunRequest listing;
    listing.arguments = QuorvinEngine::listingArguments(archive);
    listing.password = request.password;
    const ToolRunResult listed = QuorvinEngine::run(listing);
    if (listed.exitCode != 0)
        return std::nullopt; // the one run says what is wrong
    const std::optional<ParallelZipPlan::Plan> plan = ParallelZipPlan::plan(listed.output, cores);
    if (!plan)
        return std::nullopt;
    planned = plan->files + plan->folders;

    // The one run's switches without its "--" and archive (and no names: it extracts all).
    QStringList switches = request.arguments;
    switches = switches.mid(0, switches.indexOf(QStringLiteral("--")));
    auto runFor = [&](const QStringList& members, const QString& listName,
                      const QStringList& leftOut = {}) {
        ToolRunRequest r = request;
        r.arguments = switches;
        if (!leftOut.isEmpty()) {
            // Every name fits a list (the plan takes no others), so none is left to the
            // command line, where it would be taken as one to extract.
            selectMembers(r.arguments, leftOut, joined(work, listName + QStringLiteral("-out.txt")),
                          target, QStringLiteral("-x@"), 0);
        }
        const QStringList onCommandLine = selectMembers(
            r.arguments, members, joined(work, listName + QStringLiteral(".txt")), target);
        r.arguments << QStringLiteral("--") << archive << onCommandLine;
        return r;
    };

    std::vector<ToolRunRequest> requests;
    for (qsizetype i = 0; i < plan->fileSets.size(); ++i)
        requests.push_back(runFor(plan->fileSets.at(i), QStringLiteral("members-%1").arg(i)));
    std::vector<ToolRunResult> results(requests.size());
    std::vector<std::exception_ptr> failures(requests.size());
    {
        // Each run's tool ends with the thread that started it.
        std::vector<std::thread> threads;
        threads.reserve(requests.size());
        for (size_t i = 0; i < requests.size(); ++i) {
            threads.emplace_back([&, i] {
                try {
                    results[i] = QuorvinEngine::run(requests[i]);
                } catch (...) {
                    failures[i] = std::current_exception();
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
    // The folders last, as one run makes them: empty ones too, with their stored dates set
    // after everything inside them is written. They are made even when a file run failed: a
    // failure the caller mends (a refused link) must leave the tree one run would have left.
    if (!plan->folders.isEmpty())
        results.push_back(
            QuorvinEngine::run(runFor(plan->folders, QStringLiteral("folders"), plan->files)));
    // A run whose command line the tool refused says more than the others: the caller falls
    // back to one run on it.
    for (const ToolRunResult& result : results) {
        if (result.exitCode == 7)
            return result;
    }
    return combinedResult(results);
}

// The tool refuses some links even when asked to make every one (a target of "." or one that
// climbs out of its folder): it reports each as a dangerous link and leaves an empty file in its
// place. Such a link is made here as stored, in the staging folder, so that every link is judged
// by the one rule that judges the staged tree. The links made, when those reports were all the
// tool's errors and every one was made; nothing otherwise.
std::optional<QStringList> makeRefusedLinks(const QByteArray& errorOutput, const QString& staging) {
    // "ERROR: Dangerous link path was ignored : ", "ERROR: Dangerous link via another link
    // was ignored : ", then "<member> : <target>".
    static const QByteArray refused = "ERROR: Dangerous link ";
    static const QByteArray ignored = " was ignored : ";
    static const QByteArray separator = " : ";
    QStringList made;
    for (const QByteArray& raw : errorOutput.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype said = line.indexOf(ignored);
        if (!line.startsWith(refused) || said < 0)
            return std::nullopt;
        // Either the member or the target may hold the separator, and only one split names the
        // empty file the tool left.
        const QByteArray rest = line.mid(said + ignored.size());
        bool done = false;
        for (qsizetype at = rest.indexOf(separator); at > 0 && !done;
             at = rest.indexOf(separator, at + 1)) {
            // The tool prints the member's own bytes, UTF-8 or not.
            const QString member = EntryNames::fromBytes(rest.left(at));
            done = ExtractionMerge::replacePlaceholderWithLink(staging, member,
                                                               rest.mid(at + separator.size()));
            if (done)
                made << member;
        }
        if (!done)
            return std::nullopt;
    }
    if (made.isEmpty())
        return std::nullopt;
    return made;
}

// The tool leaves the time of extraction on the empty files it left for refused links; the
// links made in their place take the stored times from its listing.
void giveStoredTimes(const QString& toolInput, const std::optional<QString>& password,
                     const QString& staging, const QStringList& links) {
    ToolRunRequest request;
    request.password = password;
    request.arguments = QuorvinEngine::listingArguments(toolInput);
    if (links.size() <= maxMemberArguments)
        request.arguments << links;
    const ToolRunResult result = QuorvinEngine::run(request);
    if (result.exitCode != 0)
        return; // the links stay; only their times are not known
    // Past the limit above the whole archive is listed: a set keeps each look constant.
    const QSet<QString> made(links.cbegin(), links.cend());
    for (const ArchiveEntry& entry : QuorvinEngine::parseListing(result.output)) {
        if (entry.modifiedAt && made.contains(entry.path))
            ExtractionMerge::setStagedLinkTime(staging, entry.path, *entry.modifiedAt);
    }
}

// Whether the pair `member` -> `placed` of a selection is carried by a selected folder above the
// member, asked for at the place that puts the member exactly there.
bool travelsWithItsFolder(const QuorvinEngine::EntryMap& selection, const QString& member,
                          const QString& placed) {
    for (qsizetype slash = member.lastIndexOf(QLatin1Char('/')); slash > 0;
         slash = member.lastIndexOf(QLatin1Char('/'), slash - 1)) {
        const auto folder = selection.constFind(member.left(slash));
        if (folder != selection.cend())
            return folder.value() + member.mid(slash) == placed;
    }
    return false;
}

} // namespace

QString QuorvinEngine::cappedDetail(const QString& detail) {
    constexpr qsizetype maxParts = 4;
    constexpr qsizetype maxPartLength = 300;
    const QString separator = QStringLiteral(" | ");
    QStringList parts;
    for (const QString& line : detail.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        parts << line.split(separator, Qt::SkipEmptyParts);
    const bool more = parts.size() > maxParts;
    parts = parts.mid(0, maxParts);
    for (QString& part : parts) {
        if (part.size() > maxPartLength)
            part =
                part.left(maxPartLength / 2) + QStringLiteral("…") + part.right(maxPartLength / 2);
    }
    if (more)
        parts << QStringLiteral("…");
    return parts.join(separator);
}

void QuorvinEngine::extract(const QString& archivePath, const QString& destination,
                            const std::optional<QString>& password,
                            const std::optional<EntryMap>& onlyEntries) {
    checkPassword(password, false);
    // Opened once, here or by the caller: the tool, the library and a repair read this very file.
    const std::shared_ptr<const HeldArchive> held = HeldArchive::reach(archivePath);
    const QString absoluteArchive = held->path();
    const QString target = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());

    const DisguisedZipRepair::Prepared prepared = DisguisedZipRepair::prepared(absoluteArchive);
    const auto removeRepairedCopy = qScopeGuard(prepared.cleanup);

    // The tool writes into a private folder inside the destination: only a complete and
    // successful result is placed, and placing is a rename on the destination's own file system.
    // Everything below goes through the folders as opened and made here: in a destination others
    // may write in, a folder put in the place of one of them is never reached. A destination the
    // caller holds ("/proc/self/fd/N") is named where the user knows it.
    StagingFolder work(QStringLiteral("brimvale-extract-"), target);
    const QString shownTarget = HeldFolder::shown(target);
    const QString staging = work.itemsPath();
    const QString placing = work.destinationPath();
    const ExtractionStaging::Registration measured(target, staging, work.nameInDestination());

    const bool selective = onlyEntries && !onlyEntries->isEmpty();
    QStringList members;
    if (selective) {
        // Pairs that could never be placed are not even asked for.
        for (auto it = onlyEntries->cbegin(); it != onlyEntries->cend(); ++it) {
            if (ExtractionMerge::isContainedRelativePath(it.key()) &&
                ExtractionMerge::isContainedRelativePath(it.value()))
                members << it.key();
        }
    }
    if (selective && members.isEmpty()) {
        throw ArchiveEngineError::extractionFailed(L10n::count(
            QStringLiteral("extract.error.skippedMembers"), qint64(onlyEntries->size())));
    }

    // Members a reader did not make (devices, pipes, sockets; names that climb out), named with
    // the links left out; damage the library read past, told with them.
    QStringList notRecreated;
    QStringList damage;
    if (ArchiveLibraryFallback::readsAsTar(absoluteArchive)) {
        // The archive library fills the staging folder; the merge below is the same.
        notRecreated =
            ArchiveLibraryFallback::extractTarInto(absoluteArchive, staging, members, &damage);
    } else {
        ToolRunRequest request;
        request.password = password;
        request.heldFolders = work.descriptors();
        // -spd: member names are literal, never wildcard patterns.
        // -snld: links are made even where their targets go up; they land in the private
        // staging folder only, where settleLinks judges them before anything is placed.
        request.arguments = {QStringLiteral("x"),           QStringLiteral("-y"),
                             QStringLiteral("-aoa"),        QStringLiteral("-sccUTF-8"),
                             QStringLiteral("-spd"),        QStringLiteral("-snld"),
                             QStringLiteral("-o") + staging};
        const QStringList onCommandLine = selectMembers(
            request.arguments, members, joined(work.path(), QStringLiteral("members.txt")), target);
        request.arguments << QStringLiteral("--") << prepared.path << onCommandLine;

        // A large zip goes to several runs side by side; whatever they make of it reads as what
        // one run would have made.
        std::optional<ToolRunResult> sideBySide;
        QStringList planned;
        if (!selective)
            sideBySide = runSideBySide(request, prepared.path, work.path(), target, planned);
        // A command line the tool refuses (exit 7: an unknown switch, say) is never the end:
        // the one run follows, over an emptied staging folder, and has its own remedies.
        if (sideBySide && sideBySide->exitCode == 7) {
            sideBySide.reset();
            work.emptyItems();
        }
        if (!sideBySide)
            planned.clear();
        ToolRunResult result = sideBySide ? std::move(*sideBySide) : run(request);
        // A tool from before the switch existed refuses it as a command-line error (and has
        // no refusal of links that go up to lift).
        if (result.exitCode == 7 && result.errorOutput.contains("-snld")) {
            request.arguments.removeOne(QStringLiteral("-snld"));
            result = run(request);
        }
        const std::optional<QStringList> remade =
            result.exitCode == 2 ? makeRefusedLinks(result.errorOutput, staging) : std::nullopt;
        if (remade)
            giveStoredTimes(prepared.path, password, staging, *remade);
        // Damage the tool read past, and nothing else wrong: what it wrote is placed, and the
        // outcome tells of the damage.
        const DamageReport reported = damageFound(prepared.path, result.exitCode,
                                                  result.errorOutput, result.output, result.output);
        if (reported.alone)
            damage += reported.kinds;
        if (result.exitCode != 0 && !remade && !reported.alone) {
            const QString messages = result.messageText();
            const ArchiveEngineError toolError = extractionError(
                messages, absoluteArchive, prepared.path, staging, work.path(), shownTarget);
            // A format the tool does not know at all (RAR here): the archive library fills the
            // same staging folder, and the placing below treats its output like the tool's.
            if (!ArchiveLibraryFallback::applies(messages))
                throw toolError;
            notRecreated = ArchiveLibraryFallback::extractInto(absoluteArchive, staging, password,
                                                               members, toolError, &damage);
            planned.clear();
        }
        // A run given names the tool matched to nothing still ends well: each member given to
        // a run must have been written.
        QStringList notWritten;
        for (const QString& member : std::as_const(planned)) {
            if (!ExtractionMerge::itemExists(joined(staging, member)))
                notWritten << member;
        }
        if (!notWritten.isEmpty())
            throw ExtractionMerge::notPlacedError(notWritten.mid(0, 3), notWritten.size());
    }
    work.keepDestination();
    // One rule for the links of every reader: judged in the finished staged tree, so that a link
    // leading out is left out (and named below) while everything else is placed. The tool
    // writes an absolute target below its output folder: it is aimed where the same extraction
    // straight into the destination would have put it.
    const QStringList leftOut = ExtractionMerge::settleLinks(staging, QFile::encodeName(staging),
                                                             QFile::encodeName(shownTarget)) +
                                notRecreated;

    if (!selective) {
        ExtractionMerge::mergeFolderContents(staging, placing);
        ExtractionMerge::requireWholeOutcome(absoluteArchive, leftOut, damage);
        return;
    }

    // Pairs that cannot be placed are passed over so the rest still arrives, and then
    // reported: a partial result is never announced as a full one. A member below another
    // selected one travels with it when it is asked for at the matching place; one asked for
    // elsewhere leaves first, deepest first, while its folder is still staged.
    QList<std::pair<QString, QString>> pairs;
    for (auto it = onlyEntries->cbegin(); it != onlyEntries->cend(); ++it) {
        if (!travelsWithItsFolder(*onlyEntries, it.key(), it.value()))
            pairs.append({it.key(), it.value()});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return a.first.count(QLatin1Char('/')) > b.first.count(QLatin1Char('/'));
    });
    qint64 skipped = 0;
    QStringList notPlaced = leftOut;
    for (const auto& [member, placed] : pairs) {
        if (leftOut.contains(member))
            continue; // named with the links left out
        if (!ExtractionMerge::isContainedRelativePath(member) ||
            !ExtractionMerge::isContainedRelativePath(placed) ||
            !ExtractionMerge::mergeMember(staging, member, placing, placed, notPlaced))
            ++skipped;
    }
    if (skipped > 0) {
        throw ArchiveEngineError::extractionFailed(
            L10n::count(QStringLiteral("extract.error.skippedMembers"), skipped));
    }
    ExtractionMerge::requireWholeOutcome(absoluteArchive, notPlaced, damage);
    ExtractionMerge::requireNothingLeft(staging, placing);
}

QString QuorvinEngine::createArchive(const QStringList& sources, const QString& destination,
                                     CompressionFormat format,
                                     const std::optional<QString>& password,
                                     const ArchiveProgressCallback& progress,
                                     const ArchiveCreationOptions& options) {
    // tar and tar.xz have no encryption: a password given for them is dropped here, always,
    // rather than handed to a tool that would ignore it and report success.
    const bool encrypts = CompressionFormats::takesPassword(format);
    if (format == CompressionFormat::xz)
        return TarQuorvin::createArchive(sources, destination, true, progress, options);
    if (encrypts)
        checkPassword(password, true);
    // The tool refuses a zip password with other than ASCII characters only when it writes,
    // with a bare "invalid argument"; 7z takes any.
    if (format == CompressionFormat::zip && hasPassword(password) &&
        std::any_of(password->cbegin(), password->cend(),
                    [](QChar c) { return c.unicode() >= 0x80; })) {
        throw ArchiveEngineError::compressionFailed(
            L10n::s(QStringLiteral("compress.error.zipPasswordNotAscii")));
    }
    // The folder the archive goes to is held from here on: whatever is renamed or put in its
    // place meanwhile, the archive lands in it or nowhere.
    ArchiveDestination placing(destination, format, options.freeNameStem);
    const QString target = placing.shownPath();
    ArchivePlacement::checkSources(sources);

    // The tool archives each chosen item under its own name, side by side; links inside them
    // are stored as links (a link to a private key keeps its target, not the key; a link to "/"
    // or a loop sweeps nothing in), as tar does. It reads them as the walk reached them when the
    // job started (ChosenItems), never by a path others can lead elsewhere meanwhile. The archive
    // is written in a work folder and renamed over the destination only when the tool
    // succeeded, so an existing file there is neither updated in place nor lost on failure.
    WorkFolder work(QStringLiteral("brimvale-create-"), placing.folder());
    const ChosenItems chosen(sources, work);
    const ArchivePlacement::SpecialFiles& special = chosen.special();
    const QStringList items = chosen.paths();
    if (items.isEmpty())
        throw ArchivePlacement::specialFilesError(special);
    if (format == CompressionFormat::rar &&
        std::any_of(special.insidePaths.cbegin(), special.insidePaths.cend(),
                    [](const QString& path) {
                        return path.contains(QLatin1Char('*')) || path.contains(QLatin1Char('?'));
                    })) {
        // rar reads every exclusion as a pattern: such a name could leave out other items too.
        throw ArchivePlacement::specialFilesError(special);
    }

    const QString archiveName = placing.fileName();
    const QString archive = joined(work.path(), archiveName);

    const bool rar = format == CompressionFormat::rar;
    ToolRunRequest request;
    request.tool = rar ? QStringLiteral("rar") : QStringLiteral("7zz");
    request.operation = ToolOperation::creating;
    request.workingDirectory = work.path();
    request.heldFolders = chosen.descriptors();
    request.heldFolders.push_back(work.descriptor());
    request.arguments = {QStringLiteral("a"), QStringLiteral("-y")};
    if (rar) {
        // -ep1: each item under its own name; -ol: links as links; -cfg-: no settings from the
        // user's .rarrc or RAR variable.
        request.arguments << QStringLiteral("-ep1") << QStringLiteral("-ol")
                          << QStringLiteral("-cfg-");
    } else {
        const QString type = format == CompressionFormat::zip   ? QStringLiteral("zip")
                             : format == CompressionFormat::tar ? QStringLiteral("tar")
                                                                : QStringLiteral("7z");
        request.arguments << QStringLiteral("-sccUTF-8") << QStringLiteral("-t") + type
                          << QStringLiteral("-spd") << QStringLiteral("-snl");
    }
    request.arguments << (rar ? CreationSwitches::rar(options)
                              : CreationSwitches::sevenZip(options, format));
    // Special files inside the chosen folders are left out one by one: a literal name under
    // -spd (the tool matches it against the archived path), an absolute path for rar. A mirror
    // holds none.
    if (rar) {
        for (const QString& path : special.insidePaths)
            request.arguments << QStringLiteral("-x") + path;
    } else {
        for (const QString& name : special.inside)
            request.arguments << QStringLiteral("-x!") + name;
    }
    // The work folder (or a mirror) lies inside a chosen folder read in place when it had to go
    // beside the archive, or when the temporary directory is there: it is left out by its own
    // path, with the archive being written in it. rar reads an exclusion as a mask, but whatever
    // wildcards the folders above put in it, its last name is the work folder's, with a UUID no
    // item of the user's has.
    for (const ArchivePlacement::OwnFolderInside& own : chosen.ownFoldersInside(work.path())) {
        if (rar)
            request.arguments << QStringLiteral("-x") + own.path
                              << QStringLiteral("-x") + own.path + QStringLiteral("/*");
        else
            request.arguments << QStringLiteral("-x!") + own.member;
    }
    if (encrypts && hasPassword(password)) {
        // A bare -p makes the tool ask; the answer comes on standard input. rar asks a second
        // time to confirm.
        request.arguments << QStringLiteral("-p");
        request.password = rar ? *password + QLatin1Char('\n') + *password : *password;
    }
    request.arguments << QStringLiteral("--") << archive << items;

    if (progress)
        progress(ArchiveProgressPhase::writing, std::nullopt);
    const ToolRunResult result = run(request);
    if (rar && result.exitCode == 127 &&
        result.errorOutput.contains("BRIMVALE-RAR-NOT-INSTALLED")) {
        throw ArchiveEngineError::compressionFailed(
            L10n::s(QStringLiteral("compress.error.rarNotInstalled")));
    }
    if (result.exitCode != 0) {
        // A full disk in the program's words, as the tar road tells it; the rest of the tool's
        // output would only repeat it around its banner.
        if (!rar && (result.errorText().contains(QLatin1String("errno=28")) ||
                     result.outputText().contains(QLatin1String("errno=28")))) {
            throw ArchiveEngineError::compressionFailed(
                L10n::format(QStringLiteral("compress.error.noSpace"), target));
        }
        QString whole = result.errorText();
        if (!whole.isEmpty() && !whole.endsWith(QLatin1Char('\n')))
            whole += QLatin1Char('\n');
        whole += result.outputText();
        // A run over sources that vanished names every one of them: megabytes of text.
        throw ArchiveEngineError::compressionFailed(cappedDetail(whole));
    }
    const QString placed = placing.place(work.descriptor(), QFile::encodeName(archiveName));
    // The archive holds everything else; what it could not hold is named.
    if (!special.isEmpty())
        throw ArchivePlacement::specialFilesError(special);
    return placed;
}
