// The compression list, and writing a new archive from it: the save panel, the busy state and
// progress, one retry at a new place when the first was refused, and the alerts at the end.
#include "model/ArchiveWorkspaceModel.h"

#include "engines/ExtractionMerge.h"
#include "platform/Desktop.h"
#include "platform/PathText.h"
#include "platform/Prompts.h"
#include "platform/WindowHooks.h"
#include "text/L10n.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

// The one MIME type the save panel offers for files ending in `extension`; none when the
// system knows no such type.
QStringList mimeFilterFor(const QString& extension) {
    if (extension.isEmpty())
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("Archive.") + extension,
                                                           QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return {};
    return {type.name()};
}

// The chosen path with the format's extension: "photos" and "photos.7z" become
// "photos.zip" and "photos.7z.zip" for zip.
QString withFormatExtension(const QString& path, CompressionFormat format) {
    const QString extension = QLatin1Char('.') + CompressionFormats::fileExtension(format);
    const QString name = QFileInfo(path).fileName();
    if (name.endsWith(extension, Qt::CaseInsensitive) && name.size() > extension.size())
        return path;
    return path + extension;
}

bool isPermissionCode(const std::error_code& code) {
    const bool posix =
        code.category() == std::generic_category() || code.category() == std::system_category();
    return posix && (code.value() == EPERM || code.value() == EACCES);
}

// What the tools themselves say when the system refused: 7-Zip writes "errno=13 : Permission
// denied" after a name, tar "name: Cannot open: Permission denied". Only the tool's own verdict
// counts, never a word inside a file name: the user's paths are taken out first, and a line
// counts only by its errno field or by its last field being the system's text.
bool toolReportsPermission(QString text, const QStringList& userPaths) {
    QStringList paths = userPaths;
    std::sort(paths.begin(), paths.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& path : paths) {
        if (!path.isEmpty())
            text.remove(path);
    }
    static const QRegularExpression errnoField(QStringLiteral("(?:^|\\s)errno=(\\d+)\\s*:"));
    static const QString systemTexts[] = {QStringLiteral("permission denied"),
                                          QStringLiteral("operation not permitted")};
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        auto matches = errnoField.globalMatch(line);
        while (matches.hasNext()) {
            const int code = matches.next().captured(1).toInt();
            if (code == EPERM || code == EACCES)
                return true;
        }
        const QString last = line.section(QStringLiteral(": "), -1).trimmed();
        for (const QString& system : systemTexts) {
            if (last.compare(system, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

// ---- the list

void ArchiveWorkspaceModel::setCompressionListStatus() {
    const qsizetype count = m_compressionSources.size();
    setStatusText(count > 0 ? L10n::count("status.addedItems", qint64(count))
                            : L10n::s(QStringLiteral("status.addFilesToCompress")));
}

void ArchiveWorkspaceModel::beginCreateArchive() {
    platform::WindowHooks::restoreSilentWindows(QStringLiteral("beginCreateArchive"));
    setMode(Mode::compress);
    setErrorMessage(std::nullopt);
    setCompressionListStatus();
}

void ArchiveWorkspaceModel::addCompressionSources(const QStringList& paths) {
    setMode(Mode::compress);
    // A path given twice in one call is listed once too: the engine refuses a list that names
    // one item twice. The list grows in place, never copied, however long it is.
    bool added = false;
    // A path text cannot carry (a name that is not UTF-8) is refused, saying so.
    std::optional<QString> uncarried;
    for (const QString& path : paths) {
        if (m_compressionSourceSet.contains(path))
            continue;
        if (!platform::PathText::isCarried(path)) {
            uncarried = path;
            continue;
        }
        m_compressionSourceSet.insert(path);
        m_compressionSources.append(path);
        added = true;
    }
    if (added)
        emit compressionSourcesChanged();
    if (uncarried)
        refusePathNotText(*uncarried);
    else
        setErrorMessage(std::nullopt);
    setCompressionListStatus();
}

void ArchiveWorkspaceModel::addCompressionSourcesWithPanel() {
    platform::PanelRequest request;
    request.kind = platform::PanelRequest::Kind::openFilesAndFolders;
    request.message = L10n::s(QStringLiteral("panel.chooseCompressSources"));
    request.allowsMultipleSelection = true;
    const QStringList chosen = m_prompts->openPanel(request);
    if (!chosen.isEmpty())
        addCompressionSources(chosen);
}

void ArchiveWorkspaceModel::removeCompressionSource(const QString& path) {
    // In place, like adding: the list is neither copied nor its set rebuilt.
    if (m_compressionSources.removeAll(path) > 0) {
        m_compressionSourceSet.remove(path);
        emit compressionSourcesChanged();
    }
    setCompressionListStatus();
}

QString ArchiveWorkspaceModel::defaultArchiveName(CompressionFormat format) const {
    if (m_compressionSources.size() == 1) {
        return CompressionFormats::normalizedFilename(
            QFileInfo(m_compressionSources.constFirst()).fileName(), format);
    }
    return QStringLiteral("Archive.") + CompressionFormats::fileExtension(format);
}

bool ArchiveWorkspaceModel::confirmArchiveReplacement(const QString& archive) {
    const QFileInfo info(archive);
    if (!ExtractionMerge::itemExists(archive) || info.isDir())
        return true;
    platform::AlertRequest alert;
    alert.style = platform::AlertStyle::warning;
    alert.message = L10n::format("alert.replaceArchive.title", info.fileName());
    alert.informative = L10n::format("alert.replaceArchive.message", info.absolutePath());
    alert.buttons = {L10n::s(QStringLiteral("alert.replaceArchive.replace")),
                     L10n::s(QStringLiteral("common.cancel"))};
    alert.defaultButton = 1;
    return m_prompts->alert(alert) == 0;
}

std::optional<QString>
ArchiveWorkspaceModel::chooseArchiveOutputPath(CompressionFormat format,
                                               const QString& suggestedName) {
    platform::PanelRequest request;
    request.kind = platform::PanelRequest::Kind::save;
    request.mimeTypeFilters = mimeFilterFor(CompressionFormats::fileExtension(format));
    request.canCreateFolders = true;
    request.defaultName = suggestedName;
    request.message = L10n::s(QStringLiteral("compress.panel.message"));
    const std::optional<QString> chosen = m_prompts->savePanel(request);
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    // Whether a file there may be replaced is asked when the compression starts.
    return withFormatExtension(*chosen, format);
}

// ---- writing the archive

QCoro::Task<> ArchiveWorkspaceModel::createArchiveWithPanel(CompressionFormat format,
                                                            std::optional<QString> password,
                                                            ArchiveCreationOptions options) {
    if (m_compressionSources.isEmpty()) {
        showCompressionFailure(ArchiveEngineError::noCompressionSources().errorDescription(),
                               std::nullopt);
        co_return;
    }
    platform::PanelRequest request;
    request.kind = platform::PanelRequest::Kind::save;
    request.mimeTypeFilters = mimeFilterFor(CompressionFormats::fileExtension(format));
    request.canCreateFolders = true;
    request.defaultName = defaultArchiveName(format);
    request.message = L10n::format("panel.saveArchive", CompressionFormats::rawValue(format));
    std::optional<QString> chosen = m_prompts->savePanel(request);
    // The file written always carries the format's extension. When adding it names a file the
    // user did not confirm replacing, the panel asks again with that name.
    while (chosen && withFormatExtension(*chosen, format) != *chosen) {
        const QString fixed = withFormatExtension(*chosen, format);
        if (!ExtractionMerge::itemExists(fixed)) {
            chosen = fixed;
            break;
        }
        request.startFolder = QFileInfo(fixed).absolutePath();
        request.defaultName = QFileInfo(fixed).fileName();
        chosen = m_prompts->savePanel(request);
    }
    if (!chosen)
        co_return;
    const QString archive = *chosen;
    QCoro::Task<> creation = createArchive(archive, format, password, options);
    co_await creation;
}

QCoro::Task<> ArchiveWorkspaceModel::createArchive(QString archive, CompressionFormat format,
                                                   std::optional<QString> password,
                                                   ArchiveCreationOptions options) {
    if (refuseUncarriedPath(archive))
        co_return;
    const bool fileManagerRoad = false;
    QCoro::Task<> creation = runCreateArchive(archive, format, password, fileManagerRoad, options);
    co_await creation;
}

QCoro::Task<> ArchiveWorkspaceModel::createArchiveAt(QString archive, CompressionFormat format,
                                                     std::optional<QString> password) {
    const bool fileManagerRoad = true;
    const ArchiveCreationOptions defaults;
    QCoro::Task<> creation = runCreateArchive(archive, format, password, fileManagerRoad, defaults);
    co_await creation;
}

QCoro::Task<> ArchiveWorkspaceModel::runCreateArchive(QString archive, CompressionFormat format,
                                                      std::optional<QString> password,
                                                      bool fileManagerRoad,
                                                      ArchiveCreationOptions options) {
    QPointer<ArchiveWorkspaceModel> alive(this);
    if (m_compressionSources.isEmpty()) {
        if (!fileManagerRoad) {
            showCompressionFailure(ArchiveEngineError::noCompressionSources().errorDescription(),
                                   std::nullopt);
        }
        co_return;
    }
    setErrorMessage(std::nullopt);
    const quint64 ticket = beginBusy();
    m_lastOperationOutcome.reset();
    setStatusText(L10n::format("status.creating", QFileInfo(archive).fileName()));
    beginWorkProgress(WorkProgressState::Kind::compressing,
                      L10n::format("progress.subject.compressTo", archive), std::nullopt,
                      std::nullopt);

    const std::shared_ptr<ArchiveEngineProtocol> engine = m_engine;
    const ArchiveProgressCallback progress = compressionProgressHandler();
    QStringList sources = m_compressionSources;
    // The engine gives where the archive went: a name the program picked may have moved on to
    // the next free one, and the folder may have been moved meanwhile.
    const auto write = [engine, format, password, progress, options](const QStringList& items,
                                                                     const QString& path) {
        return [engine, items, path, format, password, progress, options] {
            return engine->createArchive(items, path, format, password, progress, options);
        };
    };
    const auto first = write(sources, archive);
    QFuture<Outcome<QString>> writing = runInBackground(first);
    Outcome<QString> written = co_await writing;
    if (!alive)
        co_return;

    QString writtenTo = archive;
    const QStringList userPaths = QStringList(sources) << archive;
    if (!written.succeeded() && !fileManagerRoad && isPermissionError(written.error, userPaths)) {
        const std::optional<QString> retry = requestCompressionSaveAuthorization(archive, format);
        if (!alive)
            co_return;
        if (retry) {
            writtenTo = *retry;
            setStatusText(L10n::format("status.creating", QFileInfo(writtenTo).fileName()));
            if (m_workProgress) {
                WorkProgressState changed = *m_workProgress;
                changed.subject = L10n::format("progress.subject.compressTo", writtenTo);
                setWorkProgress(changed);
            }
            sources = m_compressionSources;
            const auto second = write(sources, writtenTo);
            QFuture<Outcome<QString>> again = runInBackground(second);
            Outcome<QString> rewritten = co_await again;
            written = rewritten;
            if (!alive)
                co_return;
            // There is no third attempt: a second refusal is reported like any failure.
        }
    }

    if (written.succeeded()) {
        writtenTo = *written.value;
        if (!fileManagerRoad) {
            // Only the password given for this archive: tar and tar.xz are never encrypted,
            // so a password given for them is not kept either.
            const std::optional<QString> kept =
                CompressionFormats::takesPassword(format) ? password : std::nullopt;
            savePasswordIfNeeded(kept, writtenTo, SavedPasswordEntry::Purpose::compression);
        }
        finishCompression(writtenTo, ticket);
        endBusy(ticket);
        co_return;
    }

    const QString description = describe(written.error);
    if (fileManagerRoad)
        setErrorMessage(description);
    setStatusText(L10n::s(QStringLiteral("status.compressFailed")));
    setOperationOutcome({OperationOutcome::Operation::compression, OperationOutcome::Result::failed,
                         writtenTo, writtenTo, description});
    showCompressionFailure(description, ticket);
    endBusy(ticket);
}

void ArchiveWorkspaceModel::finishCompression(const QString& archive, quint64 ticket) {
    m_historyStore->add(HistoryStore::Action::compression, archive);
    setStatusText(L10n::s(QStringLiteral("alert.compressSuccess")));
    m_fileManagerCommands->recordSilentCompressionArchive(archive);
    setOperationOutcome({OperationOutcome::Operation::compression,
                         OperationOutcome::Result::succeeded,
                         archive,
                         archive,
                         {}});
    showCompressionSuccess(archive, ticket);
}

void ArchiveWorkspaceModel::showCompressionSuccess(const QString& archive, quint64 ticket) {
    // Nobody would see the alert; the end of the work announces the success instead.
    if (m_fileManagerCommands->silentContextCommand() || workEndsUnwatched())
        return;
    if (m_isWorking)
        endBusy(ticket);
    platform::AlertRequest alert;
    alert.style = platform::AlertStyle::informational;
    alert.message = L10n::s(QStringLiteral("alert.compressSuccess"));
    alert.informative = L10n::format("alert.compressSuccess.message", archive);
    alert.buttons = {L10n::s(QStringLiteral("alert.openFolder")),
                     L10n::s(QStringLiteral("common.close"))};
    if (m_prompts->alert(alert) == 0)
        m_desktop->reveal(archive);
}

void ArchiveWorkspaceModel::showCompressionFailure(const std::optional<QString>& message,
                                                   std::optional<quint64> ticket) {
    revealMainApp();
    if (m_isWorking && ticket)
        endBusy(*ticket);
    platform::AlertRequest alert;
    alert.style = platform::AlertStyle::warning;
    alert.message = L10n::s(QStringLiteral("status.compressFailed"));
    alert.informative = message && !message->isEmpty()
                            ? *message
                            : L10n::s(QStringLiteral("alert.compressFailed.message"));
    alert.buttons = {L10n::s(QStringLiteral("common.ok"))};
    m_prompts->alert(alert);
}

std::optional<QString>
ArchiveWorkspaceModel::requestCompressionSaveAuthorization(const QString& defaultPath,
                                                           CompressionFormat format) {
    platform::AlertRequest alert;
    alert.style = platform::AlertStyle::warning;
    alert.message = L10n::s(QStringLiteral("alert.authorizeSave.title"));
    alert.informative = L10n::s(QStringLiteral("alert.authorizeSave.message"));
    alert.buttons = {L10n::s(QStringLiteral("alert.authorizeSave.rechoose")),
                     L10n::s(QStringLiteral("common.cancel"))};
    if (m_prompts->alert(alert) != 0)
        return std::nullopt;

    const QFileInfo info(defaultPath);
    platform::PanelRequest request;
    request.kind = platform::PanelRequest::Kind::save;
    request.mimeTypeFilters = mimeFilterFor(info.suffix());
    request.canCreateFolders = true;
    request.startFolder = info.absolutePath();
    request.defaultName = info.fileName();
    request.message = L10n::s(QStringLiteral("panel.authorizeSave"));
    std::optional<QString> chosen = m_prompts->savePanel(request);
    while (chosen && withFormatExtension(*chosen, format) != *chosen) {
        const QString fixed = withFormatExtension(*chosen, format);
        if (!ExtractionMerge::itemExists(fixed))
            return fixed;
        request.startFolder = QFileInfo(fixed).absolutePath();
        request.defaultName = QFileInfo(fixed).fileName();
        chosen = m_prompts->savePanel(request);
    }
    return chosen;
}

bool ArchiveWorkspaceModel::isPermissionError(const std::exception_ptr& error,
                                              const QStringList& userPaths) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) { // filesystem_error included
        return isPermissionCode(e.code());
    } catch (const ArchiveEngineError& e) {
        // The detail of a tool failure is what the tool said; other cases are our own texts.
        return (e.kind() == ArchiveEngineError::Kind::compressionFailed ||
                e.kind() == ArchiveEngineError::Kind::extractionFailed) &&
               toolReportsPermission(e.detail(), userPaths);
    } catch (...) {
        return false;
    }
}

// ---- the file-manager road

QCoro::Task<> ArchiveWorkspaceModel::compressSources(QStringList sources, QString directory) {
    setCompressionSources(sources);
    QString base;
    if (!sources.isEmpty()) {
        const QFileInfo first(QDir::cleanPath(sources.constFirst()));
        base = first.fileName();
        // Only the last extension goes: notes.tar.gz gives notes.tar.
        const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
        if (dot > 0)
            base.truncate(dot);
    }
    if (base.isEmpty())
        base = QStringLiteral("Archive");
    const QString folder = QDir::cleanPath(directory);
    // The name shown while the archive is written. The engine picks the free name again in the
    // folder it holds from the start, and moves on to the next one should something take it
    // meanwhile: it never replaces anything.
    QString candidate = folder + QLatin1Char('/') + base + QStringLiteral(".zip");
    for (int n = 2; ExtractionMerge::itemExists(candidate); ++n) {
        candidate = folder + QLatin1Char('/') + base + QLatin1Char(' ') + QString::number(n) +
                    QStringLiteral(".zip");
    }
    const std::optional<QString> none;
    const CompressionFormat zip = CompressionFormat::zip;
    ArchiveCreationOptions named;
    named.freeNameStem = base;
    const bool fileManagerRoad = true;
    QCoro::Task<> creation = runCreateArchive(candidate, zip, none, fileManagerRoad, named);
    co_await creation;
}

std::optional<QString> ArchiveWorkspaceModel::commonParentDirectory(const QStringList& paths) {
    if (paths.isEmpty())
        return std::nullopt;
    auto parentOf = [](const QString& path) {
        return QFileInfo(QDir::cleanPath(path)).absolutePath();
    };
    // Whole components: /a/bc does not lie inside /a/b.
    auto inside = [](const QString& inner, const QString& outer) {
        return inner == outer || outer == QLatin1String("/") ||
               inner.startsWith(outer + QLatin1Char('/'));
    };
    QString candidate = parentOf(paths.constFirst());
    for (qsizetype i = 1; i < paths.size(); ++i) {
        const QString parent = parentOf(paths[i]);
        if (parent == candidate)
            continue;
        if (inside(parent, candidate) || inside(candidate, parent)) {
            candidate = parent.size() < candidate.size() ? parent : candidate;
            continue;
        }
        return std::nullopt;
    }
    return candidate;
}
