#include "ui/FilePreviewer.h"

#include "model/PreviewedFile.h"
#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/FileDetails.h"
#include "ui/PreviewView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace {

constexpr QSize panelSize(860, 560);
constexpr QSize minimumPanelSize(640, 390);
constexpr int previewMinimumWidth = 420;
constexpr int detailsWidth = 280;

// Sizes are in device-independent pixels, the unit of the panel's geometry.
constexpr int textSize = 13;
constexpr int nameSize = 16;

// The panel keeps a light look whatever the desktop's theme, like a sheet of paper.
QPalette lightPalette() {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Mid, QColor(0xd8, 0xd8, 0xd8));
    return palette;
}

class PreviewPanelWindow : public QWidget {
public:
    PreviewPanelWindow(std::function<void()> onClose, std::function<void()> onLanguageChange)
        : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowCloseButtonHint),
          onClose_(std::move(onClose)), onLanguageChange_(std::move(onLanguageChange)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted() && onClose_)
            onClose_();
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::LanguageChange && onLanguageChange_)
            onLanguageChange_();
    }
    // Escape closes the panel as its close button does; while the find bar has the keyboard,
    // Escape closes only the bar (its own shortcut takes the key first).
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> onClose_;
    std::function<void()> onLanguageChange_;
};

// The table key of a details title, kept on the label so a language switch can look it up anew.
constexpr char kTitleKey[] = "brimvaleTitleKey";

// Selects the next match after the selection (the previous one before it), going round the
// end of the text once.
void findInText(QPlainTextEdit* text, const QString& needle, bool backward) {
    if (needle.isEmpty())
        return;
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (text->find(needle, flags))
        return;
    const QTextCursor keep = text->textCursor();
    text->moveCursor(backward ? QTextCursor::End : QTextCursor::Start);
    if (!text->find(needle, flags))
        text->setTextCursor(keep);
}

} // namespace

FilePreviewer& FilePreviewer::shared() {
    // Never destroyed: widgets must not outlive the application object, and a controller that
    // owns none at exit cannot trip over that. Its folders go when the program quits.
    static FilePreviewer* const instance = [] {
        auto* previewer = new FilePreviewer;
        qAddPostRoutine([] { shared().closeShownFile(); });
        return previewer;
    }();
    return *instance;
}

FilePreviewer::FilePreviewer() {
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            releasePanel();
            closeShownFile();
        });
    }
}

void FilePreviewer::show(std::shared_ptr<PreviewedFile> file) {
    if (!file)
        return;
    if (!panel_ || !panel_->isVisible() || !previewView_) {
        releasePanel();
        createPanel();
    }
    const std::shared_ptr<PreviewedFile> previous = std::exchange(file_, std::move(file));
    if (panel_) {
        panel_->setWindowTitle(file_->name());
        updateFileDetails();
        updatePreviewContent();
    }
    // Only now is the previous file out of every view.
    if (previous && previous != file_)
        previous->close();
    if (!panel_)
        return;
    if (QWidget* active = QApplication::activeWindow(); active && active != panel_)
        returnTo_ = active;
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void FilePreviewer::createPanel() {
    auto* panel = new PreviewPanelWindow([this] { panelClosed(); }, [this] { retranslatePanel(); });
    panel->setWindowTitle(L10n::s(QStringLiteral("preview.title")));
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    panel->setPalette(lightPalette());
    panel->setAutoFillBackground(true);
    panel->setMinimumSize(minimumPanelSize);

    auto* root = new QHBoxLayout(panel);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The preview and the text view share one area; only one of them is shown.
    auto* area = new QWidget(panel);
    area->setMinimumWidth(previewMinimumWidth);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    auto* preview = new PreviewView(area);
    areaLayout->addWidget(preview);

    auto* text = new QPlainTextEdit(area);
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setWordWrapMode(QTextOption::NoWrap);
    text->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(textSize);
    mono.setWeight(QFont::Normal);
    text->setFont(mono);
    text->document()->setDocumentMargin(16);
    text->setHidden(true);
    areaLayout->addWidget(text);

    // The find bar of the text view: Ctrl+F opens it, Enter finds the next match (Shift+Enter
    // the previous one), Escape closes it.
    auto* find = new QLineEdit(area);
    find->setPlaceholderText(L10n::s(QStringLiteral("preview.find")));
    find->setClearButtonEnabled(true);
    find->setHidden(true);
    areaLayout->addWidget(find);
    auto* openFind = new QShortcut(QKeySequence::Find, panel);
    connect(openFind, &QShortcut::activated, find, [text, find] {
        if (!text->isVisible())
            return;
        find->show();
        find->setFocus();
        find->selectAll();
    });
    connect(find, &QLineEdit::returnPressed, text,
            [text, find] { findInText(text, find->text(), false); });
    auto* findPrevious = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return), find);
    findPrevious->setContext(Qt::WidgetShortcut);
    connect(findPrevious, &QShortcut::activated, text,
            [text, find] { findInText(text, find->text(), true); });
    auto* closeFind = new QShortcut(QKeySequence(Qt::Key_Escape), find);
    closeFind->setContext(Qt::WidgetShortcut);
    connect(closeFind, &QShortcut::activated, find, [text, find] {
        find->hide();
        text->setFocus();
    });
    root->addWidget(area, 1);

    auto* separator = new QFrame(panel);
    separator->setFixedWidth(1);
    separator->setAutoFillBackground(true);
    separator->setBackgroundRole(QPalette::Mid);
    root->addWidget(separator);

    panel_ = panel;
    previewView_ = preview;
    textPreviewView_ = text;
    findField_ = find;
    root->addWidget(makeDetailsView());

    panel->resize(panelSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), panelSize);
        frame.moveCenter(screen->availableGeometry().center());
        panel->move(frame.topLeft());
    }
}

void FilePreviewer::releasePanel() {
    if (previewView_)
        previewView_->clear();
    previewView_ = nullptr;
    textPreviewView_ = nullptr;
    findField_ = nullptr;
    fileIconView_ = nullptr;
    fileNameLabel_ = nullptr;
    fileTypeLabel_ = nullptr;
    fileSizeLabel_ = nullptr;
    modificationDateLabel_ = nullptr;
    if (panel_) {
        panel_->hide();
        panel_->deleteLater();
    }
    panel_ = nullptr;
}

void FilePreviewer::panelClosed() {
    releasePanel();
    closeShownFile();
    // The panel belongs to no window, so nothing else would give the keyboard back to the one
    // the user previewed from; it still holds the row or button the preview came from.
    const QPointer<QWidget> back = std::exchange(returnTo_, nullptr);
    if (back && back->isVisible() && !back->isMinimized())
        back->activateWindow();
}

QWidget* FilePreviewer::makeDetailsView() {
    auto* column = new QWidget;
    column->setFixedWidth(detailsWidth);
    column->setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(26, 30, 22, 16);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    fileIconView_ = new QLabel(column);
    fileIconView_->setFixedSize(44, 44);
    fileIconView_->setScaledContents(false);
    fileIconView_->setAlignment(Qt::AlignCenter);
    header->addWidget(fileIconView_, 0, Qt::AlignVCenter);
    fileNameLabel_ = new ElidedLabel({}, 2, column);
    QFont nameFont = fileNameLabel_->font();
    nameFont.setPixelSize(nameSize);
    nameFont.setWeight(QFont::DemiBold);
    fileNameLabel_->setFont(nameFont);
    header->addWidget(fileNameLabel_, 1, Qt::AlignVCenter);
    layout->addLayout(header);
    layout->addSpacing(34);

    auto* rows = new QVBoxLayout;
    rows->setSpacing(30);
    rows->addWidget(metadataRow(L10N_KEY("preview.fileType"), fileTypeLabel_));
    rows->addWidget(metadataRow(L10N_KEY("preview.size"), fileSizeLabel_));
    // The one date an archive holds for an entry; there is no creation date to show.
    rows->addWidget(metadataRow(L10N_KEY("preview.modified"), modificationDateLabel_));
    layout->addLayout(rows);
    layout->addStretch();
    return column;
}

QWidget* FilePreviewer::metadataRow(const char* titleKey, ElidedLabel*& valueLabel) {
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* title = new QLabel(L10n::s(QString::fromLatin1(titleKey)), row);
    title->setProperty(kTitleKey, QString::fromLatin1(titleKey));
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPixelSize(textSize);
    title->setFont(font);
    title->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(title);
    valueLabel = new ElidedLabel(QStringLiteral("-"), 1, row);
    valueLabel->setFont(font);
    layout->addWidget(valueLabel);
    return row;
}

void FilePreviewer::retranslatePanel() {
    if (!panel_ || !findField_)
        return;
    findField_->setPlaceholderText(L10n::s(QStringLiteral("preview.find")));
    for (QLabel* title : panel_->findChildren<QLabel*>()) {
        const QVariant key = title->property(kTitleKey);
        if (key.isValid())
            title->setText(L10n::s(key.toString()));
    }
    // The kind, the size and the dates are written in the interface language.
    if (file_)
        updateFileDetails();
}

void FilePreviewer::updateFileDetails() {
    // The kind is told by the member's name; the size is the opened file's.
    const FileDetails details = FileDetails::read(file_->path(), file_->name());
    fileIconView_->setPixmap(details.icon.pixmap(44, 44));
    fileNameLabel_->setText(details.name);
    fileTypeLabel_->setText(details.kind);
    fileSizeLabel_->setText(details.size);
    showModifiedAt();
}

void FilePreviewer::showModifiedAt() {
    const std::optional<QDateTime>& modifiedAt = file_->modifiedAt();
    modificationDateLabel_->setText(FileDetails::formatted(modifiedAt));
    modificationDateLabel_->parentWidget()->setVisible(modifiedAt.has_value());
}

void FilePreviewer::updatePreviewContent() {
    if (const std::optional<QString>& text = file_->text()) {
        previewView_->clear();
        previewView_->hide();
        // Plain text only: a document's text is never read as markup.
        textPreviewView_->setPlainText(*text);
        textPreviewView_->moveCursor(QTextCursor::Start);
        textPreviewView_->verticalScrollBar()->setValue(0);
        textPreviewView_->horizontalScrollBar()->setValue(0);
        textPreviewView_->show();
        return;
    }
    textPreviewView_->setPlainText(QString());
    textPreviewView_->hide();
    findField_->hide();
    previewView_->show();
    previewView_->setFile(file_->path(), file_->name());
}

void FilePreviewer::closeShownFile() {
    if (const std::shared_ptr<PreviewedFile> file = std::exchange(file_, nullptr))
        file->close();
}
