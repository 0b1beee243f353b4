#pragma once

#include "text/AppLanguage.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// Marks a string literal as a localization key that is looked up later, so the check that
// every key has a text finds it.
#define L10N_KEY(key) key

// Looks user-visible texts up by their dotted key in the string table of the interface
// language. A key no table holds comes back unchanged.
namespace L10n {

QString s(const QString& key);
QString s(const QString& key, AppLanguage language);

// The text of `key` with its one placeholder (%@, %d, %ld, %lld, %1$@ ...) filled. The argument
// is inserted literally: a '%' inside it is never read as a placeholder.
QString format(const QString& key, const QString& argument);
QString format(const QString& key, qint64 argument);

// The text of `key` with its placeholders filled in order: a plain one ("%@", "%d") takes the
// argument after the previous plain one, a numbered one ("%2$@") the argument it names. A
// placeholder without an argument stays as written; arguments are inserted literally.
QString format(const QString& key, const QStringList& arguments);

// Fills the first placeholder of `pattern`; exposed for tests and the fuzzer.
QString fillPlaceholder(const QString& pattern, const QString& argument);
QString fillPlaceholders(const QString& pattern, const QStringList& arguments);
// How many placeholders `pattern` holds ("%%" is none).
int placeholderCount(const QString& pattern);

// The formatting locale of the saved language (the user's own for `system`).
QLocale locale();
// The raw value of the language whose table `system` shows: the first of the user's preferred
// languages that has a table, "en" when none has.
QString systemLocalization();

// Parses a ".strings" table: `"key" = "value";` pairs with C-style escapes and comments.
// Malformed input yields the pairs read before the fault.
QHash<QString, QString> parseStringsTable(const QByteArray& bytes);

// The languages whose table folder exists under the resource root (never `system`).
bool hasTable(AppLanguage language);

// Forget the loaded tables (tests point the resource root elsewhere).
void resetForTesting();

} // namespace L10n
