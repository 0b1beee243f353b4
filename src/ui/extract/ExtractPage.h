#pragma once

#include "model/ArchiveBrowserRow.h"
#include "model/ArchiveVocabulary.h"
#include "ui/extract/ExtractBrowsing.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class ArchiveTablePanel;
class ArchiveWorkspaceModel;
class DropTargetView;
class ExtractPageToolbar;
class FooterView;
class QStackedWidget;

// The page of the extract mode: the drop target until an archive is listed, then the toolbar
// and the table of the browsed folder, with the footer below. It keeps only browsing state (the
// folder and its history, the search text, the file chosen for preview); everything else is
// the model's, read and changed through it.
class ExtractPage : public QWidget {
    Q_OBJECT
public:
    explicit ExtractPage(ArchiveWorkspaceModel* model, QWidget* parent = nullptr);

    // Browsing.
    void navigate(const QString& folder);
    void goBack();
    void goForward();
    void setSearchText(const QString& text);
    // Previews the file the preview button stands for, when there is one.
    void preview();

    const QString& currentDirectory() const { return m_history.current; }
    const ExtractBrowsing::History& history() const { return m_history; }
    const QString& searchText() const { return m_searchText; }
    const std::optional<QString>& selectedPreviewPath() const { return m_selectedPreviewPath; }
    // The member the preview button would show now.
    std::optional<QString> previewTarget() const;

    ExtractPageToolbar* toolbar() const { return m_toolbar; }
    ArchiveTablePanel* table() const { return m_table; }
    DropTargetView* dropTarget() const { return m_dropTarget; }
    FooterView* footer() const { return m_footer; }

    static constexpr int kEmptyTopHeight = 25;

protected:
    void changeEvent(QEvent* event) override;

private:
    enum class Change { folder, search, listing };
    // Builds the lines of the browsed folder again and keeps the selection to what they show.
    // After a move the row of the folder just left is current when it is shown, else the first.
    void refreshRows(Change change, const QString& left = QString());
    void archiveChanged();
    void selectionChanged();
    void openRow(int index);
    void open(const ArchiveBrowserRow& row);
    void fileDropped(const QString& path);
    void syncChrome();
    void focusTableWhenListed();

    QPointer<ArchiveWorkspaceModel> m_model;
    ExtractBrowsing::History m_history;
    QString m_searchText;
    std::optional<QString> m_selectedPreviewPath;
    // An archive was opened: the keyboard goes to its rows once they show.
    bool m_focusTablePending = false;
    // The archive the browsing state belongs to: the model announces every open, also of the
    // archive already shown, and only a different one starts the browsing afresh.
    std::optional<QString> m_archive;
    ExtractBrowsing::SearchResults m_search;

    QWidget* m_topSpace = nullptr;
    ExtractPageToolbar* m_toolbar = nullptr;
    QStackedWidget* m_middle = nullptr;
    DropTargetView* m_dropTarget = nullptr;
    ArchiveTablePanel* m_table = nullptr;
    FooterView* m_footer = nullptr;
};
