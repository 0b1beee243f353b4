#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// brimvale-bench: subcommands registered in a table. A subcommand lives in a file of its own
// and registers itself with a static `harness::Registration`.
namespace harness {

struct Invocation {
    QStringList arguments;           // the subcommand's own arguments, options removed
    std::optional<QString> password; // from --password-stdin
};

// Returns the exit code. Throws ArchiveEngineError, std::system_error or
// std::filesystem::filesystem_error for the harness to report.
using CommandFunction = std::function<int(const Invocation&)>;

struct Command {
    QString name;
    QString usage; // one line, without the program name
    CommandFunction run;
    // When set, the command is another program's, beside this one: it is run in place of this
    // process with the same arguments and standard input.
    QString program;
};

struct Registration {
    explicit Registration(Command command);
};

int run(const QStringList& args);
// Refuses the run `args` because `native`, one of its paths (or the working folder), is not
// UTF-8, saying so in the program's words as the command's failure. Returns the exit code.
int refuseNotText(const QStringList& args, const QByteArray& native);

// Writes to standard output through one buffer, flushed in large blocks.
class Output {
public:
    Output();
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    void write(const QByteArray& bytes);
    QByteArray& buffer() { return m_buffer; }
    void flushIfLarge();
    void flush();

private:
    QByteArray m_buffer;
};

// Appends `text` as a JSON string literal.
void appendJsonString(QByteArray& out, const QString& text);

// Reports a usage error for a command and returns the usage exit code.
int usageError(const QString& message);

} // namespace harness
