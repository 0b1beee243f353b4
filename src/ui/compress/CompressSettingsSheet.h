#pragma once

#include "model/ArchiveVocabulary.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class ArchiveWorkspaceModel;
class ElidedLabel;
class LabeledPicker;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SectionBox;
struct CompressionChoices;

// The settings of a new archive: its file, format, level, filters and password. The sheet edits
// the page's choices in place, so they survive closing it; its message starts empty at every
// opening. "Compress Now" checks the two passwords and hands the format and the password on;
// the page decides what happens next.
class CompressSettingsSheet : public QDialog {
    Q_OBJECT
public:
    using CompressAction = std::function<void(CompressionFormat, std::optional<QString>)>;

    CompressSettingsSheet(ArchiveWorkspaceModel* model, CompressionChoices* choices,
                          CompressAction onCompress, std::function<void()> onCancel,
                          QWidget* parent = nullptr);

    // "Compress Now": the mismatch message, or the page's compress action.
    void validateAndCompress();
    // "Browse…": the model's save panel for the chosen format.
    void chooseOutputPath();
    // Closes the sheet without running the cancel action.
    void dismiss();

    const std::optional<QString>& validationMessage() const { return m_validationMessage; }

    // The controls, for the page's tests.
    ElidedLabel* pathLabel() const { return m_path; }
    QPushButton* browseButton() const { return m_browse; }
    LabeledPicker* formatPicker() const { return m_format; }
    LabeledPicker* levelPicker() const { return m_level; }
    QCheckBox* ignoreTempBox() const { return m_ignoreTemp; }
    QCheckBox* ignoreVCSBox() const { return m_ignoreVCS; }
    QCheckBox* ignoreHiddenBox() const { return m_ignoreHidden; }
    SectionBox* passwordSection() const { return m_passwordSection; }
    QLineEdit* passwordField() const { return m_password; }
    QLineEdit* confirmField() const { return m_confirm; }
    QLabel* validationLabel() const { return m_validation; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* compressButton() const { return m_compress; }

    static constexpr int kWidth = 520;

public slots:
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void formatChanged(const QString& raw);
    void setValidationMessage(const std::optional<QString>& message);
    void showChoices();
    void retranslate();

    QPointer<ArchiveWorkspaceModel> m_model;
    CompressionChoices* m_choices;
    CompressAction m_onCompress;
    std::function<void()> m_onCancel;
    std::optional<QString> m_validationMessage;

    QLabel* m_saveTitle = nullptr;
    ElidedLabel* m_path = nullptr;
    QPushButton* m_browse = nullptr;
    LabeledPicker* m_format = nullptr;
    LabeledPicker* m_level = nullptr;
    QLabel* m_filtersTitle = nullptr;
    QCheckBox* m_ignoreTemp = nullptr;
    QCheckBox* m_ignoreVCS = nullptr;
    QCheckBox* m_ignoreHidden = nullptr;
    SectionBox* m_passwordSection = nullptr;
    QLabel* m_passwordTitle = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_confirm = nullptr;
    QLabel* m_validation = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_compress = nullptr;
};
