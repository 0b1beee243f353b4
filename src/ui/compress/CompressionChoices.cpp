/*
 * Turns what was picked in the compression sheet into what a compression needs: a format, creation
 * options, a file name and a checked password. The code here reads the chosen format through
 * format(), so the fallback for an unknown raw value is the same throughout.
 */
#include "ui/compress/CompressionChoices.h"

#include "text/L10n.h"

#include <QFileInfo>

CompressionFormat CompressionChoices::format() const {
    return CompressionFormats::fromRawValue(selectedFormat).value_or(CompressionFormat::zip);
}

void CompressionChoices::changeFormat(const QString& raw) {
    // The new value is stored first because format(), used for the renaming below, reads it.
    selectedFormat = raw;
    if (outputPath)
        outputPath = CompressionSheetRules::renamedForFormat(*outputPath, format());
    password.clear();
    passwordConfirm.clear();
}

QString CompressionChoices::suggestedFileName() const {
    if (outputPath)
        return CompressionFormats::normalizedFilename(QFileInfo(*outputPath).fileName(), format());
    return QStringLiteral("Archive.") + CompressionFormats::fileExtension(format());
}

ArchiveCreationOptions CompressionChoices::creationOptions() const {
    ArchiveCreationOptions options;
    options.level = level;
    options.excludeHidden = ignoreHidden;
    options.excludeTemporary = ignoreTemp;
    options.excludeVersionControl = ignoreVCS;
    return options;
}

namespace CompressionSheetRules {

Submission validate(const CompressionChoices& choices) {
    Submission submission;
    submission.format = choices.format();
    // A format without password support ends the check here, so whatever the two fields hold can
    // neither block the compression nor be handed on.
    if (!choices.takesPassword())
        return submission;
    if (choices.password != choices.passwordConfirm) {
        submission.validationMessage = L10n::s(QStringLiteral("compress.passwordMismatch"));
        return submission;
    }
    // Two empty fields match and mean no password: the optional stays unset instead of holding an
    // empty string.
    if (!choices.password.isEmpty())
        submission.password = choices.password;
    return submission;
}

QStringList formatValues() {
    QStringList values;
    for (const CompressionFormat format : CompressionFormats::allCases)
        values << CompressionFormats::rawValue(format);
    return values;
}

QStringList levelKeys() {
    return {QStringLiteral(L10N_KEY("level.storage")), QStringLiteral(L10N_KEY("level.fastest")),
            QStringLiteral(L10N_KEY("level.fast")),    QStringLiteral(L10N_KEY("level.standard")),
            QStringLiteral(L10N_KEY("level.better")),  QStringLiteral(L10N_KEY("level.best"))};
}

QString renamedForFormat(const QString& path, CompressionFormat format) {
    // Without a slash the index is -1, so the folder is empty and the whole path is taken as the
    // name. For "/a/Photos.zip" it is 2, which splits into "/a/" and "Photos.zip".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash + 1);
    return folder + CompressionFormats::normalizedFilename(path.mid(slash + 1), format);
}

} // namespace CompressionSheetRules
