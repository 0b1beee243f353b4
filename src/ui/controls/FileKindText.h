#pragma once

#include <QString>

// How both tables name a file's kind from its name alone.
namespace FileKindText {

// The text after the last dot; none for a name whose only dot leads it (".profile") or ends
// it ("notes."), as a file URL gives it.
QString extension(const QString& name);
// "<EXT> File" with the extension upper-cased in the interface's locale ("GZ File" for
// archive.tar.gz), or "File" without one.
QString forFileName(const QString& name);

} // namespace FileKindText
