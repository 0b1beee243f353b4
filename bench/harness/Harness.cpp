/*
 * Dispatches a command line to a subcommand and turns the result into an exit code. Static
 * Registration objects fill a table before main starts; run() then strips the shared password
 * option, looks up the first remaining word, and either calls the command here or replaces the
 * process with a sibling program. Exceptions become one-line errors on standard error with exit
 * code 1, and usage mistakes give 2. Output and appendJsonString serve commands that print a lot,
 * building text in one buffer.
 */
#include "bench/harness/Harness.h"

#include "engines/ArchiveEngine.h"
#include "text/L10n.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace harness {

namespace {

// Built on first use, because registrations in other translation units run during static
// initialization, in no guaranteed order. A namespace-level table might not be constructed yet
// when the first of them arrives.
std::map<QString, Command>& commands() {
    static std::map<QString, Command> table;
    return table;
}

int usage() {
    QTextStream err(stderr);
    err << "usage:\n";
    for (const auto& [name, command] : commands())
        err << "  brimvale-bench " << command.usage << '\n';
    err << "options: --password-stdin reads a password (one line) from standard input\n";
    return 2;
}

void printError(const QString& kind, const QString& detail) {
    QTextStream err(stderr);
    QString oneLine = detail;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    err << "error: " << kind << ": " << oneLine << '\n';
}

// Gives nullopt only when input ends with nothing read. A blank line is an empty password, which
// is not the same as none, and a last line without a newline still counts.
std::optional<QString> readPasswordLine() {
    std::string line;
    if (!std::getline(std::cin, line) && line.empty())
        return std::nullopt;
    // Input with CRLF endings leaves the carriage return behind: "abc\r\n" becomes "abc".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

// Replaces this process by `program` from this program's folder, with `args`.
int runInstead(const QString& program, const QStringList& args) {
    const QByteArray path =
        QFile::encodeName(QCoreApplication::applicationDirPath() + QLatin1Char('/') + program);
    std::vector<QByteArray> storage{path};
    for (const QString& a : args)
        storage.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    // Pointers are taken only once storage is complete; a later push_back could reallocate it and
    // leave them dangling.
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(path.constData(), argv.data());
    // Reached only when execv failed, since on success it does not return.
    printError(QStringLiteral("system"),
               QStringLiteral("cannot run %1: %2")
                   .arg(program, QString::fromLocal8Bit(std::strerror(errno))));
    return 1;
}

} // namespace

Registration::Registration(Command command) {
    // The name is copied first because the command is moved from in the next statement. A second
    // registration under the same name replaces the first.
    const QString name = command.name;
    commands()[name] = std::move(command);
}

int usageError(const QString& message) {
    QTextStream(stderr) << "brimvale-bench: " << message << '\n';
    return usage();
}

int run(const QStringList& args) {
    Invocation invocation;
    bool passwordFromStdin = false;
    QStringList rest;
    for (const QString& a : args) {
        // Accepted at any position, before or after the command's name.
        if (a == QLatin1String("--password-stdin"))
            passwordFromStdin = true;
        else
            rest.append(a);
    }
    if (rest.isEmpty())
        return usage();
    const auto found = commands().find(rest.first());
    if (found == commands().end())
        return usageError(QStringLiteral("unknown command: ") + rest.first());
    // Passes args rather than rest, so the other program still sees --password-stdin. This has to
    // come before the password is read, or the line would be gone from standard input.
    if (!found->second.program.isEmpty())
        return runInstead(found->second.program, args);
    invocation.arguments = rest.mid(1);
    if (passwordFromStdin)
        invocation.password = readPasswordLine();

    // Started after the password is read, so waiting for input is not part of the reported time.
    QElapsedTimer timer;
    timer.start();
    int code = 1;
    // Handlers go from specific to general: filesystem_error derives from system_error, which
    // derives from std::exception. After any of them, code is still 1 and the elapsed time is
    // still printed.
    try {
        code = found->second.run(invocation);
    } catch (const ArchiveEngineError& e) {
        printError(e.caseName(), e.detail().isEmpty() ? e.errorDescription() : e.detail());
    } catch (const std::filesystem::filesystem_error& e) {
        printError(QStringLiteral("system"), QString::fromLocal8Bit(e.what()));
    } catch (const std::system_error& e) {
        printError(QStringLiteral("system"), QString::fromLocal8Bit(e.what()));
    } catch (const std::exception& e) {
        printError(QStringLiteral("system"), QString::fromLocal8Bit(e.what()));
    }
    QTextStream(stderr) << "elapsed_ms: " << timer.elapsed() << '\n';
    return code;
}

int refuseNotText(const QStringList& args, const QByteArray& native) {
    const QString command = args.value(0);
    const QString message =
        L10n::format(QStringLiteral("error.pathNotText"), QFile::decodeName(native));
    QString kind = QStringLiteral("system");
    // A substring test, so that model-extract is covered along with extract; "compress" does the
    // same for model-compress. Anything else, including an empty args, is reported as "system".
    if (command.contains(QLatin1String("extract")))
        kind = ArchiveEngineError::extractionFailed(message).caseName();
    else if (command == QLatin1String("create") || command.contains(QLatin1String("compress")))
        kind = ArchiveEngineError::compressionFailed(message).caseName();
    printError(kind, message);
    return 1;
}

Output::Output() {
    m_buffer.reserve(1 << 20);
}

// Writes whatever is left below the flush threshold, also when an exception unwinds through the
// command.
Output::~Output() {
    flush();
}

void Output::write(const QByteArray& bytes) {
    m_buffer.append(bytes);
    flushIfLarge();
}

void Output::flushIfLarge() {
    // Checked after appending, so the buffer can pass 1 MiB by the last item. Code that appends
    // through buffer() has to call this itself.
    if (m_buffer.size() >= (1 << 20))
        flush();
}

void Output::flush() {
    if (!m_buffer.isEmpty())
        std::fwrite(m_buffer.constData(), 1, size_t(m_buffer.size()), stdout);
    std::fflush(stdout);
    m_buffer.resize(0); // keeps the capacity for the next block
}

void appendJsonString(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    // Worst case: six bytes per UTF-16 unit ("\u001f"), plus the quotes. Written straight
    // into the buffer: no temporary UTF-8 copy of every name.
    const qsizetype start = out.size();
    out.resize(start + text.size() * 6 + 2);
    char* p = out.data() + start;
    *p++ = '"';
    const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* end = s + text.size();
    while (s < end) {
        char32_t c = *s++;
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The s
        // < end test keeps a high surrogate at the very end from reading past the text.
        if (c >= 0xD800 && c < 0xDC00 && s < end && *s >= 0xDC00 && *s < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (*s++ - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD; // a lone surrogate
        if (c < 0x80) {
            // Only quotes, backslashes and control characters are escaped; the rest goes out as
            // UTF-8, so U+00E9 becomes the bytes C3 A9.
            if (c == '"' || c == '\\') {
                *p++ = '\\';
                *p++ = char(c);
            } else if (c < 0x20) {
                *p++ = '\\';
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = hex[c >> 4];
                *p++ = hex[c & 15];
            } else {
                *p++ = char(c);
            }
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    *p++ = '"';
    // Cuts off the unused part of the worst-case reservation.
    out.resize(p - out.constData());
}

} // namespace harness
