#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class ElidedLabel;
class PreviewedFile;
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

    // Shows `file`, which the model opened: its text in the text view when it has one, else
    // the file itself in the preview view. A visible panel is reused in place. The panel holds
    // the file while it shows it and closes it (a copy made for the preview, decrypted content,
    // goes with it) when it shows another file, when it closes and when the program quits.
    void show(std::shared_ptr<PreviewedFile> file);

    // Closes the file the panel holds.
    void closeShownFile();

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
    void updateFileDetails();
    void showModifiedAt();
    // Looks the panel's own texts up again after a switch of the interface language.
    void retranslatePanel();
    void updatePreviewContent();
    QWidget* makeDetailsView();
    QWidget* metadataRow(const char* titleKey, ElidedLabel*& valueLabel);
    // Takes `file` as the one shown, closing the one shown before.
    void takeFile(std::shared_ptr<PreviewedFile> file);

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

    // What the panel shows (none once it closed), with the model's view of it: its name, its
    // text and the date the archive holds.
    std::shared_ptr<PreviewedFile> file_;
};
