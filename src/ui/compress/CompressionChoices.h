#pragma once

#include "model/ArchiveVocabulary.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the compression sheet edits. The compress page keeps one while it is shown, so the
// values outlive closing and reopening the sheet; the page left starts afresh.
struct CompressionChoices {
    // The raw value of the chosen format; one that names no format counts as ZIP.
    QString selectedFormat = QStringLiteral("ZIP");
    // Kept as the level itself, not its text, so a change of language keeps the choice.
    CompressionLevel level = CompressionLevel::standard;
    bool ignoreTemp = false;
    bool ignoreVCS = false;
    bool ignoreHidden = false;
    QString password;
    QString passwordConfirm;
    // The archive file chosen in the sheet; none: it is asked for when the compression starts.
    std::optional<QString> outputPath;

    CompressionFormat format() const;
    bool takesPassword() const { return CompressionFormats::takesPassword(format()); }
    // The format picker chose `raw`: a chosen file keeps its folder and its name without archive
    // extensions, with the new format's extension; both password fields empty.
    void changeFormat(const QString& raw);
    // The name the sheet's save panel starts with.
    QString suggestedFileName() const;
    ArchiveCreationOptions creationOptions() const;

    bool operator==(const CompressionChoices& other) const = default;
};

namespace CompressionSheetRules {

// What "Compress Now" hands on: the format and the password, or the message that stops it.
struct Submission {
    CompressionFormat format = CompressionFormat::zip;
    std::optional<QString> password;
    std::optional<QString> validationMessage;
};
Submission validate(const CompressionChoices& choices);

// The format picker's values, in order.
QStringList formatValues();
// The level picker's keys, in the order of CompressionLevels::allCases.
QStringList levelKeys();

// `path` in its folder, named for `format` (Photos.zip becomes Photos.tar.xz for XZ).
QString renamedForFormat(const QString& path, CompressionFormat format);

} // namespace CompressionSheetRules
