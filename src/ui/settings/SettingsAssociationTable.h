#pragma once

#include <QList>
#include <QPointer>
#include <QScrollArea>

class ArchiveWorkspaceModel;
class ElidedLabel;
class QCheckBox;
class QLabel;

// The archive kinds the program can open by default, one check box each. A check box changes
// the model's choice at once; making the program the default opener is the page's own button.
class SettingsAssociationTable : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsAssociationTable(ArchiveWorkspaceModel* model, QWidget* parent = nullptr);

    // One check box per kind, in the order of the kinds.
    const QList<QCheckBox*>& checkBoxes() const { return m_checks; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void sync();
    void retranslate();

    QPointer<ArchiveWorkspaceModel> m_model;
    QLabel* m_formatHeader = nullptr;
    QLabel* m_extensionsHeader = nullptr;
    QList<QCheckBox*> m_checks;
    // The note of each kind that has one, with its key.
    QList<QPair<ElidedLabel*, QString>> m_notes;
};
