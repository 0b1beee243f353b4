#include "engines/CreationSwitches.h"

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

int levelIndex(CompressionLevel level) {
    return int(level);
}

} // namespace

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

std::optional<int> sevenZipLevel(CompressionLevel level) {
    static constexpr int presets[] = {0, 1, 3, 5, 7, 9};
    if (level == CompressionLevel::standard)
        return std::nullopt;
    return presets[levelIndex(level)];
}

std::optional<int> rarMethod(CompressionLevel level) {
    if (level == CompressionLevel::standard)
        return std::nullopt;
    return levelIndex(level);
}

std::optional<int> xzPreset(CompressionLevel level) {
    return sevenZipLevel(level);
}

QStringList sevenZip(const ArchiveCreationOptions& options, CompressionFormat format) {
    QStringList switches;
    if (format != CompressionFormat::tar) {
        if (const std::optional<int> preset = sevenZipLevel(options.level))
            switches << QStringLiteral("-mx") + QString::number(*preset);
    }
    for (const QString& pattern : excludedNamePatterns(options))
        switches << QStringLiteral("-xrw!") + pattern;
    return switches;
}

QStringList rar(const ArchiveCreationOptions& options) {
    QStringList switches;
    if (const std::optional<int> method = rarMethod(options.level))
        switches << QStringLiteral("-m") + QString::number(*method);
    // rar applies a mask without a path to the names of the folder it starts in (all folders
    // when the mask has a wildcard); "*/" reaches the same name at any depth, and "/*" what a
    // folder of that name holds.
    for (const QString& pattern : excludedNamePatterns(options)) {
        switches << QStringLiteral("-x") + pattern << QStringLiteral("-x*/") + pattern
                 << QStringLiteral("-x*/") + pattern + QStringLiteral("/*");
    }
    return switches;
}

QStringList tar(const ArchiveCreationOptions& options, bool compressedWithXZ,
                const QString& archive) {
    const std::optional<int> preset =
        compressedWithXZ ? xzPreset(options.level) : std::optional<int>();
    QStringList switches{
        compressedWithXZ && !preset ? QStringLiteral("-cJf") : QStringLiteral("-cf"), archive};
    if (preset)
        switches << QStringLiteral("--use-compress-program=xz -") + QString::number(*preset);
    const QStringList patterns = excludedNamePatterns(options);
    if (patterns.isEmpty())
        return switches;
    // Each pattern is matched against single names: a wildcard never crosses a "/", so the
    // leading "./" of every member keeps "." from matching the hidden-name patterns.
    switches << QStringLiteral("--no-wildcards-match-slash");
    for (const QString& pattern : patterns) {
        if (pattern == QLatin1String(".*")) {
            // Every name that starts with "." but is neither "." nor "..".
            switches << QStringLiteral("--exclude=.[!.]*") << QStringLiteral("--exclude=..?*");
        } else {
            switches << QStringLiteral("--exclude=") + pattern;
        }
    }
    return switches;
}

} // namespace CreationSwitches
