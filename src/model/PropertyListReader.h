#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <optional>

// Reads property lists (binary, XML and the old text form) from outside: the downloaded
// version file and the update settings. Binary and XML go through libplist; the old text form,
// which Debian's libplist cannot read, through a small reader of our own.
//
// Values come out as Qt types:
//   dictionary -> QVariantMap (text keys)     array   -> QVariantList
//   text       -> QString                     integer -> qint64, exact
//   real       -> double (NaN and infinities kept as they are)
//   Boolean    -> bool                        date    -> QDateTime (UTC)
//   data       -> QByteArray                  keyed-archive reference -> an invalid QVariant
//
// Input from a server is hostile until read, and libplist 2.2 trusts its input's shape: a
// binary list nested a few hundred thousand levels deep overflows its stack, one whose objects
// share children grows without limit, and an XML integer out of range comes back wrapped or
// saturated. So each input is first checked against the bounds below and for integers outside
// the signed 64-bit range; a list that breaks them is no list at all.
namespace PropertyListReader {

// Containers nested deeper than this are refused.
inline constexpr int maxDepth = 128;
// So is a list of more values than this, counting a shared value once per place it appears.
inline constexpr qint64 maxValues = 1 << 18;

// The property list `bytes` holds, or nothing when it is none of the three forms, is damaged
// or breaks the bounds.
std::optional<QVariant> read(const QByteArray& bytes);

// `text` as a decimal integer: an optional sign, then ASCII digits only (no spaces), within the
// signed 64-bit range.
std::optional<qint64> decimalInteger(QStringView text);

} // namespace PropertyListReader
