// brimvale-preview: renders the first pages of a PDF for the preview panel, in a process of its
// own. A hostile document can keep the PDF library busy forever (a page tree that lists itself)
// or for minutes; a thread cannot be stopped, a process can: the program kills this one at its
// deadline, and the window never waits on the library.
//
//     brimvale-preview pdf PATH WIDTH MAXPAGES MAXBYTES
//
// The program hands it the file it opened itself: PATH is "/proc/self/fd/N", N a descriptor this
// process inherits, so the document read is the one the program checked whatever its name leads
// to by now.
// writes the pages in the stream format of ui/PdfPageStream.h on standard output and exits 0;
// exits 1 when the document cannot be read, 2 on a wrong command line.
#include "platform/HelperProcess.h"
#include "ui/PdfPageStream.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>

#include <fcntl.h>
#include <sys/resource.h>

#include <cstdio>
#include <unistd.h>

namespace {

// The page's shape is the document's to choose; a sliver a mile long is drawn at most this
// many times as tall as it is wide.
constexpr double maximumAspect = 4.0;
constexpr rlim_t maximumAddressSpace = rlim_t(2) << 30;

bool writeAll(const QByteArray& bytes) {
    return platform::HelperProcess::writeAll(STDOUT_FILENO, bytes);
}

void limitSelf() {
    platform::HelperProcess::tieToStarter();
    // A backstop for the deadline the program keeps.
    const rlimit cpu{120, 120};
    ::setrlimit(RLIMIT_CPU, &cpu);
    platform::HelperProcess::limitAddressSpace(maximumAddressSpace, false);
}

} // namespace

int main(int argc, char* argv[]) {
    limitSelf();
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 6 || arguments.at(1) != QLatin1String("pdf")) {
        std::fputs("usage: brimvale-preview pdf PATH WIDTH MAXPAGES MAXBYTES\n", stderr);
        return 2;
    }
    bool widthOk = false, pagesOk = false, bytesOk = false;
    const int width = arguments.at(3).toInt(&widthOk);
    const int maximumPages = arguments.at(4).toInt(&pagesOk);
    const qint64 maximumBytes = arguments.at(5).toLongLong(&bytesOk);
    if (!widthOk || !pagesOk || !bytesOk || width < 1 || width > 8192 || maximumPages < 0 ||
        maximumBytes < 0)
        return 2;

    QPdfDocument document;
    if (document.load(arguments.at(2)) != QPdfDocument::Error::None)
        return 1;
    const int count = document.pageCount();
    if (count <= 0)
        return 1;
    // Pages are megabytes each: a larger pipe takes them in fewer rounds.
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1024 * 1024);
    if (!writeAll(PdfPageStream::header(quint32(count))))
        return 1;

    qint64 written = 0;
    for (int index = 0; index < count && index < maximumPages; ++index) {
        const QSizeF points = document.pagePointSize(index);
        if (points.width() <= 0 || points.height() <= 0)
            break;
        const double aspect = qMin(points.height() / points.width(), maximumAspect);
        const int height = qMax(1, int(width * aspect));
        const qint64 bytes = qint64(width) * height * 4;
        if (bytes > maximumBytes - written)
            break;
        const QImage rendered = document.render(index, QSize(width, height));
        if (rendered.isNull())
            break;
        // Paper is white where the page draws nothing.
        QImage page(width, height, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            QPainter painter(&page);
            painter.drawImage(0, 0, rendered);
        }
        if (!writeAll(PdfPageStream::page(page)))
            return 1;
        written += bytes;
    }
    return 0;
}
