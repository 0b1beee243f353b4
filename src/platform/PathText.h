#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// A path as the program carries it: text (QString), which gives the system the path's bytes back
// (QFile::encodeName) only when they are UTF-8. A name that is not, handed on as text, would
// come back with U+FFFD in place of its bytes, and name another file or a folder that the
// program would then make. So a path is taken as text only where the text gives its very bytes
// back; any other is refused where it comes in, before anything is made.
namespace platform::PathText {

// The text of a path the system gave as bytes (an argument, a working folder), when it gives
// those very bytes back; nothing when the path is not UTF-8.
std::optional<QString> fromNative(const QByteArray& native);

// The local path of a file URL, when the bytes it names are UTF-8; nothing for a URL that is
// no local file or names a path that is not.
std::optional<QString> fromFileUrl(const QUrl& url);

// A file URL naming `native` byte for byte, whatever the bytes: how a path that text cannot
// carry is still handed on, to be refused where it is used.
QString fileUrl(const QByteArray& native);

// Whether `path`, text from somewhere that no longer has the path's bytes (a dialog, a setting,
// a link target decoded), names what it says: it gives back bytes that read as the same text,
// and a U+FFFD in it is the name's own (the name that holds it is there), not what a name that
// is not UTF-8 became on the way.
bool isCarried(const QString& path);

} // namespace platform::PathText
