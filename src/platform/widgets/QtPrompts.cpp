#include "platform/widgets/QtPrompts.h"

#include "platform/widgets/PlainMessage.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace platform {

namespace {

QMessageBox::Icon iconFor(AlertStyle style) {
    switch (style) {
    case AlertStyle::informational:
        return QMessageBox::Information;
    case AlertStyle::warning:
        return QMessageBox::Warning;
    case AlertStyle::critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

void configure(QFileDialog& dialog, const PanelRequest& request) {
    if (!request.title.isEmpty())
        dialog.setWindowTitle(request.title);
    else if (!request.message.isEmpty())
        dialog.setWindowTitle(request.message);
    if (!request.startFolder.isEmpty())
        dialog.setDirectory(request.startFolder);
    if (!request.confirmButton.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.confirmButton);
    if (!request.nameFilters.isEmpty()) {
        dialog.setNameFilters(request.nameFilters);
        dialog.selectNameFilter(request.nameFilters.constFirst());
    } else if (!request.mimeTypeFilters.isEmpty()) {
        dialog.setMimeTypeFilters(request.mimeTypeFilters);
    }
    dialog.setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
}

// A file dialog that closes the lists it has popped up before it goes. Typing a path shows a
// list of the names that complete it, and Return accepts the dialog with that list still up;
// the window manager then hands the keyboard back to the window while a popup still counts as
// open, and the toolkit drops that hand-over as a stale one. The window would take keys without
// ever becoming the active one again, and a screen reader ignores every event of it.
class PanelDialog : public QFileDialog {
public:
    explicit PanelDialog(QWidget* parent) : QFileDialog(parent) {}

    void done(int result) override {
        // Every popup open now is this dialog's own: it keeps the rest of the program blocked.
        QWidget* closed = nullptr;
        while (QWidget* popup = QApplication::activePopupWidget()) {
            if (popup == closed)
                break;
            popup->hide();
            closed = popup;
        }
        QFileDialog::done(result);
    }
};

// Takes files and folders together. The desktop's own dialogs pick one kind or the other, so
// this one is Qt's: its list selects several rows of either kind, a double-click or Return on a
// folder still goes into it, and the confirm button takes whatever is selected as it stands
// rather than going into a selected folder.
class FilesAndFoldersDialog final : public PanelDialog {
public:
    explicit FilesAndFoldersDialog(QWidget* parent) : PanelDialog(parent) {
        setOption(QFileDialog::DontUseNativeDialog, true);
        setFileMode(QFileDialog::ExistingFiles);
    }

    void accept() override {
        const QStringList chosen = selectedFiles();
        const bool allThere =
            !chosen.isEmpty() && std::all_of(chosen.cbegin(), chosen.cend(),
                                             [](const QString& p) { return QFileInfo::exists(p); });
        if (allThere)
            QDialog::accept();
        else
            QFileDialog::accept(); // says what is missing
    }
};

} // namespace

QtPrompts::QtPrompts(QWidget* parentWindow) : m_parent(parentWindow) {}

QWidget* QtPrompts::parentWindow() const {
    if (m_parent)
        return m_parent;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    // Just after another prompt closed the window may not be active again yet; a prompt of
    // its own still belongs to it, so it stays above it and gives the keyboard back to it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(window) && window->isVisible())
            return window;
    }
    return nullptr;
}

int QtPrompts::alert(const AlertRequest& request) {
    QMessageBox box(parentWindow());
    box.setIcon(iconFor(request.style));
    box.setText(request.message);
    box.setInformativeText(request.informative);
    showPlainText(box);
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < request.buttons.size(); ++i) {
        // The last button dismisses, as Escape does; Return presses the one the request names.
        const auto role = i == 0                            ? QMessageBox::AcceptRole
                          : i == request.buttons.size() - 1 ? QMessageBox::RejectRole
                                                            : QMessageBox::ActionRole;
        QPushButton* button = box.addButton(request.buttons.at(i), role);
        if (i == request.defaultButton)
            box.setDefaultButton(button);
        if (i == request.buttons.size() - 1 && i > 0)
            box.setEscapeButton(button);
        buttons << button;
    }
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

std::optional<QString> QtPrompts::password(const PasswordRequest& request) {
    QDialog dialog(parentWindow());
    // Named for screen readers by the request's first line, already in the user's language; the
    // title bar keeps the program's name, as the alerts do, where a sentence would be cut short.
    dialog.setAccessibleName(request.message);
    // Said after the name in every language: a screen reader reads out a dialog's own texts only
    // where they hold three words or more, so a line written without spaces (Chinese, Japanese)
    // went unsaid. The texts below are tied to each other, so that it reads the description
    // instead of them, and reads it once.
    dialog.setAccessibleDescription(request.informative);
    auto* layout = new QVBoxLayout(&dialog);
    auto* message = new QLabel(request.message, &dialog);
    message->setTextFormat(Qt::PlainText);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* informative = new QLabel(request.informative, &dialog);
    informative->setTextFormat(Qt::PlainText);
    informative->setWordWrap(true);
    layout->addWidget(informative);
    message->setBuddy(informative);
    auto* field = new QLineEdit(&dialog);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(request.placeholder);
    // The placeholder is the field's only label; a reader takes it as a description alone.
    field->setAccessibleName(request.placeholder);
    field->setObjectName(QStringLiteral("passwordField"));
    field->setMinimumWidth(260);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton(request.confirmButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(request.cancelButton, QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return field->text();
}

QStringList QtPrompts::openPanel(const PanelRequest& request) {
    if (request.kind == PanelRequest::Kind::openFilesAndFolders) {
        FilesAndFoldersDialog dialog(parentWindow());
        configure(dialog, request);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedFiles();
    }
    PanelDialog dialog(parentWindow());
    configure(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (request.kind == PanelRequest::Kind::openFolder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                           : QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    QStringList chosen = dialog.selectedFiles();
    if (!request.allowsMultipleSelection && chosen.size() > 1)
        chosen = chosen.mid(0, 1);
    return chosen;
}

std::optional<QString> QtPrompts::savePanel(const PanelRequest& request) {
    PanelDialog dialog(parentWindow());
    configure(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!request.defaultName.isEmpty())
        dialog.selectFile(request.defaultName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace platform
