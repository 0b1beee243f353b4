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

// Texts that carry a count ("3 items") have one form per plural category of their language, in
// the plural table beside the string table (Plurals.strings, `"key.one" = "%d item";`); the
// language's plural rules choose the form for the count: English has one and other, Russian
// one, few, many and other, Chinese other alone. A category a table leaves out takes the
// `other` form; a key no plural table holds comes back unchanged.
//
// The form of `key` for `count`, its placeholder filled with the count's digits.
QString count(const QString& key, qint64 count);
QString count(const QString& key, qint64 count, AppLanguage language);
// The form of `key` for `count`, its placeholders filled with `arguments` in order (as format
// does): for a text that shows the count written its own way, or more than the count.
QString count(const QString& key, qint64 count, const QStringList& arguments);
// The plural category ("one", "few", "many", "other", ...) that the rules of `language` (for
// `system`, of the language whose table `system` shows) give `count`.
QString pluralCategory(qint64 count, AppLanguage language);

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
