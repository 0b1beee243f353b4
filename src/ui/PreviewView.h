#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QWidget>

class ElidedLabel;
class QLabel;
class QStackedLayout;
class QPdfDocument;
class QPdfView;

// Shows a file the way a desktop previews it: an image scaled to fit, the pages of a PDF, or
// otherwise the file's icon, kind and size. Images are decoded off the main thread.
class PreviewView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { empty, file, image, pdf };

    explicit PreviewView(QWidget* parent = nullptr);
    ~PreviewView() override;

    void setFile(const QString& path);
    // Lets go of the file (and of any open document).
    void clear();

    QString filePath() const { return path_; }
    Mode mode() const { return mode_; }
    QImage image() const { return image_; }
    int pdfPageCount() const;

    // Images larger than this in either direction are decoded scaled down to it.
    static constexpr int maximumImageSide = 4096;
    static QImage readImage(const QString& path);

signals:
    // The shown content changed (an image finished decoding, for instance).
    void contentChanged();

private:
    class ImageCanvas;

    void setMode(Mode mode);
    void showFileCard(const QString& path);
    bool tryPdf(const QString& path);

    QString path_;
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
    ImageCanvas* canvas_ = nullptr;
    QPdfDocument* pdfDocument_ = nullptr;
    QPdfView* pdfView_ = nullptr;
};
