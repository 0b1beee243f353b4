#pragma once

#include <QString>

#include <array>
#include <optional>

// The interface languages the program ships string tables for. The raw value names the
// table folder ("zh-Hans.lproj") and the formatting locale.
enum class AppLanguage { system, en, zhHans, zhHant, ja, ko, de, es, fr, it, ptBR, ru, tr };

namespace AppLanguages {

inline constexpr std::array<AppLanguage, 13> allCases = {
    AppLanguage::system, AppLanguage::en, AppLanguage::zhHans, AppLanguage::zhHant, AppLanguage::ja,
    AppLanguage::ko,     AppLanguage::de, AppLanguage::es,     AppLanguage::fr,     AppLanguage::it,
    AppLanguage::ptBR,   AppLanguage::ru, AppLanguage::tr};

QString rawValue(AppLanguage language);
inline QString id(AppLanguage language) {
    return rawValue(language);
}
// Exactly one of the thirteen raw values, case-sensitive.
std::optional<AppLanguage> fromRawValue(const QString& raw);

// The saved interface language ("appLanguage"), read afresh on every call; zhHans when
// nothing valid is saved.
AppLanguage saved();
// Stores the language and keeps "AppleLanguages" in step with it.
void setSaved(AppLanguage language);

inline constexpr const char* kAppLanguageKey = "appLanguage";
inline constexpr const char* kPreferredLanguagesKey = "AppleLanguages";

} // namespace AppLanguages
