#pragma once

#include <QString>

#include <array>
#include <optional>

// The segments that narrow a list of archive actions or saved passwords by purpose: all, the
// compressions, the extractions. Widget-free.
namespace PurposeFilter {

enum class Filter { all, compression, extraction };

inline constexpr std::array<Filter, 3> allCases = {Filter::all, Filter::compression,
                                                   Filter::extraction};

// "all", "compression", "extraction"
QString rawValue(Filter filter);
// Exactly one of the raw values.
std::optional<Filter> fromRawValue(const QString& raw);
// The key of the filter's segment title.
QString titleKey(Filter filter);
// Whether an item of the given purpose passes.
bool admits(Filter filter, bool isCompression);

} // namespace PurposeFilter
