#include "ui/style/LocalizedDate.h"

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

} // namespace

QString localizedDate(const QDateTime& when, const QString& skeleton, const QLocale& locale) {
    // Qt formats only fixed patterns; the locale data that orders the fields of a skeleton
    // and names its months comes from ICU, which Qt itself is built on.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale =
        icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    if (U_SUCCESS(status)) {
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(icuLocale, status));
        if (U_SUCCESS(status)) {
            const icu::UnicodeString pattern =
                generator->getBestPattern(toUnicode(skeleton), status);
            icu::SimpleDateFormat format(pattern, icuLocale, status);
            if (U_SUCCESS(status)) {
                icu::UnicodeString out;
                format.format(UDate(when.toMSecsSinceEpoch()), out);
                return toQString(out);
            }
        }
    }
    return locale.toString(when.toLocalTime(), QLocale::LongFormat);
}

} // namespace ui
