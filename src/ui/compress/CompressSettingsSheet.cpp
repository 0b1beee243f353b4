/*
 * Lays out the settings for a new archive and binds each control to a CompressionChoices object
 * owned by the caller. Edits are written into that object as they are made, and showChoices()
 * copies it back into the controls after a change that can affect several of them. The compress
 * button validates the choices and hands the format and password to one callback; cancelling goes
 * to the other. With a cancel callback set, the sheet does not close itself: the owner does so by
 * calling dismiss().
 */
#include "ui/compress/CompressSettingsSheet.h"

#include "model/ArchiveWorkspaceModel.h"
#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/compress/CompressionChoices.h"
#include "ui/controls/Accessibility.h"
#include "ui/controls/LabeledPicker.h"
#include "ui/controls/PlainText.h"
#include "ui/controls/SectionBox.h"
#include "ui/style/QVStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* caption(int pixelSize, QWidget* parent) {
    auto* label = ui::plainLabel(new QLabel(parent));
    label->setFont(QVStyle::font(pixelSize, QFont::Medium));
    QVStyle::setTextColour(label, QVStyle::secondaryLabelColor());
    return label;
}

// A masked field drawn like the other fields of the window: white, rounded, a thin border.
QLineEdit* maskedField(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setFixedHeight(26);
    field->setFont(QVStyle::font(13));
    field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px;"
                                        " background: white; padding: 0 8px; }")
                             .arg(QVStyle::border().name()));
    ui::sayFieldOnTab(field);
    return field;
}

// The texts follow the order of levelKeys(), so a row in the picker is also an index into that
// list.
QStringList levelTexts() {
    QStringList texts;
    for (const QString& key : CompressionSheetRules::levelKeys())
        texts << L10n::s(key);
    return texts;
}

// Uses the level's numeric value as an index into levelKeys(). The enum, levelKeys() and
// CompressionLevels::allCases must keep the same order: picking row 2 stores allCases[2], and the
// text shown for it is looked up again by int(level).
QString levelText(CompressionLevel level) {
    return L10n::s(CompressionSheetRules::levelKeys().value(int(level)));
}

} // namespace

// `choices` is used without a null check and must outlive the sheet, whereas a null model only
// makes browsing do nothing. Texts and values are filled in before the signals are connected, so
// filling the controls does not write back into the choices.
CompressSettingsSheet::CompressSettingsSheet(ArchiveWorkspaceModel* model,
                                             CompressionChoices* choices, CompressAction onCompress,
                                             std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), m_model(model), m_choices(choices), m_onCompress(std::move(onCompress)),
      m_onCancel(std::move(onCancel)) {
    setObjectName(QStringLiteral("compressSettingsSheet"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    // Save location.
    auto* saveSection = new SectionBox(Qt::AlignCenter, this);
    auto* saveRow = new QWidget(saveSection);
    auto* saveLayout = new QHBoxLayout(saveRow);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    m_saveTitle = caption(12, saveRow);
    m_path = new ElidedLabel(QString(), 1, saveRow);
    m_path->setFont(QVStyle::font(12));
    QVStyle::setTextColour(m_path, QVStyle::secondaryLabelColor());
    m_path->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_browse = new QPushButton(saveRow);
    // Push buttons in a dialog are auto-default, and one with the focus would take over Enter.
    // With this off here and on Cancel, Enter in a field goes to the default button, Compress.
    m_browse->setAutoDefault(false);
    m_saveTitle->setBuddy(m_browse);
    m_path->setDescribes(m_browse);
    saveLayout->addWidget(m_saveTitle);
    saveLayout->addWidget(m_path, 1);
    saveLayout->addWidget(m_browse);
    saveSection->contentLayout()->addWidget(saveRow);
    column->addWidget(saveSection);

    // Format and level.
    auto* pickSection = new SectionBox(Qt::AlignCenter, this);
    auto* pickRow = new QWidget(pickSection);
    auto* pickLayout = new QHBoxLayout(pickRow);
    pickLayout->setContentsMargins(0, 0, 0, 0);
    pickLayout->setSpacing(28);
    // The format values serve both as the visible text and as the raw value passed to
    // formatChanged(), so they are not translated, unlike the level texts.
    m_format = new LabeledPicker(QString(), CompressionSheetRules::formatValues(), pickRow);
    m_level = new LabeledPicker(QString(), levelTexts(), pickRow);
    pickLayout->addWidget(m_format);
    pickLayout->addWidget(m_level);
    pickLayout->addStretch(1);
    pickSection->contentLayout()->addWidget(pickRow);
    column->addWidget(pickSection);

    // Filters.
    auto* filterSection = new SectionBox(Qt::AlignLeft, this);
    m_filtersTitle = caption(13, filterSection);
    m_ignoreTemp = new QCheckBox(filterSection);
    m_ignoreVCS = new QCheckBox(filterSection);
    m_ignoreHidden = new QCheckBox(filterSection);
    // The casts give the list a single element type; a braced list of QLabel and QCheckBox
    // pointers could not be deduced.
    for (QWidget* row : {static_cast<QWidget*>(m_filtersTitle), static_cast<QWidget*>(m_ignoreTemp),
                         static_cast<QWidget*>(m_ignoreVCS), static_cast<QWidget*>(m_ignoreHidden)})
        filterSection->addRow(row);
    column->addWidget(filterSection);

    // Password, for the formats that can be encrypted.
    m_passwordSection = new SectionBox(Qt::AlignLeft, this);
    m_passwordTitle = caption(13, m_passwordSection);
    m_password = maskedField(m_passwordSection);
    m_confirm = maskedField(m_passwordSection);
    m_passwordTitle->setBuddy(m_password);
    m_passwordSection->addRow(m_passwordTitle);
    m_passwordSection->contentLayout()->addWidget(m_password);
    m_passwordSection->contentLayout()->addWidget(m_confirm);
    column->addWidget(m_passwordSection);

    m_validation = ui::plainLabel(new QLabel(this));
    m_validation->setFont(QVStyle::font(12));
    m_validation->setWordWrap(true);
    QVStyle::setTextColour(m_validation, QColor(255, 59, 48));
    m_validation->hide();
    column->addWidget(m_validation);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->addStretch(1);
    m_cancel = new QPushButton(this);
    m_cancel->setAutoDefault(false);
    m_compress = new QPushButton(this);
    m_compress->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_compress);
    column->addLayout(buttons);

    retranslate();
    showChoices();

    connect(m_browse, &QPushButton::clicked, this, &CompressSettingsSheet::chooseOutputPath);
    connect(m_format, &LabeledPicker::selectionChanged, this,
            &CompressSettingsSheet::formatChanged);
    // A combo box reports index -1 when nothing is selected, so the range is checked before the
    // index is used in allCases.
    connect(m_level->picker(), &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < int(CompressionLevels::allCases.size()))
            m_choices->level = CompressionLevels::allCases[size_t(index)];
    });
    // This and the handlers below write each edit straight into the choices. Cancel therefore does
    // not undo them, and the next sheet opened on the same object shows them again.
    connect(m_ignoreTemp, &QCheckBox::toggled, this,
            [this](bool on) { m_choices->ignoreTemp = on; });
    connect(m_ignoreVCS, &QCheckBox::toggled, this, [this](bool on) { m_choices->ignoreVCS = on; });
    connect(m_ignoreHidden, &QCheckBox::toggled, this,
            [this](bool on) { m_choices->ignoreHidden = on; });
    connect(m_password, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_choices->password = text; });
    connect(m_confirm, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_choices->passwordConfirm = text; });
    connect(m_cancel, &QPushButton::clicked, this, &CompressSettingsSheet::reject);
    connect(m_compress, &QPushButton::clicked, this, &CompressSettingsSheet::validateAndCompress);
}

// Copies the choices into the controls. The check boxes and password fields need no signal
// blocking, because their handlers only store the value just read from the choices.
void CompressSettingsSheet::showChoices() {
    m_path->setText(m_choices->outputPath
                        ? *m_choices->outputPath
                        : L10n::s(QStringLiteral("compress.saveLocation.placeholder")));
    // The label may cut a long path short; the tooltip carries it whole.
    m_path->setToolTip(ui::plainToolTip(m_choices->outputPath.value_or(QString())));
    {
        // Without the blocker, setting the selection could call formatChanged() from within the
        // refresh it started.
        const QSignalBlocker quiet(m_format);
        m_format->setSelection(CompressionFormats::rawValue(m_choices->format()));
    }
    {
        // The blocker sits on the inner combo box because the level handler is connected to that,
        // not to the LabeledPicker around it.
        const QSignalBlocker quiet(m_level->picker());
        m_level->setSelection(levelText(m_choices->level));
    }
    m_ignoreTemp->setChecked(m_choices->ignoreTemp);
    m_ignoreVCS->setChecked(m_choices->ignoreVCS);
    m_ignoreHidden->setChecked(m_choices->ignoreHidden);
    m_password->setText(m_choices->password);
    m_confirm->setText(m_choices->passwordConfirm);
    // Only some formats take a password, so the section comes and goes with the format, and the
    // sheet's height is fitted to what remains.
    m_passwordSection->setVisible(m_choices->takesPassword());
    adjustSize();
}

// Applies a newly picked format. A message about the previous format is dropped, and all the
// controls are refreshed because changeFormat() works on the whole set of choices.
void CompressSettingsSheet::formatChanged(const QString& raw) {
    if (raw == m_choices->selectedFormat)
        return;
    m_choices->changeFormat(raw);
    setValidationMessage(std::nullopt);
    showChoices();
}

// Asks for the archive's location, offering a name from the current choices. Cancelling the
// question keeps the earlier path, if there was one.
void CompressSettingsSheet::chooseOutputPath() {
    if (!m_model)
        return;
    const std::optional<QString> chosen =
        m_model->chooseArchiveOutputPath(m_choices->format(), m_choices->suggestedFileName());
    if (!chosen)
        return;
    m_choices->outputPath = *chosen;
    showChoices();
}

// Clears the old message first, so a corrected form does not keep showing it. If validation gives
// a message, the sheet stays open and the callback is not called.
void CompressSettingsSheet::validateAndCompress() {
    setValidationMessage(std::nullopt);
    const CompressionSheetRules::Submission submission =
        CompressionSheetRules::validate(*m_choices);
    if (submission.validationMessage) {
        setValidationMessage(submission.validationMessage);
        return;
    }
    // The callback is expected to close the sheet, as CompressPage does, so nothing of the sheet
    // is used after it.
    if (m_onCompress)
        m_onCompress(submission.format, submission.password);
}

// Shows the message under the fields, or hides the label when there is none, and refits the height
// either way.
void CompressSettingsSheet::setValidationMessage(const std::optional<QString>& message) {
    m_validationMessage = message;
    m_validation->setText(message.value_or(QString()));
    m_validation->setVisible(message.has_value());
    adjustSize();
}

// Escape, the Cancel button and closing the window all arrive here. The callback replaces the
// usual closing, so it must lead to dismiss(): in CompressPage it calls setShowSettings(false),
// which does. Without a callback the sheet closes itself.
void CompressSettingsSheet::reject() {
    if (m_onCancel)
        m_onCancel();
    else
        dismiss();
}

// Goes straight to QDialog::done(), since reject() would call the cancel callback again.
// CompressPage closes the sheet this way after a successful submission too, so the result code
// does not tell compressing from cancelling; the callbacks do.
void CompressSettingsSheet::dismiss() {
    QDialog::done(QDialog::Rejected);
}

void CompressSettingsSheet::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

// Sets every text in the interface language. The constructor calls it before showChoices(), and
// each language change calls it again.
void CompressSettingsSheet::retranslate() {
    setWindowTitle(L10n::s(QStringLiteral("compress.start")));
    m_saveTitle->setText(L10n::s(QStringLiteral("compress.saveLocation")));
    m_browse->setText(L10n::s(QStringLiteral("compress.browse")));
    // "Browse…" alone does not say what it is for.
    m_browse->setAccessibleName(L10n::s(QStringLiteral("compress.saveLocation.browse.name")));
    m_format->setTitle(L10n::s(QStringLiteral("compress.format")));
    m_level->setTitle(L10n::s(QStringLiteral("compress.level")));
    {
        // Replacing the values can move the combo box's current row. Unblocked, that would
        // overwrite the chosen level, which is needed on the last line here to restore the
        // selection.
        const QSignalBlocker quiet(m_level->picker());
        m_level->setValues(levelTexts());
        m_level->setSelection(levelText(m_choices->level));
    }
    m_filtersTitle->setText(L10n::s(QStringLiteral("compress.filterOptions")));
    m_ignoreTemp->setText(L10n::s(QStringLiteral("compress.ignoreTemp")));
    m_ignoreVCS->setText(L10n::s(QStringLiteral("compress.ignoreVCS")));
    m_ignoreHidden->setText(L10n::s(QStringLiteral("compress.ignoreHidden")));
    m_passwordTitle->setText(L10n::s(QStringLiteral("compress.passwordProtection")));
    m_password->setPlaceholderText(L10n::s(QStringLiteral("compress.password.placeholder")));
    // A placeholder disappears once something is typed, so the same text is also set as the name
    // that assistive technology reads.
    m_password->setAccessibleName(m_password->placeholderText());
    m_confirm->setPlaceholderText(L10n::s(QStringLiteral("compress.password.confirm")));
    m_confirm->setAccessibleName(m_confirm->placeholderText());
    m_cancel->setText(L10n::s(QStringLiteral("common.cancel")));
    m_compress->setText(L10n::s(QStringLiteral("compress.compressNow")));
    // Only the placeholder depends on the language; a chosen path is left as shown.
    if (!m_choices->outputPath)
        m_path->setText(L10n::s(QStringLiteral("compress.saveLocation.placeholder")));
}
