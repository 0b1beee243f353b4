#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// How an alert presents itself: information for success, warning for failures and questions.
enum class AlertStyle { informational, warning, critical };

struct AlertRequest {
    AlertStyle style = AlertStyle::informational;
    QString message;     // the bold first line
    QString informative; // the explanation below it
    // In order: the primary button first, the dismissing one ("Close", "Cancel", "OK") last.
    QStringList buttons;
    // The button Return presses. A question whose primary answer destroys something ("Replace",
    // "Clear") names the dismissing button here, so a stray Return keeps things.
    int defaultButton = 0;
};

// Shown texts are literal: a file named "<h1>out" reads as "<h1>out", never as markup.

// A modal alert with a masked text field.
struct PasswordRequest {
    AlertStyle style = AlertStyle::informational;
    QString message;
    QString informative;
    QString placeholder;
    QString confirmButton;
    QString cancelButton;
};

struct PanelRequest {
    // openFilesAndFolders: any mix of files and folders, for a list of things to compress.
    enum class Kind { openFiles, openFolder, openFilesAndFolders, save };
    Kind kind = Kind::openFiles;
    QString title;
    QString message;       // what the user is asked to choose
    QString confirmButton; // empty: the panel's own wording
    QString startFolder;   // empty: wherever the panel starts by itself
    QString defaultName;   // save panels only
    // MIME type names the panel offers; empty allows any file.
    QStringList mimeTypeFilters;
    // Named filters such as "Archives (*.zip *.7z)", offered in this order with the first one
    // chosen; when set they stand in place of mimeTypeFilters.
    QStringList nameFilters;
    bool allowsMultipleSelection = false;
    bool canCreateFolders = false;
};

// Everything the model asks the user. Every call is modal and runs on the main thread; the
// answer comes back when the user has answered.
class Prompts {
public:
    virtual ~Prompts() = default;

    // The index of the pressed button in `request.buttons`; -1 when the alert was closed
    // without pressing any of them.
    virtual int alert(const AlertRequest& request) = 0;
    // The typed text (empty when nothing was typed) on confirm, nothing on cancel.
    virtual std::optional<QString> password(const PasswordRequest& request) = 0;
    // The chosen absolute paths; empty when the user did not confirm.
    virtual QStringList openPanel(const PanelRequest& request) = 0;
    // The chosen absolute path, nothing when the user did not confirm.
    virtual std::optional<QString> savePanel(const PanelRequest& request) = 0;
};

// Answers as a user who dismisses everything would: used where no interface exists (the bench
// harness, a program started without a window).
class DismissingPrompts final : public Prompts {
public:
    int alert(const AlertRequest&) override { return -1; }
    std::optional<QString> password(const PasswordRequest&) override { return std::nullopt; }
    QStringList openPanel(const PanelRequest&) override { return {}; }
    std::optional<QString> savePanel(const PanelRequest&) override { return std::nullopt; }
};

} // namespace platform
