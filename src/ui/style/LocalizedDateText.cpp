#include "ui/style/LocalizedDateText.h"

#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/utypes.h>

#include <memory>

namespace LocalizedDateText {

namespace {

const UChar* utf16(const QString& text) {
    return reinterpret_cast<const UChar*>(text.utf16());
}

} // namespace

QString format(const QDateTime& date, const QString& skeleton, const QLocale& locale) {
    if (!date.isValid())
        return {};
    const QByteArray localeId = locale.name().toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateTimePatternGenerator, decltype(&udatpg_close)> generator(
        udatpg_open(localeId.constData(), &status), udatpg_close);
    QString pattern(64, Qt::Uninitialized);
    int32_t length = 0;
    if (U_SUCCESS(status)) {
        length = udatpg_getBestPattern(generator.get(), utf16(skeleton), int32_t(skeleton.size()),
                                       reinterpret_cast<UChar*>(pattern.data()),
                                       int32_t(pattern.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            status = U_ZERO_ERROR;
            pattern.resize(length);
            length = udatpg_getBestPattern(
                generator.get(), utf16(skeleton), int32_t(skeleton.size()),
                reinterpret_cast<UChar*>(pattern.data()), int32_t(pattern.size()), &status);
        }
    }
    // Without the library's patterns the locale's own long format still names every field.
    if (U_FAILURE(status))
        return locale.toString(date.toLocalTime(), QLocale::LongFormat);
    pattern.resize(length);

    std::unique_ptr<UDateFormat, decltype(&udat_close)> formatter(
        udat_open(UDAT_PATTERN, UDAT_PATTERN, localeId.constData(), nullptr, 0, utf16(pattern),
                  int32_t(pattern.size()), &status),
        udat_close);
    if (U_FAILURE(status))
        return locale.toString(date.toLocalTime(), QLocale::LongFormat);
    const UDate when = UDate(date.toMSecsSinceEpoch());
    QString text(128, Qt::Uninitialized);
    length = udat_format(formatter.get(), when, reinterpret_cast<UChar*>(text.data()),
                         int32_t(text.size()), nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        text.resize(length);
        length = udat_format(formatter.get(), when, reinterpret_cast<UChar*>(text.data()),
                             int32_t(text.size()), nullptr, &status);
    }
    if (U_FAILURE(status))
        return locale.toString(date.toLocalTime(), QLocale::LongFormat);
    text.resize(length);
    return text;
}

} // namespace LocalizedDateText
