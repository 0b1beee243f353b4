#include "ui/style/LocalizedDate.h"

#include <QHash>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace ui {

namespace {

QString toQString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::UnicodeString toUnicode(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// The formatter of a skeleton in a locale; none when ICU has no pattern for it.
std::shared_ptr<icu::SimpleDateFormat> makeFormat(const QString& skeleton, const QLocale& locale) {
    // Qt formats only fixed patterns; the locale data that orders the fields of a skeleton
    // and names its months comes from ICU, which Qt itself is built on.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale =
        icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    if (U_FAILURE(status))
        return nullptr;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_FAILURE(status))
        return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(toUnicode(skeleton), status);
    auto format = std::make_shared<icu::SimpleDateFormat>(pattern, icuLocale, status);
    return U_SUCCESS(status) ? format : nullptr;
}

} // namespace

QString localizedDate(const QDateTime& when, const QString& skeleton, const QLocale& locale) {
    // Making a formatter costs far more than using one, and a list shows many dates alike.
    // Formatters are not shared between threads.
    thread_local QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> formats;
    const QString key = locale.bcp47Name() + QLatin1Char('|') + skeleton;
    auto found = formats.find(key);
    if (found == formats.end())
        found = formats.insert(key, makeFormat(skeleton, locale));
    if (const std::shared_ptr<icu::SimpleDateFormat>& format = *found) {
        icu::UnicodeString out;
        format->format(UDate(when.toMSecsSinceEpoch()), out);
        return toQString(out);
    }
    return locale.toString(when.toLocalTime(), QLocale::LongFormat);
}

} // namespace ui
