#include "bench/harness/Harness.h"

#include "engines/ArchiveEngine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <system_error>

namespace harness {

namespace {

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

std::optional<QString> readPasswordLine() {
    std::string line;
    if (!std::getline(std::cin, line) && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

} // namespace

Registration::Registration(Command command) {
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
    invocation.arguments = rest.mid(1);
    if (passwordFromStdin)
        invocation.password = readPasswordLine();

    QElapsedTimer timer;
    timer.start();
    int code = 1;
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

Output::Output() {
    m_buffer.reserve(1 << 20);
}

Output::~Output() {
    flush();
}

void Output::write(const QByteArray& bytes) {
    m_buffer.append(bytes);
    flushIfLarge();
}

void Output::flushIfLarge() {
    if (m_buffer.size() >= (1 << 20))
        flush();
}

void Output::flush() {
    if (!m_buffer.isEmpty())
        std::fwrite(m_buffer.constData(), 1, size_t(m_buffer.size()), stdout);
    std::fflush(stdout);
    m_buffer.clear();
}

void appendJsonString(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.append('\\');
            out.append(c);
        } else if (u < 0x20) {
            switch (c) {
            case '\n':
                out.append("\\n");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\r':
                out.append("\\r");
                break;
            default:
                out.append("\\u00");
                out.append(hex[u >> 4]);
                out.append(hex[u & 15]);
            }
        } else {
            out.append(c);
        }
    }
    out.append('"');
}

} // namespace harness
