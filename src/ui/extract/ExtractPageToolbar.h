#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class ArchiveWorkspaceModel;
class ElidedLabel;
class NavGlyph;
class PlainTextField;
class RoundActionButton;

// The extract page's toolbar: open, extract the selection, extract everything, back and
// forward; below them the archive's path, the search field and the preview button. It reads
// the model for what its buttons may do and calls the model's operations; the page gives it
// the rest.
class ExtractPageToolbar : public QWidget {
    Q_OBJECT
public:
    explicit ExtractPageToolbar(ArchiveWorkspaceModel* model, QWidget* parent = nullptr);

    // What the page decides.
    void setNavigation(bool canGoBack, bool canGoForward);
    void setCanPreview(bool canPreview);
    void setCurrentDirectory(const QString& folder) { m_currentDirectory = folder; }
    void setSearchText(const QString& text);
    // How many rows the search leaves, which a screen reader reads with the search field;
    // nothing while no search narrows the rows.
    void setMatchCount(std::optional<qsizetype> count);

    RoundActionButton* addButton() const { return m_add; }
    RoundActionButton* extractButton() const { return m_extract; }
    RoundActionButton* extractAllButton() const { return m_extractAll; }
    NavGlyph* backButton() const { return m_back; }
    NavGlyph* forwardButton() const { return m_forward; }
    PlainTextField* searchField() const { return m_search; }
    NavGlyph* previewButton() const { return m_preview; }
    ElidedLabel* pathLabel() const { return m_path; }

    static constexpr int kUpperRowHeight = 54;
    static constexpr int kLowerRowHeight = 32;
    static constexpr int kSearchWidth = 216;
    static constexpr int kSearchHeight = 24;

signals:
    void searchTextEdited(const QString& text);
    void backRequested();
    void forwardRequested();
    void previewRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void syncFromModel();
    void retranslate();

    QPointer<ArchiveWorkspaceModel> m_model;
    QString m_currentDirectory;
    bool m_canPreview = false;
    std::optional<qsizetype> m_matchCount;
    RoundActionButton* m_add = nullptr;
    RoundActionButton* m_extract = nullptr;
    RoundActionButton* m_extractAll = nullptr;
    NavGlyph* m_back = nullptr;
    NavGlyph* m_forward = nullptr;
    ElidedLabel* m_path = nullptr;
    PlainTextField* m_search = nullptr;
    NavGlyph* m_preview = nullptr;
};
