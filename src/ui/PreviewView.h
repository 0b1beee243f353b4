#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QWidget>

#include <memory>

class ElidedLabel;
namespace PdfPageStream {
class Reader;
}
class QLabel;
class QProcess;
class QScrollArea;
class QStackedLayout;
class QTimer;

// Shows a file the way a desktop previews it: an image scaled to fit, the first pages of a PDF,
// or otherwise the file's icon, kind and size. Nothing of it runs on the window's thread but the
// drawing: images are decoded on a worker thread, and PDF pages are rendered by the helper
// program (brimvale-preview), which is killed when it passes its deadline; the card then says
// why there is no preview.
class PreviewView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { empty, file, image, pdf };

    explicit PreviewView(QWidget* parent = nullptr);
    ~PreviewView() override;

    // Shows the file at `path`, named `name` (its own name when none is given: "/proc/self/fd/N"
    // names nothing). The file is opened once, here: the decoder and the helper read the file
    // opened then, however long they take and whatever the path leads to by then.
    void setFile(const QString& path, const QString& name = {});
    // Lets go of the file (and stops any rendering of it).
    void clear();

    QString filePath() const { return path_; }
    Mode mode() const { return mode_; }
    QImage image() const { return image_; }
    // Whether PDF pages are still being rendered for the file.
    bool isRendering() const { return renderer_ != nullptr; }
    // The document's page count, and the pages shown of it.
    int pdfPageCount() const;
    const QList<QImage>& pdfPages() const { return pdfPages_; }
    // Why the card shows instead of the content; empty when the file has no preview of its own.
    QString cardReason() const;
    // The kind the card names, as shown.
    QString cardKind() const;

    // Images larger than this in either direction are decoded scaled down to it.
    static constexpr int maximumImageSide = 4096;
    // Decodes the image in the file open at `fd`; `format` (a suffix) is the first kind tried.
    static QImage readImage(int fd, const QByteArray& format);

    // How long the helper may take for a document's pages, and how many it renders.
    static constexpr int defaultRenderDeadlineMs = 10000;
    static constexpr int maximumPdfPages = 50;
    static constexpr qint64 maximumPdfBytes = 64 * 1024 * 1024;
    void setRenderDeadline(int milliseconds) { renderDeadlineMs_ = milliseconds; }
    // The helper beside the program.
    static QString helperPath();

signals:
    // The shown content changed (an image finished decoding, pages arrived, the card got its
    // reason).
    void contentChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    class ImageCanvas;
    class PageColumn;

    void setMode(Mode mode);
    void showFileCard();
    void setCardReason(const char* key);
    // Looks the view's own texts up again in the interface language.
    void retranslate();
    // Starts the helper on the file open at `fd`, which it inherits, when the file is a PDF.
    bool startPdf(int fd);
    void stopRenderer();
    void rendererFinished(bool clean);

    QString path_;
    QString name_;
    Mode mode_ = Mode::empty;
    QImage image_;
    quint64 generation_ = 0;
    QFutureWatcher<QImage>* imageWatcher_ = nullptr;

    QStackedLayout* stack_ = nullptr;
    QWidget* fileCard_ = nullptr;
    QLabel* cardIcon_ = nullptr;
    ElidedLabel* cardName_ = nullptr;
    QLabel* cardKind_ = nullptr;
    QLabel* cardSize_ = nullptr;
    QLabel* cardReason_ = nullptr;
    const char* cardReasonKey_ = nullptr;
    ImageCanvas* canvas_ = nullptr;

    QWidget* pdfArea_ = nullptr;
    QLabel* pdfNote_ = nullptr;
    PageColumn* pageColumn_ = nullptr;
    QScrollArea* pageArea_ = nullptr;
    QList<QImage> pdfPages_;
    int pdfPageCount_ = 0;
    QProcess* renderer_ = nullptr;
    std::unique_ptr<PdfPageStream::Reader> pageReader_;
    QTimer* renderDeadline_ = nullptr;
    int renderDeadlineMs_ = defaultRenderDeadlineMs;
    bool renderTimedOut_ = false;
};
