#include "ui/PreviewView.h"

#include "ui/ElidedLabel.h"
#include "ui/FileDetails.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtConcurrent>

#ifdef BRIMVALE_HAVE_QTPDF
#include <QPdfDocument>
#include <QPdfView>
#endif

#include <sys/stat.h>

namespace {

bool isRegularFile(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// Draws an image scaled down to fit, centred, never scaled up.
class PreviewView::ImageCanvas : public QWidget {
public:
    using QWidget::QWidget;
    void setImage(const QImage& image) {
        image_ = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (image_.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect area = rect().adjusted(16, 16, -16, -16);
        QSize size = image_.size();
        if (size.width() > area.width() || size.height() > area.height())
            size.scale(area.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(), size);
        target.moveCenter(area.center());
        painter.drawImage(target, image_);
    }

private:
    QImage image_;
};

PreviewView::PreviewView(QWidget* parent) : QWidget(parent) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    fileCard_ = new QWidget(this);
    auto* card = new QVBoxLayout(fileCard_);
    card->addStretch();
    cardIcon_ = new QLabel(fileCard_);
    cardIcon_->setAlignment(Qt::AlignCenter);
    card->addWidget(cardIcon_);
    cardName_ = new ElidedLabel({}, 2, fileCard_);
    cardName_->setAlignment(Qt::AlignHCenter);
    QFont nameFont = cardName_->font();
    nameFont.setPixelSize(16);
    nameFont.setWeight(QFont::DemiBold);
    cardName_->setFont(nameFont);
    card->addWidget(cardName_);
    cardKind_ = new QLabel(fileCard_);
    cardSize_ = new QLabel(fileCard_);
    for (QLabel* label : {cardKind_, cardSize_}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        card->addWidget(label);
    }
    card->addStretch();
    stack_->addWidget(fileCard_);

    canvas_ = new ImageCanvas(this);
    stack_->addWidget(canvas_);

#ifdef BRIMVALE_HAVE_QTPDF
    pdfDocument_ = new QPdfDocument(this);
    pdfView_ = new QPdfView(this);
    pdfView_->setDocument(pdfDocument_);
    pdfView_->setPageMode(QPdfView::PageMode::MultiPage);
    pdfView_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    stack_->addWidget(pdfView_);
#endif

    imageWatcher_ = new QFutureWatcher<QImage>(this);
    connect(imageWatcher_, &QFutureWatcher<QImage>::finished, this, [this] {
        const quint64 generation = imageWatcher_->property("generation").toULongLong();
        if (generation != generation_ || imageWatcher_->future().resultCount() == 0)
            return;
        const QImage image = imageWatcher_->result();
        if (image.isNull())
            return;
        image_ = image;
        canvas_->setImage(image_);
        setMode(Mode::image);
        emit contentChanged();
    });
}

PreviewView::~PreviewView() {
    // A decode still running holds no reference to this view; its result is dropped.
    imageWatcher_->disconnect(this);
}

int PreviewView::pdfPageCount() const {
#ifdef BRIMVALE_HAVE_QTPDF
    return mode_ == Mode::pdf ? pdfDocument_->pageCount() : 0;
#else
    return 0;
#endif
}

void PreviewView::setFile(const QString& path) {
    clear();
    path_ = path;
    showFileCard(path);
    setMode(Mode::file);
    if (!isRegularFile(path)) {
        emit contentChanged();
        return;
    }
    if (tryPdf(path)) {
        setMode(Mode::pdf);
        emit contentChanged();
        return;
    }
    // The decoder tells an image by its content; anything else gives no image and the card
    // stays.
    imageWatcher_->setProperty("generation", generation_);
    imageWatcher_->setFuture(QtConcurrent::run(&PreviewView::readImage, path));
    emit contentChanged();
}

void PreviewView::clear() {
    ++generation_;
    path_.clear();
    image_ = QImage();
    canvas_->setImage({});
#ifdef BRIMVALE_HAVE_QTPDF
    pdfDocument_->close();
#endif
    setMode(Mode::empty);
}

QImage PreviewView::readImage(const QString& path) {
    if (!isRegularFile(path))
        return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maximumImageSide || size.height() > maximumImageSide))
        reader.setScaledSize(size.scaled(maximumImageSide, maximumImageSide, Qt::KeepAspectRatio));
    return reader.read();
}

void PreviewView::setMode(Mode mode) {
    mode_ = mode;
    switch (mode) {
    case Mode::empty:
    case Mode::file:
        stack_->setCurrentWidget(fileCard_);
        fileCard_->setVisible(mode == Mode::file);
        break;
    case Mode::image:
        stack_->setCurrentWidget(canvas_);
        break;
    case Mode::pdf:
#ifdef BRIMVALE_HAVE_QTPDF
        stack_->setCurrentWidget(pdfView_);
#endif
        break;
    }
}

void PreviewView::showFileCard(const QString& path) {
    const FileDetails details = FileDetails::read(path);
    cardIcon_->setPixmap(details.icon.pixmap(128, 128));
    cardName_->setText(details.name);
    cardKind_->setText(details.kind);
    cardSize_->setText(details.size);
}

bool PreviewView::tryPdf([[maybe_unused]] const QString& path) {
#ifdef BRIMVALE_HAVE_QTPDF
    if (!QMimeDatabase().mimeTypeForFile(path).inherits(QStringLiteral("application/pdf")))
        return false;
    if (pdfDocument_->load(path) != QPdfDocument::Error::None || pdfDocument_->pageCount() == 0) {
        pdfDocument_->close();
        return false;
    }
    return true;
#else
    return false;
#endif
}
