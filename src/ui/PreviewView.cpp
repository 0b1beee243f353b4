/*
 * Shows a file as an image, as rendered PDF pages or as a card with its icon and details.
 * setFile() puts up the card, then starts a helper process for a PDF or else an image decode on
 * another thread; either replaces the card only when it has something to show. Both read the
 * descriptor opened here, not the path. Work for an earlier file may end late: generation_ tells
 * an outdated decode, and renderer_ names the one helper still listened to.
 */
#include "ui/PreviewView.h"

#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/FileDetails.h"
#include "ui/PdfPageStream.h"

#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::UniqueFd;

namespace {

// Symbolic links are followed, so a link to a regular file passes. A path that cannot be examined
// counts as not regular.
bool isRegularFile(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The regular file at `path`, opened for reading; none for anything else (a pipe is never
// waited on, a terminal never taken).
UniqueFd openRegularFile(const QString& path) {
    if (!isRegularFile(path))
        return {};
    // The path may name something else by now, so the opened descriptor is examined again below.
    // O_NONBLOCK keeps the open from waiting if a pipe has taken the file's place.
    UniqueFd fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // The helper inherits it at its number, which must not be one of its standard streams.
    if (fd.get() <= STDERR_FILENO)
        fd = UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    return fd;
}

// "Scan.PNG" gives "png", and a name without a suffix gives an empty format.
QByteArray formatOf(const QString& name) {
    return QFileInfo(name).suffix().toLower().toLatin1();
}

constexpr int pageMargin = 16;
constexpr int pageSpacing = 12;
// Pages are rendered for the view's width in device pixels, within these bounds.
constexpr int minimumRenderWidth = 400;
constexpr int maximumRenderWidth = 1600;

// The height keeps the reader's default. The page and byte limits are the same ones the helper
// gets as arguments in startPdf().
PdfPageStream::Limits pageLimits() {
    PdfPageStream::Limits limits;
    limits.maximumWidth = maximumRenderWidth;
    limits.maximumPages = PreviewView::maximumPdfPages;
    limits.maximumBytes = PreviewView::maximumPdfBytes;
    return limits;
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
        // In an area of 500 × 500, an image of 2000 × 1000 is drawn at 500 × 250, while one of 100
        // × 50 keeps its size.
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

// The rendered pages one below the other, each as wide as the column allows.
class PreviewView::PageColumn : public QWidget {
public:
    using QWidget::QWidget;
    void setPages(const QList<QImage>& pages) {
        pages_ = pages;
        fitHeight(width());
        update();
    }
    // Has to add up the same heights and gaps as paintEvent(). For a width of 332 the pages are
    // 300 wide, so a single page of 600 × 800 pixels becomes 400 high and the column 16 + 400 + 12
    // = 428. The gap after the last page serves as the bottom margin.
    void fitHeight(int width) {
        const int inner = qMax(1, width - 2 * pageMargin);
        int height = pageMargin;
        for (const QImage& page : pages_)
            height += pageHeight(page, inner) + pageSpacing;
        setFixedHeight(height);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const int inner = qMax(1, width() - 2 * pageMargin);
        int top = pageMargin;
        for (const QImage& page : pages_) {
            const QRect target(pageMargin, top, inner, pageHeight(page, inner));
            // Scaling a page is costly, so only those in the exposed area are drawn; top still
            // moves past the others.
            if (target.intersects(event->rect())) {
                painter.drawImage(target, page);
                painter.setPen(palette().color(QPalette::Mid));
                // A one-pixel outline reaches one pixel beyond the rectangle's width and height,
                // so it is drawn that much smaller.
                painter.drawRect(target.adjusted(0, 0, -1, -1));
            }
            top += target.height() + pageSpacing;
        }
    }

private:
    // The product is taken in 64 bits, and the bounds of 1 keep a null image from dividing by zero
    // and a very flat page from vanishing.
    static int pageHeight(const QImage& page, int width) {
        return qMax(1, int(qint64(page.height()) * width / qMax(1, page.width())));
    }
    QList<QImage> pages_;
};

namespace {

// Keeps the page column as wide as the visible area, and as tall as its pages then are.
class PageScrollArea : public QScrollArea {
public:
    // The scroll area takes ownership of the column. The column's height is set through fit, so
    // this class needs to know it only as a QWidget.
    PageScrollArea(QWidget* column, std::function<void(int)> fit, QWidget* parent)
        : QScrollArea(parent), fit_(std::move(fit)) {
        setWidget(column);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The height is set first, because the base class works out the scroll range from the
        // column's size.
        fit_(viewport()->width());
        QScrollArea::resizeEvent(event);
    }

private:
    std::function<void(int)> fit_;
};

} // namespace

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
    cardReason_ = new QLabel(fileCard_);
    cardReason_->setWordWrap(true);
    cardReason_->setForegroundRole(QPalette::PlaceholderText);
    cardReason_->setHidden(true);
    for (QLabel* label : {cardKind_, cardSize_, cardReason_}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        card->addWidget(label);
    }
    card->addStretch();
    stack_->addWidget(fileCard_);

    canvas_ = new ImageCanvas(this);
    stack_->addWidget(canvas_);

    pdfArea_ = new QWidget(this);
    auto* pdfLayout = new QVBoxLayout(pdfArea_);
    pdfLayout->setContentsMargins(0, 0, 0, 0);
    pdfLayout->setSpacing(0);
    pdfNote_ = new QLabel(pdfArea_);
    pdfNote_->setTextFormat(Qt::PlainText);
    pdfNote_->setAlignment(Qt::AlignCenter);
    pdfNote_->setForegroundRole(QPalette::PlaceholderText);
    pdfNote_->setContentsMargins(8, 8, 8, 0);
    pdfNote_->setHidden(true);
    pdfLayout->addWidget(pdfNote_);
    // Made without a parent, since PageScrollArea takes it over through setWidget().
    pageColumn_ = new PageColumn;
    auto* column = pageColumn_;
    pageArea_ = new PageScrollArea(
        column, [column](int width) { column->fitHeight(width); }, pdfArea_);
    pdfLayout->addWidget(pageArea_);
    stack_->addWidget(pdfArea_);

    renderDeadline_ = new QTimer(this);
    renderDeadline_->setSingleShot(true);
    connect(renderDeadline_, &QTimer::timeout, this, [this] {
        if (!renderer_)
            return;
        // Set before the kill, so that rendererFinished() can tell this end from a crash and still
        // show the pages that came.
        renderTimedOut_ = true;
        // The helper may be stuck in the library for good: only a kill ends it.
        renderer_->kill();
    });

    imageWatcher_ = new QFutureWatcher<QImage>(this);
    connect(imageWatcher_, &QFutureWatcher<QImage>::finished, this, [this] {
        // The number was stored when the decode began. After clear(), or when a PDF follows, the
        // watcher still holds the old future, and its lower number gives it away.
        const quint64 generation = imageWatcher_->property("generation").toULongLong();
        if (generation != generation_ || imageWatcher_->future().resultCount() == 0)
            return;
        const QImage image = imageWatcher_->result();
        // Not an image the reader knows: the card stays up.
        if (image.isNull())
            return;
        image_ = image;
        canvas_->setImage(image_);
        setMode(Mode::image);
        emit contentChanged();
    });
    // Comes last because it writes to labels of both the card and the PDF area.
    retranslate();
}

PreviewView::~PreviewView() {
    // A decode still running holds no reference to this view; its result is dropped.
    imageWatcher_->disconnect(this);
    stopRenderer();
    // The process objects go with the view: helpers still running are ended and reaped first.
    for (QProcess* process : findChildren<QProcess*>()) {
        process->kill();
        process->waitForFinished(5000);
    }
}

int PreviewView::pdfPageCount() const {
    return mode_ == Mode::pdf ? pdfPageCount_ : 0;
}

QString PreviewView::cardKind() const {
    return cardKind_->text();
}

QString PreviewView::cardReason() const {
    // isHidden() asks about the label's own flag, so the answer is the same while the window is
    // not on screen.
    return cardReason_->isHidden() ? QString() : cardReason_->text();
}

QString PreviewView::helperPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/brimvale-preview");
}

// Emits contentChanged() once the card is up, and again later if an image or the PDF's outcome
// changes the view.
void PreviewView::setFile(const QString& path, const QString& name) {
    clear();
    path_ = path;
    name_ = name.isEmpty() ? QFileInfo(path).fileName() : name;
    showFileCard();
    setMode(Mode::file);
    // Shared so that the decode keeps the descriptor open until it ends, even if the view is gone.
    // For a PDF it may be closed on return, as the helper has inherited its own copy by then.
    const auto file = std::make_shared<UniqueFd>(openRegularFile(path));
    if (!file->valid()) {
        emit contentChanged();
        return;
    }
    // False means that the file is not a PDF or cannot be rendered here, and the image decode gets
    // its turn.
    if (startPdf(file->get())) {
        emit contentChanged();
        return;
    }
    // The decoder tells an image by its content; anything else gives no image and the card
    // stays.
    imageWatcher_->setProperty("generation", generation_);
    imageWatcher_->setFuture(QtConcurrent::run(
        [file, format = formatOf(name_)] { return readImage(file->get(), format); }));
    emit contentChanged();
}

void PreviewView::clear() {
    // From here on a decode still running is outdated, and its result will be ignored.
    ++generation_;
    stopRenderer();
    path_.clear();
    name_.clear();
    image_ = QImage();
    canvas_->setImage({});
    pdfPages_.clear();
    pdfPageCount_ = 0;
    pageColumn_->setPages({});
    pdfNote_->hide();
    setCardReason(nullptr);
    setMode(Mode::empty);
}

// Runs on a pool thread, so it must not touch widgets or members of the view.
QImage PreviewView::readImage(int fd, const QByteArray& format) {
    QFile device;
    // The descriptor belongs to the UniqueFd the caller holds, so the QFile must not close it.
    if (!device.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    QImageReader reader(&device, format);
    // Turns the picture the way its metadata asks, as cameras record it.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The reader is asked for the smaller size up front: an image twice as wide as high ends at
    // maximumImageSide by half of that. If the format does not tell its size beforehand, the image
    // is read as it is.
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
        // Empty mode is the card page with the card hidden. This follows the switch, because the
        // stacked layout shows the widget it makes current.
        fileCard_->setVisible(mode == Mode::file);
        break;
    case Mode::image:
        stack_->setCurrentWidget(canvas_);
        break;
    case Mode::pdf:
        stack_->setCurrentWidget(pdfArea_);
        break;
    }
}

void PreviewView::showFileCard() {
    const FileDetails details = FileDetails::read(path_, name_);
    cardIcon_->setPixmap(details.icon.pixmap(128, 128));
    cardName_->setText(details.name);
    cardKind_->setText(details.kind);
    cardSize_->setText(details.size);
}

void PreviewView::setCardReason(const char* key) {
    // The key is kept, not its text, so that retranslate() can look it up in a new language. Only
    // the pointer is stored, so pass a string literal.
    cardReasonKey_ = key;
    cardReason_->setHidden(key == nullptr);
    retranslate();
}

void PreviewView::retranslate() {
    cardReason_->setText(cardReasonKey_ ? L10n::s(QString::fromLatin1(cardReasonKey_)) : QString());
    const QLocale locale = L10n::locale();
    // With 3 pages shown of 10 the note gives both numbers; when all are shown it is empty.
    pdfNote_->setText(pdfPages_.size() < pdfPageCount_
                          ? L10n::format(QStringLiteral("preview.pdfPagesShown"),
                                         QStringList{locale.toString(pdfPages_.size()),
                                                     locale.toString(pdfPageCount_)})
                          : QString());
    pageArea_->setAccessibleName(L10n::s(QStringLiteral("preview.title")));
}

void PreviewView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // The card's kind and size are written in the interface language.
        if (!path_.isEmpty() && stack_->currentWidget() == fileCard_)
            showFileCard();
    }
    QWidget::changeEvent(event);
}

bool PreviewView::startPdf([[maybe_unused]] int fd) {
#ifdef BRIMVALE_HAVE_QTPDF
    // The kind by the name and the first bytes, read without moving the file's offset.
    QByteArray head(16 * 1024, Qt::Uninitialized);
    const ssize_t got = ::pread(fd, head.data(), size_t(head.size()), 0);
    // The array starts uninitialized, so it is cut to the bytes really read; a failed read leaves
    // it empty.
    head.truncate(got > 0 ? qsizetype(got) : 0);
    if (!QMimeDatabase()
             .mimeTypeForFileNameAndData(name_, head)
             .inherits(QStringLiteral("application/pdf")))
        return false;
    const QString helper = helperPath();
    if (!QFileInfo(helper).isExecutable())
        return false;
    // A view 300 wide at a pixel ratio of 2 asks for 560 × 2 = 1120 pixels; at a ratio of 3 the
    // 1680 are cut to 1600.
    const int renderWidth = qBound(
        minimumRenderWidth, int(qMax(width(), 560) * devicePixelRatioF()), maximumRenderWidth);
    auto* process = new QProcess(this);
    process->setProgram(helper);
    // The helper reads the file this view opened: it inherits the descriptor at the same number.
    process->setArguments({QStringLiteral("pdf"), QStringLiteral("/proc/self/fd/%1").arg(fd),
                           QString::number(renderWidth), QString::number(maximumPdfPages),
                           QString::number(maximumPdfBytes)});
    // Runs in the child between fork and exec and clears close-on-exec there only. In this process
    // the flag stays set, so other programs started from here do not inherit the file.
    process->setChildProcessModifier([fd] { ::fcntl(fd, F_SETFD, 0); });
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    renderer_ = process;
    pageReader_ = std::make_unique<PdfPageStream::Reader>(pageLimits());
    renderTimedOut_ = false;
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process != renderer_)
            return;
        // A helper that sends what no renderer would is not listened to any longer.
        if (!pageReader_->feed(process->readAllStandardOutput()))
            process->kill();
    });
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus status) {
                if (process != renderer_)
                    return;
                // Output may still be waiting when the process ends. It has to be read before
                // rendererFinished() judges whether the stream is whole.
                pageReader_->feed(process->readAllStandardOutput());
                rendererFinished(status == QProcess::NormalExit && exitCode == 0);
            });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // A helper that never started sends no finished signal; after other errors, such as a
        // crash, that signal still does the work.
        if (process == renderer_ && error == QProcess::FailedToStart)
            rendererFinished(false);
    });
    // Started before the process, because a failed start may be reported from within start(), and
    // stopRenderer() must then find the timer running to stop it.
    renderDeadline_->start(renderDeadlineMs_);
    process->start();
    return true;
#else
    return false;
#endif
}

// Also called when no helper runs. It resets pageReader_, so the handlers that use the reader are
// disconnected before control returns to the event loop.
void PreviewView::stopRenderer() {
    renderDeadline_->stop();
    QProcess* process = std::exchange(renderer_, nullptr);
    pageReader_.reset();
    if (!process)
        return;
    process->disconnect(this);
    if (process->state() == QProcess::NotRunning) {
        // Deleted later and not at once, since this can be running inside one of the process's own
        // signals.
        process->deleteLater();
        return;
    }
    // Killed now, reaped when it is gone; the window does not wait for it.
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->kill();
}

// Copies what it needs from the reader before stopRenderer() destroys it.
void PreviewView::rendererFinished(bool clean) {
    const bool timedOut = renderTimedOut_;
    // A normal exit is not enough: a stream that stops in the middle of a page does not count as
    // whole.
    const bool whole = clean && !pageReader_->failed() && pageReader_->atRecordBoundary();
    QList<QImage> pages = pageReader_->failed() ? QList<QImage>() : pageReader_->pages();
    const int count = int(qMin<quint32>(pageReader_->documentPageCount(), INT_MAX));
    stopRenderer();
    // Three pages followed by the deadline are shown; three pages followed by a crash are not. A
    // normal end without any page counts as unreadable.
    if (pages.isEmpty() || (!whole && !timedOut)) {
        setCardReason(timedOut ? L10N_KEY("preview.reason.timedOut")
                               : L10N_KEY("preview.reason.unreadable"));
        emit contentChanged();
        return;
    }
    // Pages that came before the deadline are shown, and the note says how many there are.
    pdfPages_ = std::move(pages);
    // The header's count is only a claim: if it says 2 and 3 pages came, the count becomes 3.
    pdfPageCount_ = qMax(count, int(pdfPages_.size()));
    pageColumn_->setPages(pdfPages_);
    // Builds the note from the pages and the count, so both have to be set by now.
    retranslate();
    pdfNote_->setVisible(pdfPages_.size() < pdfPageCount_);
    setMode(Mode::pdf);
    emit contentChanged();
}
