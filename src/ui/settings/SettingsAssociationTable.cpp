/*
 * Builds a scrolling table with one row per archive kind and keeps its check boxes in step with
 * the model's associated format ids. The constructor makes the rows in the order of
 * ArchiveFileTypes::associationFormats(), and sync() relies on that order to pair each box with
 * its format. A click goes to the model, and the model's change signal comes back through sync(),
 * which sets the boxes quietly. The header and note texts are filled by retranslate(), once at
 * construction and again on a language change.
 */
#include "ui/settings/SettingsAssociationTable.h"

#include "model/ArchiveVocabulary.h"
#include "model/ArchiveWorkspaceModel.h"
#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/settings/SettingsGroup.h"
#include "ui/style/QVStyle.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kHeaderHeight = 28;
constexpr int kRowHeight = 26;
// Shared by the header cell and the extensions cell of each row, so that the two line up as a
// column.
constexpr int kExtensionsWidth = 220;

} // namespace

SettingsAssociationTable::SettingsAssociationTable(ArchiveWorkspaceModel* model, QWidget* parent)
    : QScrollArea(parent), m_model(model) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The check boxes take the keyboard and scroll themselves into view; the list is no Tab stop
    // of its own.
    setFocusPolicy(Qt::NoFocus);
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it and all the rows.
    auto* content = new QWidget;
    QVStyle::fillWhite(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(content);
    header->setFixedHeight(kHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    m_formatHeader = settingsui::label(12, QFont::Medium, true, header);
    m_extensionsHeader = settingsui::label(12, QFont::Medium, true, header);
    m_extensionsHeader->setFixedWidth(kExtensionsWidth);
    headerRow->addWidget(m_formatHeader);
    headerRow->addStretch();
    headerRow->addWidget(m_extensionsHeader);
    column->addWidget(header);

    for (const auto& format : ArchiveFileTypes::associationFormats()) {
        auto* row = new QWidget(content);
        row->setFixedHeight(kRowHeight);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* check = new QCheckBox(row);
        // The box has no text of its own; the kind's name says what it is for.
        check->setAccessibleName(format.name);
        auto* name = settingsui::label(13, QFont::Normal, false, row);
        name->setText(format.name);
        name->setBuddy(check);
        line->addWidget(check);
        line->addWidget(name);
        if (format.noteKey) {
            // Cut short rather than push the extensions out of the row; the tooltip has it all.
            auto* note = new ElidedLabel(QString(), 1, row);
            note->setFont(QVStyle::font(11));
            QVStyle::setTextColour(note, QVStyle::secondaryLabelColor());
            // Ignored takes the note's own text width out of the layout, so the note gets just the
            // space left over through its stretch of 1.
            note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(note, 1);
            // The label is still empty here; retranslate() looks the key up in the current
            // language.
            m_notes.append({note, *format.noteKey});
        } else {
            line->addStretch();
        }
        auto* extensions = new ElidedLabel(format.extensions.join(QStringLiteral(", ")), 1, row);
        extensions->setFont(QVStyle::font(13));
        QVStyle::setTextColour(extensions, QVStyle::secondaryLabelColor());
        extensions->setFixedWidth(kExtensionsWidth);
        line->addWidget(extensions);
        column->addWidget(row);
        column->addWidget(new Divider(content));

        m_checks << check;
        // clicked() is not emitted by setChecked(), so sync() cannot write back to the model
        // through here. The format is captured by value and stays valid after the loop.
        connect(check, &QCheckBox::clicked, this, [this, format](bool on) {
            if (m_model)
                m_model->setAssociationFormat(format, on);
        });
    }
    column->addStretch();
    setWidget(content);

    if (m_model)
        connect(m_model, &ArchiveWorkspaceModel::associatedFormatIDsChanged, this,
                &SettingsAssociationTable::sync);
    sync();
    retranslate();
}

void SettingsAssociationTable::sync() {
    // Without a model the boxes keep the state they last had.
    if (!m_model)
        return;
    const auto& formats = ArchiveFileTypes::associationFormats();
    for (int i = 0; i < m_checks.size(); ++i) {
        // Holds back toggled() from this one box while its state is copied from the model; the
        // blocker ends with each pass of the loop.
        const QSignalBlocker quiet(m_checks[i]);
        m_checks[i]->setChecked(m_model->associatedFormatIDs().contains(formats[i].id()));
    }
}

void SettingsAssociationTable::retranslate() {
    m_formatHeader->setText(L10n::s(QStringLiteral("settings.fileFormat")));
    setAccessibleName(L10n::s(QStringLiteral("settings.fileAssociation")));
    m_extensionsHeader->setText(L10n::s(QStringLiteral("column.extensions")));
    for (const auto& [note, key] : m_notes) {
        note->setText(L10n::s(key));
        note->setToolTip(L10n::s(key));
    }
}

void SettingsAssociationTable::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QScrollArea::changeEvent(event);
}
