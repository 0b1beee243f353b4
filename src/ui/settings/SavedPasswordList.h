#pragma once

#include "model/ArchiveWorkspaceModel.h"
#include "ui/controls/PurposeFilter.h"

#include <QList>
#include <QString>

#include <optional>

// What the saved-passwords sheet shows of the model's list, without widgets.
namespace SavedPasswordList {

using Entry = ArchiveWorkspaceModel::SavedPasswordEntry;

// The purpose filter of the sheet; its segments are PurposeFilter::allCases.
using Filter = PurposeFilter::Filter;

// The entries of `filter`'s purpose whose archive path contains `searchText` (ignoring case;
// the text is not trimmed), newest first; entries of the same date keep their order.
QList<Entry> filteredEntries(const QList<Entry>& entries, Filter filter, const QString& searchText);

// A password hidden as black circles, one per character and never fewer than six, so a short
// password does not show its length.
QString maskedPassword(const QString& password);

// The date of an entry in the interface language: year, month name, day, hours and minutes.
QString formattedDate(const QDateTime& updatedAt);

} // namespace SavedPasswordList
