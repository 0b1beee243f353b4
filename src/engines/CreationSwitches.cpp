#include "engines/CreationSwitches.h"

#include <optional>

namespace CreationSwitches {

namespace {

const QStringList& temporaryPatterns() {
    static const QStringList patterns{QStringLiteral("*.tmp"), QStringLiteral("*.temp"),
                                      QStringLiteral("*~"),    QStringLiteral("~$*"),
                                      QStringLiteral("*.swp"), QStringLiteral(".~lock.*#")};
    return patterns;
}

const QStringList& versionControlNames() {
    static const QStringList names{QStringLiteral(".git"), QStringLiteral(".svn"),
                                   QStringLiteral(".hg"), QStringLiteral(".bzr"),
                                   QStringLiteral("CVS")};
    return names;
}

// The name patterns ('*' and '?' wildcards) of the items the options leave out.
QStringList excludedNamePatterns(const ArchiveCreationOptions& options) {
    QStringList patterns;
    if (options.excludeHidden)
        patterns << QStringLiteral(".*");
    if (options.excludeTemporary)
        patterns << temporaryPatterns();
    if (options.excludeVersionControl)
        patterns << versionControlNames();
    return patterns;
}

// The 7-Zip tool's preset (0 to 9), also xz's, and the rar tool's method (0 to 5) for a level;
// none for `standard`, which leaves each tool at its own default.
std::optional<int> sevenZipLevel(CompressionLevel level) {
    static constexpr int presets[] = {0, 1, 3, 5, 7, 9};
    if (level == CompressionLevel::standard)
        return std::nullopt;
    return presets[int(level)];
}

std::optional<int> rarMethod(CompressionLevel level) {
    if (level == CompressionLevel::standard)
        return std::nullopt;
    return int(level);
}

} // namespace

QStringList sevenZip(const ArchiveCreationOptions& options, CompressionFormat format) {
    QStringList switches;
    if (format != CompressionFormat::tar) {
        if (const std::optional<int> preset = sevenZipLevel(options.level))
            switches << QStringLiteral("-mx") + QString::number(*preset);
    }
    // "*/" keeps each pattern off the chosen items themselves (they are archived under their bare
    // names) and, the exclusion being recursive, lets it match at every depth inside them.
    for (const QString& pattern : excludedNamePatterns(options))
        switches << QStringLiteral("-xrw!*/") + pattern;
    return switches;
}

QStringList rar(const ArchiveCreationOptions& options) {
    QStringList switches;
    if (const std::optional<int> method = rarMethod(options.level))
        switches << QStringLiteral("-m") + QString::number(*method);
    // A mask without a path would match the chosen items themselves; "*/" reaches the same
    // name inside them at any depth, and "/*" what a folder of that name holds.
    for (const QString& pattern : excludedNamePatterns(options)) {
        switches << QStringLiteral("-x*/") + pattern
                 << QStringLiteral("-x*/") + pattern + QStringLiteral("/*");
    }
    return switches;
}

QStringList xz(const ArchiveCreationOptions& options) {
    // xz on every core writes a stream of independent blocks: as fast as the cores allow,
    // readable by any xz reader, and decodable in parallel later. The tools' clean environment
    // keeps XZ_OPT out.
    QStringList switches{QStringLiteral("-T0"), QStringLiteral("--stdout")};
    if (const std::optional<int> preset = sevenZipLevel(options.level))
        switches << QStringLiteral("-") + QString::number(*preset);
    return switches;
}

QStringList tar(const ArchiveCreationOptions& options, const QString& archive) {
    QStringList switches{QStringLiteral("-cf"), archive};
    const QStringList patterns = excludedNamePatterns(options);
    if (patterns.isEmpty())
        return switches;
    // A wildcard never crosses a "/", and every pattern needs two names before its own: every
    // member is "./<chosen>/...", so a chosen item itself is never matched, only what lies
    // inside it (at any depth: the patterns match after any "/").
    switches << QStringLiteral("--no-wildcards-match-slash");
    const QString inside = QStringLiteral("--exclude=*/*/");
    for (const QString& pattern : patterns) {
        if (pattern == QLatin1String(".*")) {
            // Every name that starts with "." but is neither "." nor "..".
            switches << inside + QStringLiteral(".[!.]*") << inside + QStringLiteral("..?*");
        } else {
            switches << inside + pattern;
        }
    }
    return switches;
}

} // namespace CreationSwitches
