#include "ui/style/LocalizedDateText.h"

#include <QHash>

#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/utypes.h>

#include <memory>
#include <optional>

namespace LocalizedDateText {

namespace {

using Formatter = std::shared_ptr<UDateFormat>;

const UChar* utf16(const QString& text) {
    return reinterpret_cast<const UChar*>(text.utf16());
}

// Fills `text` through an ICU call that says how long the result is; none on failure.
template <typename Call> std::optional<QString> filled(Call call) {
    QString text(64, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = call(reinterpret_cast<UChar*>(text.data()), int32_t(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        text.resize(length);
        length = call(reinterpret_cast<UChar*>(text.data()), int32_t(text.size()), &status);
    }
    if (U_FAILURE(status))
        return std::nullopt;
    text.resize(length);
    return text;
}

// The locale's pattern for the skeleton, made into a formatter; none when ICU has neither.
Formatter makeFormatter(const QByteArray& localeId, const QString& skeleton) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateTimePatternGenerator, decltype(&udatpg_close)> generator(
        udatpg_open(localeId.constData(), &status), udatpg_close);
    if (U_FAILURE(status))
        return nullptr;
    const std::optional<QString> pattern = filled([&](UChar* out, int32_t size, UErrorCode* s) {
        return udatpg_getBestPattern(generator.get(), utf16(skeleton), int32_t(skeleton.size()),
                                     out, size, s);
    });
    if (!pattern)
        return nullptr;
    UDateFormat* format = udat_open(UDAT_PATTERN, UDAT_PATTERN, localeId.constData(), nullptr, 0,
                                    utf16(*pattern), int32_t(pattern->size()), &status);
    if (U_FAILURE(status)) {
        udat_close(format);
        return nullptr;
    }
    return Formatter(format, udat_close);
}

} // namespace

QString format(const QDateTime& date, const QString& skeleton, const QLocale& locale) {
    if (!date.isValid())
        return {};
    const QByteArray localeId = locale.name().toLatin1();
    // Making a formatter costs far more than using one, and a list formats many dates alike.
    thread_local QHash<QString, Formatter> formatters;
    const QString key = QString::fromLatin1(localeId) + QLatin1Char('|') + skeleton;
    auto found = formatters.find(key);
    if (found == formatters.end())
        found = formatters.insert(key, makeFormatter(localeId, skeleton));
    const Formatter& formatter = *found;
    const UDate when = UDate(date.toMSecsSinceEpoch());
    const std::optional<QString> text =
        formatter ? filled([&](UChar* out, int32_t size, UErrorCode* s) {
            return udat_format(formatter.get(), when, out, size, nullptr, s);
        })
                  : std::nullopt;
    // Without ICU's patterns the locale's own long format still names every field.
    return text.value_or(locale.toString(date.toLocalTime(), QLocale::LongFormat));
}

} // namespace LocalizedDateText
