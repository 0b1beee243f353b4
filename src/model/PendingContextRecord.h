#pragma once

// The record the file-manager extension writes into the shared suite to hand a command over.
// Another process writes it, so every field is outside input: this reader judges it as a whole
// and never trusts a field it has not checked.

#include "platform/FileManagerMenus.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace PendingContextRecord {

extern const QString timestampKey; // seconds since 1970, a number
extern const QString actionKey;    // the action code, an integer
extern const QString pathsKey;     // the items, a list of strings
extern const QString silentKey;    // run without the window, a boolean (optional)

constexpr double kStaleAfterSeconds = platform::FileManagerMenus::kPendingStaleAfterSeconds;

enum class Verdict {
    none,       // no field of the record is there
    discarded,  // removed unread: no numeric time stamp, or stale
    incomplete, // fresh but still missing its action or paths: left for the writer to finish
    taken,      // complete: removed and read
};

struct Reading {
    Verdict verdict = Verdict::none;
    QString reason; // why a record was discarded ("noTimestamp", "stale")
    int action = 0;
    QStringList paths; // as written, in the writer's order; never empty when taken
    bool silent = false;
};

// The record's fields among the suite's values, as they are.
QVariantMap fields(const QVariantMap& values);

// Judges the record among the suite's values and removes its fields when it is spent (taken or
// discarded); other keys are never touched. Meant to run inside the suite's locked update, so a
// record written meanwhile is either wholly before or wholly after it.
Reading take(QVariantMap& values, double nowSeconds);

// Whether a path names an item the way a command may: a file-system path from the root, already
// normalized, so no "." or ".." component, no doubled or trailing separator, nothing relative
// to a working folder. Whether the item exists is the caller's check.
bool hasUsableForm(const QString& path);

} // namespace PendingContextRecord
