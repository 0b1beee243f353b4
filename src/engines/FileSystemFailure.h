#pragma once

#include "engines/HeldFolder.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <filesystem>
#include <system_error>

// Throws std::filesystem::filesystem_error for what the system refused: `what` was being done,
// at the place the user is shown (`shownNative`: its bytes as the file system stores them), and
// failed with the errno value `error`.
[[noreturn]] inline void failAt(const char* what, const QByteArray& shownNative, int error) {
    // A place below a held folder is named where the user knows it, not by its descriptor.
    throw std::filesystem::filesystem_error(
        what, std::filesystem::path(HeldFolder::shown(shownNative).toStdString()),
        std::error_code(error, std::generic_category()));
}

[[noreturn]] inline void failAt(const char* what, const QString& shown, int error) {
    failAt(what, QFile::encodeName(shown), error);
}
