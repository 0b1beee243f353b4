/*
 * Writes a byte count as localized text. Zero and counts below 1,000 have strings of their own;
 * larger ones are divided by 1,000 until they fit a unit, then rounded, trimmed and put into that
 * unit's format.
 */
#include "ui/style/ByteCountText.h"

#include "text/L10n.h"

#include <array>
#include <cmath>

namespace ByteCountText {

QString file(qint64 bytes, const QLocale& locale) {
    if (bytes == 0)
        return L10n::s(QStringLiteral("size.zero"));
    if (bytes < 1000)
        return L10n::count(QStringLiteral("size.bytes"), bytes, {locale.toString(bytes)});

    struct Unit {
        const char* key;
        int decimals;
    };
    static constexpr std::array<Unit, 5> units{{{L10N_KEY("size.kb"), 0},
                                                {L10N_KEY("size.mb"), 1},
                                                {L10N_KEY("size.gb"), 2},
                                                {L10N_KEY("size.tb"), 2},
                                                {L10N_KEY("size.pb"), 2}}};
    double value = double(bytes) / 1000.0;
    size_t unit = 0;
    // A value that rounds up to 1,000 of its unit is shown in the next unit ("1 MB", never
    // "1,000 KB").
    while (unit + 1 < units.size()) {
        // Rounds as the final text will: 999,950 bytes is 999.95 KB, which rounds to 1,000, so it
        // moves on and shows as 1 MB, while 999,499 bytes stays 999 KB.
        const double scale = std::pow(10.0, units[unit].decimals);
        if (std::round(value * scale) / scale < 1000.0)
            break;
        value /= 1000.0;
        ++unit;
    }
    QString number = locale.toString(value, 'f', units[unit].decimals);
    // Whole kilobytes must skip the trimming, or 500 would shrink to 5. With decimals, 1.50
    // becomes 1.5, and 2.00 loses its zeros and then its point.
    if (units[unit].decimals > 0) {
        const QString point = locale.decimalPoint();
        const QString zero = locale.zeroDigit();
        while (number.endsWith(zero))
            number.chop(zero.size());
        if (number.endsWith(point))
            number.chop(point.size());
    }
    return L10n::format(QLatin1String(units[unit].key), number);
}

QString file(qint64 bytes) {
    return file(bytes, L10n::locale());
}

} // namespace ByteCountText
