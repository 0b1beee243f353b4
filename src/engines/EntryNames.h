#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Member names as the archive holds them. A name is a string of bytes, mostly UTF-8; old
// archives hold Latin-1, code-page or Shift-JIS bytes that are not. Such a name travels through
// listing, selection and extraction as a string in which every byte that is not part of a UTF-8
// character stands as one character of U+EF80..U+EFFF (a private-use block; the tool uses the
// same block for the same purpose), so that two names differing only in such bytes stay two
// names and the file written carries the archive's own bytes. A UTF-8 character inside that
// block is held as its three bytes, which keeps the mapping exact both ways.
namespace EntryNames {

// The archive's bytes as a member name.
QString fromBytes(QByteArrayView bytes);
// The bytes a member name stands for: the name of the file to write, the argument for the tool.
QByteArray toBytes(QStringView name);
// Whether the name holds bytes that are not UTF-8.
bool hasRawBytes(QStringView name);
// The name for a person to read: each byte that is not UTF-8 shown as its Windows-1252 (Latin-1)
// letter, so "caf\xE9.txt" reads "café.txt" and stays apart from "caf\xE8.txt".
QString readable(const QString& name);

} // namespace EntryNames
