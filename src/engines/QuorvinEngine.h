#pragma once

#include "engines/ArchiveEngine.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <optional>

// What a tool run was for. A missing tool is reported as a failure of that operation, so a
// creation never claims that an extraction failed.
enum class ToolOperation { reading, creating };

// One finished tool run. Standard output and standard error are kept apart: the listing
// parser reads standard output only, while messages for the user come from both.
struct ToolRunResult {
    int exitCode = -1; // the exit status; 128 + signal number when the tool was killed
    QByteArray output; // standard output, as the tool wrote it
    QByteArray errorOutput;

    // Standard output decoded as UTF-8, line by line, invalid bytes replaced (never empty
    // because of one bad name).
    QString outputText() const;
    QString errorText() const;
    // What the tool said to the user: standard error, then the lines of standard output
    // that are not listing fields ("Name = value"). Field lines carry member names and
    // "Encrypted = -" flags, which must not be read as error reports.
    QString messageText() const;
    static QString messageText(const QByteArray& errorOutput, const QByteArray& output);
};

// What to run. Only `arguments` is required.
struct ToolRunRequest {
    QStringList arguments; // not including the program itself; passed unchanged, no shell
    // Written to the tool's standard input followed by a line feed, then standard input is
    // closed. Without one (or when empty) standard input is closed at once, which the tool
    // reads as end-of-file. A password never goes into the arguments.
    std::optional<QString> password;
    QString workingDirectory; // empty: the caller's
    QString tool = QStringLiteral("7zz");
    ToolOperation operation = ToolOperation::reading;
    // Called on the running thread whenever standard output has grown, with the output not
    // yet taken; returns how many bytes it takes from the front. Taken bytes are dropped, so
    // a caller that reads output as it comes never holds all of it; the rest ends up in
    // ToolRunResult::output.
    std::function<qsizetype(const char* data, qsizetype size)> onOutput;
};

// The archive engine that runs the 7-Zip tool as a child process. It keeps no state: any
// number of operations may run at once, each on its own thread.
class QuorvinEngine : public ArchiveEngineProtocol {
public:
    // The tool in the resource root's Tools/bin, then Assets/Tools/bin. A missing tool throws
    // extractionFailed (reading) or compressionFailed (creating).
    static QString toolURL(const QString& name, ToolOperation operation = ToolOperation::reading);

    // Runs a tool to completion, draining its output while it runs. Throws when the tool is
    // missing (ArchiveEngineError) or cannot be started (std::system_error); a tool that runs
    // and fails is not an error here: the caller reads exitCode.
    static ToolRunResult run(const ToolRunRequest& request);
    static ToolRunResult run(const QStringList& arguments,
                             const std::optional<QString>& password = std::nullopt,
                             const QString& workingDirectory = {},
                             const QString& tool = QStringLiteral("7zz"));

    QList<ArchiveEntry> listContents(const QString& archivePath,
                                     const std::optional<QString>& password) override;

    // Defined with the extraction and creation code (QuorvinEngineOperations.cpp).
    void extract(const QString& archivePath, const QString& destination,
                 const std::optional<QString>& password,
                 const std::optional<EntryMap>& onlyEntries) override;
    void createArchive(const QStringList& sources, const QString& destination,
                       CompressionFormat format, const std::optional<QString>& password,
                       const ArchiveProgressCallback& progress,
                       const ArchiveCreationOptions& options) override;
    using ArchiveEngineProtocol::createArchive;
    using ArchiveEngineProtocol::extract;

    // The entries of a technical listing ("7zz l -slt"), in output order. Records before the
    // "----------" line describe the archive itself (and, for split volumes, the joined
    // archive) and give no entries. An item printed without a "Path" line (the one stream of
    // an .xz, .gz or .bz2) is named `singleStreamName`, or, when that is empty, after the
    // archive's own path without its last extension.
    static QList<ArchiveEntry> parseListing(const QByteArray& output,
                                            const QString& singleStreamName = {});
    static QList<ArchiveEntry> parseListing(const QString& output,
                                            const QString& singleStreamName = {});

    // The lines of a tool's messages that report errors, joined by " | ", or the last line;
    // none when there is no non-blank line.
    static std::optional<QString> cleanedErrorMessage(const QString& text);

    // The error for a failed run that read `archivePath`. `messages` is what the tool said
    // (ToolRunResult::messageText()); `toolInputPath` is the path the tool actually read when
    // that was a repaired copy. Both paths are taken out of the text before it is searched
    // for password failures, so a user's own file name never reads as one.
    static ArchiveEngineError mapError(const QString& messages, const QString& archivePath,
                                       const QString& toolInputPath = {});

    // Reads technical-listing output as it arrives, so parsing overlaps the tool's run and
    // the output is never held whole.
    class ListingParser {
    public:
        explicit ListingParser(QString singleStreamName = {});
        // Parses the complete lines at the front of `data`; returns how many bytes it used
        // (up to and including the last line feed).
        qsizetype consume(const char* data, qsizetype size);
        // Parses `rest` to its end (a last line needs no line feed) and ends the last record.
        QList<ArchiveEntry> finish(const char* rest = nullptr, qsizetype size = 0);
        // The lines that were not listing fields: what the tool said besides the listing.
        const QByteArray& messages() const { return m_messages; }

    private:
        struct Record {
            bool any = false;
            bool hasPath = false;
            QString path;
            bool hasFolder = false;
            bool folderPlus = false;
            bool attributesDirectory = false;
            qint64 size = 0;
            bool hasModified = false;
            qint64 modifiedLocalMsecs = 0; // local wall-clock time, as milliseconds
        };

        void line(const char* text, qsizetype length);
        void finishRecord();
        QDateTime localDateTime(qint64 localMsecs);

        QString m_singleStreamName;
        QByteArray m_messages;
        bool m_afterSeparator = false;
        Record m_record;
        QList<ArchiveEntry> m_entries;
        qsizetype m_headerRecords = 0; // entries made before the separator was seen
        QString m_archivePath;         // the first record's path (the archive itself)
        // Zone offsets by local hour (see localDateTime).
        static constexpr qint64 mixedHour = std::numeric_limits<qint64>::min();
        QHash<qint64, qint64> m_hourOffsets;
        qint64 m_cachedHour = std::numeric_limits<qint64>::min();
        qint64 m_cachedOffsetMsecs = 0;
    };
};
