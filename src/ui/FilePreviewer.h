#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class ElidedLabel;
class PreviewView;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The one preview panel of the program: a floating tool window with the file's preview on the
// left (a read-only text view for documents and text files, else the preview view) and a
// column of file details on the right.
class FilePreviewer : public QObject {
    Q_OBJECT
public:
    // Made on first use, kept for the life of the process.
    static FilePreviewer& shared();

    // Shows the file at `filePath`: `text` in the text view when there is one (the caller reads
    // it off the main thread with OfficePreview::previewText), else the file itself in the
    // preview view. A visible panel is reused in place. `previewFolder`, when given, is the
    // preview folder the file was extracted into: it holds decrypted content, so it is removed
    // when the panel shows another file, when the panel closes and when the program quits.
    // `modifiedAt` is the date the archive holds for the entry; without one the details leave
    // the date out (the copy's dates are those of the moment it was made).
    void show(const QString& filePath, const std::optional<QString>& text,
              const QString& previewFolder = {},
              const std::optional<QDateTime>& modifiedAt = std::nullopt);

    // Removes every preview folder handed to the panel.
    void removeAllPreviewFolders();

    QWidget* panel() const { return panel_; }
    PreviewView* previewView() const { return previewView_; }
    QPlainTextEdit* textPreviewView() const { return textPreviewView_; }
    QLineEdit* findField() const { return findField_; }
    QLabel* fileIconView() const { return fileIconView_; }
    ElidedLabel* fileNameLabel() const { return fileNameLabel_; }
    ElidedLabel* fileTypeLabel() const { return fileTypeLabel_; }
    ElidedLabel* fileSizeLabel() const { return fileSizeLabel_; }
    ElidedLabel* modificationDateLabel() const { return modificationDateLabel_; }

private:
    FilePreviewer();

    void createPanel();
    void releasePanel();
    void panelClosed();
    void updateFileDetails(const QString& filePath);
    void showModifiedAt();
    // Looks the panel's own texts up again after a switch of the interface language.
    void retranslatePanel();
    void updatePreviewContent(const QString& filePath, const std::optional<QString>& text);
    QWidget* makeDetailsView();
    QWidget* metadataRow(const char* titleKey, ElidedLabel*& valueLabel);
    void takePreviewFolder(const QString& folder);
    void removePreviewFolder(const QString& folder);

    QPointer<QWidget> panel_;
    // The window that was active when the panel came: it is active again when the panel closes.
    QPointer<QWidget> returnTo_;
    PreviewView* previewView_ = nullptr;
    QPlainTextEdit* textPreviewView_ = nullptr;
    QLineEdit* findField_ = nullptr;
    QLabel* fileIconView_ = nullptr;
    ElidedLabel* fileNameLabel_ = nullptr;
    ElidedLabel* fileTypeLabel_ = nullptr;
    ElidedLabel* fileSizeLabel_ = nullptr;
    ElidedLabel* modificationDateLabel_ = nullptr;

    QString shownFile_;
    std::optional<QDateTime> shownModifiedAt_;
    QString currentFolder_;
    QSet<QString> folders_;
};
