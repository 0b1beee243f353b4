#pragma once

#include "ui/compress/CompressSettingsSheet.h"
#include "ui/compress/CompressionChoices.h"

#include <QPointer>
#include <QWidget>

class ArchiveWorkspaceModel;
class CompressTablePanel;
class DropTargetView;
class QLabel;
class QVBoxLayout;
class RoundActionButton;

// Where files and folders are gathered into the compression list and a new archive is started.
// An empty list shows a large click-or-drop target; a list shows the add, clear and start
// buttons above the list's table. Start opens the settings sheet, whose values the page keeps
// while it is shown.
class CompressPage : public QWidget {
    Q_OBJECT
public:
    explicit CompressPage(ArchiveWorkspaceModel* model, QWidget* parent = nullptr);

    CompressionChoices& choices() { return m_choices; }
    bool showSettings() const { return m_sheet != nullptr; }
    void setShowSettings(bool shown);
    CompressSettingsSheet* settingsSheet() const { return m_sheet; }

    QWidget* toolbar() const { return m_toolbar; }
    RoundActionButton* addButton() const { return m_add; }
    RoundActionButton* clearButton() const { return m_clear; }
    RoundActionButton* startButton() const { return m_start; }
    // The drop target while the list is empty, the table while it is not.
    DropTargetView* dropTarget() const { return m_dropTarget; }
    CompressTablePanel* tablePanel() const { return m_panel; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void syncContent();
    void syncBusy();
    void retranslate();
    void clearList();
    void compress(CompressionFormat format, std::optional<QString> password);

    QPointer<ArchiveWorkspaceModel> m_model;
    CompressionChoices m_choices;
    QPointer<CompressSettingsSheet> m_sheet;

    QWidget* m_topSpacer = nullptr;
    QWidget* m_toolbar = nullptr;
    RoundActionButton* m_add = nullptr;
    RoundActionButton* m_clear = nullptr;
    RoundActionButton* m_start = nullptr;
    QLabel* m_hint = nullptr;
    QVBoxLayout* m_middle = nullptr;
    DropTargetView* m_dropTarget = nullptr;
    CompressTablePanel* m_panel = nullptr;
};
