#include "platform/widgets/QtPrompts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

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

} // namespace

QtPrompts::QtPrompts(QWidget* parentWindow) : m_parent(parentWindow) {}

QWidget* QtPrompts::parentWindow() const {
    if (m_parent)
        return m_parent;
    return QApplication::activeWindow();
}

int QtPrompts::alert(const AlertRequest& request) {
    QMessageBox box(parentWindow());
    box.setIcon(iconFor(request.style));
    box.setText(request.message);
    box.setInformativeText(request.informative);
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < request.buttons.size(); ++i) {
        // The first button is the default; the last one dismisses, as Escape does.
        const auto role = i == 0                            ? QMessageBox::AcceptRole
                          : i == request.buttons.size() - 1 ? QMessageBox::RejectRole
                                                            : QMessageBox::ActionRole;
        QPushButton* button = box.addButton(request.buttons.at(i), role);
        if (i == 0)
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
    auto* layout = new QVBoxLayout(&dialog);
    auto* message = new QLabel(request.message, &dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* informative = new QLabel(request.informative, &dialog);
    informative->setWordWrap(true);
    layout->addWidget(informative);
    auto* field = new QLineEdit(&dialog);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(request.placeholder);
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
    QFileDialog dialog(parentWindow());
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
    QFileDialog dialog(parentWindow());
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
