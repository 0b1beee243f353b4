#pragma once

#include "engines/ArchiveEngine.h"

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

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
    // that are its own words (QuorvinEngine::ownLines): not listing fields ("Name = value"),
    // which carry member names and "Encrypted = -" flags, nor an archive's comment.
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
    // The descriptors of the held folders the arguments reach through "/proc/self/fd/N"
    // (HeldFolder): the tool gets them at the same numbers. An argument that is itself such a
    // path brings its folder, and the held files that folder's entries lead to (an archive's
    // view, HeldArchive), without being listed here.
    std::vector<int> heldFolders;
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
    static QString toolPath(const QString& name, ToolOperation operation = ToolOperation::reading);

    // Runs a tool to completion, draining its output while it runs, in the environment every
    // tool gets (ToolProcess: UTC, a UTF-8 locale); the tool dies with the thread that runs
    // it. Throws when the tool is missing (ArchiveEngineError) or cannot be started
    // (std::system_error); a tool that runs and fails is not an error here: the caller reads
    // exitCode.
    static ToolRunResult run(const ToolRunRequest& request);
    // The first switch that `arguments` give 7zz more than once where the tool takes it only
    // once (it refuses such a command line, exit 7); none when there is no such switch. Only the
    // part before "--" holds switches. Switches the tool takes many times (-i, -x, -m, -v, -u)
    // may repeat.
    static std::optional<QString> repeatedSwitch(const QStringList& arguments);
    // Told on the operation's thread as each tool run by run() is about to start and once it has
    // ended (before its result is read), for as long as it is set (empty: nothing). Lets a test
    // hold an operation at those points until it has seen what the operation shows meanwhile,
    // however fast the machine.
    enum class ToolRunMoment { starting, ended };
    static void setToolRunHook(std::function<void(const ToolRunRequest&, ToolRunMoment)> hook);
    static ToolRunResult run(const QStringList& arguments,
                             const std::optional<QString>& password = std::nullopt,
                             const QString& workingDirectory = {},
                             const QString& tool = QStringLiteral("7zz"));

    QList<ArchiveEntry> listContents(const QString& archivePath,
                                     const std::optional<QString>& password) override;
    // Receives each entry of a listing as soon as it is read.
    using EntrySink = std::function<void(ArchiveEntry&& entry)>;
    // The same listing, handed to `sink` entry by entry while the tool is still running, so
    // the caller never needs to hold the whole list. When the listing fails, the error is
    // thrown after whatever entries the tool had listed.
    static void listContents(const QString& archivePath, const std::optional<QString>& password,
                             const EntrySink& sink);

    // Defined with the extraction and creation code (QuorvinEngineOperations.cpp).
    void extract(const QString& archivePath, const QString& destination,
                 const std::optional<QString>& password,
                 const std::optional<EntryMap>& onlyEntries) override;
    QString createArchive(const QStringList& sources, const QString& destination,
                          CompressionFormat format, const std::optional<QString>& password,
                          const ArchiveProgressCallback& progress,
                          const ArchiveCreationOptions& options) override;
    using ArchiveEngineProtocol::createArchive;
    using ArchiveEngineProtocol::extract;

    // The entries of a technical listing ("7zz l -slt", run with TZ=UTC0: times are UTC), in
    // output order. A value of several lines ("Comment = ", then "{", the lines, "}") is never
    // read as fields. Records before the "----------" line describe the archive itself (and, for
    // split volumes or a .deb, the archives it is made of) and give no entries. An item printed
    // without a "Path" line (the one stream of an .xz, .bz2 or .zst) is named
    // `singleStreamName`, or, when that is empty, as the tool names it on extraction: after the
    // last container described before the separator ("data.tar.xz" gives "data.tar").
    static QList<ArchiveEntry> parseListing(const QByteArray& output,
                                            const QString& singleStreamName = {});
    static QList<ArchiveEntry> parseListing(const QString& output,
                                            const QString& singleStreamName = {});

    // The lines of a tool's messages that report errors, joined by " | ", or the last line;
    // none when there is no non-blank line.
    static std::optional<QString> cleanedErrorMessage(const QString& text);

    // What a run told of damage to the archive as a whole ("ERRORS:" or "WARNINGS:", then one
    // kind a line): the tool's words for each kind ("Headers Error", "Unexpected end of
    // archive"), each once, in order. `alone`: there is damage, and it is all that went wrong:
    // the run ended well, or failed with nothing to say but these reports (no member failed,
    // nothing else refused), so that what it wrote is what it could read. Data after the
    // archive's end is no damage by these words alone: self-extracting and padded files carry
    // such data by design (damageFound looks at it). `output` is standard output, or only its
    // lines that are not listing fields; only the tool's own lines of it are read (ownLines).
    struct DamageReport {
        QStringList kinds;
        bool alone = false;
        // The run told of trouble besides these kinds: a member that failed, a refusal.
        bool otherTrouble = false;
    };
    static DamageReport reportedDamage(int exitCode, const QByteArray& errorOutput,
                                       const QByteArray& output);
    // reportedDamage, with what the archive the tool read (`toolInput`) shows where the tool's
    // words leave the matter open. Data after the end of a format whose members lie end to end
    // (tar, cpio, ar) that is not zero padding is what the tool could not read: an unreadable
    // end. A headers warning on a zip that comes from a harmless form of its members' own headers
    // is no damage when the run read every member it was given whole. `head` is the start of the
    // run's standard output, where the tool describes the archive.
    static DamageReport damageFound(const QString& toolInput, int exitCode,
                                    const QByteArray& errorOutput, const QByteArray& output,
                                    QByteArrayView head);
    // The lines of a run's standard output that are the tool's own words, each ending in a line
    // feed: the lines that are not fields ("Name = value"; a name or a link target is always
    // printed on one line). A value of several lines (a comment) is printed as it is between a
    // "{" and a "}" line, and its author may write such lines too: of what follows the first
    // such value only the lines after the last field or brace line count, the tool's closing
    // lines, after which no text of the archive's comes.
    static QByteArray ownLines(QByteArrayView output);

    // A detail of at most a few lines of reasonable length, joined by " | ": a tool that fails
    // on every one of many long names would otherwise fill the screen, and an alert lays its
    // whole text out at once.
    static QString cappedDetail(const QString& detail);

    // The arguments of a technical listing of the archive at `path`.
    static QStringList listingArguments(const QString& path);

    // The error for a failed run that read `archivePath`. `messages` is what the tool said
    // (ToolRunResult::messageText()); `toolInputPath` is the path the tool actually read when
    // that was a repaired copy. Both paths are taken out of the text before it is searched
    // for password failures, so a user's own file name never reads as one. The damaged or
    // cut-short data of a file of one compressed stream are told in the program's words.
    static ArchiveEngineError mapError(const QString& messages, const QString& archivePath,
                                       const QString& toolInputPath = {});

    // Reads technical-listing output as it arrives, so parsing overlaps the tool's run and
    // the output is never held whole.
    class ListingParser {
    public:
        // With a sink, each member listed after the separator goes to it as soon as it is
        // complete; finish() returns the rest: the records of an output without a separator,
        // which are all members (and, without a sink, every member).
        explicit ListingParser(QString singleStreamName = {}, EntrySink sink = {});
        // Parses the complete lines at the front of `data`; returns how many bytes it used
        // (up to and including the last line feed).
        qsizetype consume(const char* data, qsizetype size);
        // Parses `rest` to its end (a last line needs no line feed) and ends the last record.
        QList<ArchiveEntry> finish(const char* rest = nullptr, qsizetype size = 0);
        // What the tool said besides the listing: its own lines as ownLines() takes them, once
        // finish() has run.
        const QByteArray& messages() const { return m_messages; }
        // Whether entries went to the sink that a later separator showed to be a comment's
        // text (without a sink they are dropped, and the listing is right).
        bool misread() const { return m_misread; }

    private:
        struct Record {
            bool any = false;
            bool hasPath = false;
            QString path;
            bool hasFolder = false;
            bool folderPlus = false;
            bool attributesDirectory = false;
            bool kindDirectory = false; // "Mode = d..." or "Type = directory"
            qint64 size = 0;
            bool hasModified = false;
            qint64 modifiedMsecs = 0; // UTC
            QByteArray type;          // the format, for a record before the separator
        };

        void line(const char* text, qsizetype length);
        void finishRecord();
        QUuid newId();

        QString m_singleStreamName;
        EntrySink m_sink;
        QByteArray m_messages;
        bool m_afterSeparator = false;
        bool m_afterBlank = false; // the last line read was empty
        // mayFollow: the last line was a field with an empty value; inside: between the "{"
        // and "}" lines of such a value.
        enum class ValueState : quint8 { none, mayFollow, inside };
        ValueState m_value = ValueState::none;
        // A value of several lines has begun: from then on only the lines after the last field
        // or brace line are the tool's, kept here until finish() adds them to the messages.
        bool m_afterValue = false;
        QByteArray m_tail;
        bool m_misread = false;
        Record m_record;
        QList<ArchiveEntry> m_entries;
        QString m_containerName; // the last container described before the separator
        QByteArray m_containerType;
        QRandomGenerator m_random;
    };
};
