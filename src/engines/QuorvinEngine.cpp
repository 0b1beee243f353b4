#include "engines/QuorvinEngine.h"

#include "engines/ArchiveLibraryFallback.h"
#include "engines/DisguisedZipRepair.h"
#include "engines/ExtractionMerge.h"
#include "engines/HeldArchive.h"
#include "text/L10n.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <utility>

QStringList QuorvinEngine::listingArguments(const QString& path) {
    // -spd: the path is a file name, never a wildcard pattern ("a?.zip" must not also list
    // "ab.zip").
    return {QStringLiteral("l"),    QStringLiteral("-slt"), QStringLiteral("-sccUTF-8"),
            QStringLiteral("-spd"), QStringLiteral("--"),   path};
}

// ---------------------------------------------------------------------------------------------
// Listing

namespace {

// The listing of the archive. With a sink, members go to it while the tool is still listing and
// what is returned is the rest, for the caller to deliver; without one, everything is returned.
QList<ArchiveEntry> listing(const QString& archivePath, const std::optional<QString>& password,
                            const QuorvinEngine::EntrySink& sink) {
    // Opened once, here or by the caller: every read below goes to this very file.
    const std::shared_ptr<const HeldArchive> held = HeldArchive::reach(archivePath);
    const QString absolutePath = held->path();
    if (ArchiveLibraryFallback::readsAsTar(absolutePath))
        return ArchiveLibraryFallback::listTar(absolutePath);
    // Nothing of the tar in it can be read, and the tool would show it as the one file it
    // decodes to: it is the damaged archive it is, as its extraction tells.
    if (ArchiveLibraryFallback::isCompressedTarDamagedFromTheStart(absolutePath))
        throw ArchiveEngineError::extractionFailed(L10n::format(
            QStringLiteral("xad.error.damagedStream"), QFileInfo(absolutePath).fileName()));

    const DisguisedZipRepair::Prepared prepared = DisguisedZipRepair::prepared(absolutePath);
    const auto removeRepairedCopy = qScopeGuard(prepared.cleanup);

    // Entries reach the sink while the tool is still listing; the archive itself and what it
    // is made of are described before the separator and never become entries.
    QuorvinEngine::ListingParser parser({}, sink);
    // Where the tool describes the archive itself, for what the archive shows of its report.
    QByteArray head;
    constexpr qsizetype headBytes = 64 * 1024;
    ToolRunRequest request;
    request.arguments = QuorvinEngine::listingArguments(prepared.path);
    request.password = password;
    request.onOutput = [&parser, &head](const char* data, qsizetype size) {
        const qsizetype taken = parser.consume(data, size);
        if (head.size() < headBytes)
            head.append(data, std::min(taken, headBytes - head.size()));
        return taken;
    };
    const ToolRunResult result = QuorvinEngine::run(request);
    // Records of an output without a separator reach the sink only from a successful run.
    QList<ArchiveEntry> undelivered =
        parser.finish(result.output.constData(), result.output.size());
    // A listing the tool made by reading past damage is not the archive's whole content: it
    // fails as a partial extraction does, in the same words.
    if (head.size() < headBytes)
        head.append(result.output.left(headBytes - head.size()));
    const QuorvinEngine::DamageReport damage = QuorvinEngine::damageFound(
        prepared.path, result.exitCode, result.errorOutput, parser.messages(), head);
    if (damage.alone)
        ExtractionMerge::requireWholeOutcome(absolutePath, {}, damage.kinds);
    if (result.exitCode != 0) {
        const QString messages = ToolRunResult::messageText(result.errorOutput, parser.messages());
        // A format the tool does not know at all (RAR here) goes to the archive library.
        if (ArchiveLibraryFallback::applies(messages)) {
            return ArchiveLibraryFallback::listContents(
                absolutePath, password,
                QuorvinEngine::mapError(messages, absolutePath, prepared.path));
        }
        throw QuorvinEngine::mapError(messages, absolutePath, prepared.path);
    }
    // Members that a comment imitated have reached the sink and cannot be taken back.
    if (parser.misread())
        throw ArchiveEngineError::extractionFailed(L10n::s(QStringLiteral("status.readFailed")));
    return undelivered;
}

} // namespace

void QuorvinEngine::listContents(const QString& archivePath, const std::optional<QString>& password,
                                 const EntrySink& sink) {
    for (ArchiveEntry& entry : listing(archivePath, password, sink))
        sink(std::move(entry));
}

QList<ArchiveEntry> QuorvinEngine::listContents(const QString& archivePath,
                                                const std::optional<QString>& password) {
    // Without a sink the parser keeps what follows the last separator only.
    return listing(archivePath, password, {});
}
