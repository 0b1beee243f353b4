/*
 * Turns the name of an image or symbol into a pixmap of a given size and pixel density. A name is
 * first matched to a file below the resource root, render() then draws that file as a vector or a
 * bitmap, and a placeholder stands in when either step fails. image() and symbol() run these steps
 * through cached(), which keeps finished pixmaps on the interface thread; calling render()
 * directly goes past both the cache and the placeholder.
 */
#include "ui/style/ResourceImages.h"

#include "platform/Locations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QThread>

namespace ResourceImages {

namespace {

QString folder(const char* name) {
    return platform::Locations::resourceRoot() + QLatin1Char('/') + QLatin1String(name) +
           QLatin1Char('/');
}

// The extension after the last "." of the last path component; empty when it has none.
QString extensionOf(const QString& name) {
    // A dot inside a folder name does not count: in "set.2/lock" the dot is at 3 and the slash at
    // 5, so the extension is empty.
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > slash && dot >= 0 ? name.mid(dot + 1) : QString();
}

QString withoutExtension(const QString& name) {
    // A bare trailing dot goes too: "lock." has an empty extension, and 5 - 0 - 1 keeps the 4
    // characters of "lock".
    const QString extension = extensionOf(name);
    return extension.isEmpty() && !name.endsWith(QLatin1Char('.'))
               ? name
               : name.left(name.size() - extension.size() - 1);
}

QString firstExisting(const QString& base, const QStringList& files) {
    for (const QString& file : files) {
        // Names come from the interface's own code, but a name never leaves the folder.
        if (file.isEmpty() || file.contains(QLatin1String("..")) || file.startsWith('/'))
            continue;
        const QFileInfo info(base + file);
        if (info.isFile())
            return info.filePath();
    }
    return {};
}

// Calls render() rather than symbol(), so an absent placeholder file ends in the drawn frame below
// and not in endless recursion.
QPixmap missing(QSize size, qreal devicePixelRatio, const std::optional<QColor>& tint) {
    const QString file = firstExisting(folder("Assets/Symbols"),
                                       {QLatin1String(kMissingSymbol) + QStringLiteral(".svg")});
    QPixmap pixmap = render(file, size, devicePixelRatio, tint.value_or(QColor(0x6e, 0x6e, 0x73)));
    if (pixmap.isNull()) {
        // Even without the resource root something must show where the image belongs.
        pixmap = QPixmap(size * devicePixelRatio);
        // Set before the painter opens, so the frame is drawn in device-independent units: a size
        // of 24 by 24 gives a 22 by 22 rectangle starting at (1, 1), which leaves the 1.5 wide pen
        // room at the edges.
        pixmap.setDevicePixelRatio(devicePixelRatio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(tint.value_or(Qt::gray), 1.5));
        painter.drawRoundedRect(QRectF(QPointF(1, 1), QSizeF(size) - QSizeF(2, 2)), 3, 3);
    }
    return pixmap;
}

// Widgets ask for their images on every paint; finding the file and drawing the SVG each time
// costs far more than the paint itself. A finished pixmap is kept per everything that shapes it,
// the resource root included, so a different root never sees another root's drawing.
template <typename Draw>
QPixmap cached(const QString& kind, const QString& name, QSize size, qreal devicePixelRatio,
               const std::optional<QColor>& tint, Draw draw) {
    // The pixmap cache belongs to the interface thread.
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application, or on another thread, each call draws afresh and stores nothing.
    if (!app || QThread::currentThread() != app->thread())
        return draw();
    const QChar bar = QLatin1Char('|');
    // 17 digits keep two different ratios from sharing a key. No tint leaves the last part empty,
    // which no colour can produce.
    const QString key = QLatin1String("ResourceImages") + bar +
                        platform::Locations::resourceRoot() + bar + kind + bar + name + bar +
                        QString::number(size.width()) + QLatin1Char('x') +
                        QString::number(size.height()) + QLatin1Char('@') +
                        QString::number(devicePixelRatio, 'g', 17) + bar +
                        (tint ? QString::number(quint64(tint->rgba64()), 16) : QString());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // A placeholder is stored under the requested name as well, so a file added later shows only
    // after the cache has dropped that entry.
    pixmap = draw();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

QStringList candidateFiles(const QString& name) {
    const QString base = withoutExtension(name);
    QStringList names{name, base, base + QStringLiteral(".png")};
    if (base.endsWith(QLatin1String("@2x")))
        names << base.left(base.size() - 3) + QStringLiteral(".png");
    QStringList files;
    for (const QString& candidate : names) {
        QString extension = extensionOf(candidate);
        const QString stem = withoutExtension(candidate);
        if (extension.isEmpty())
            extension = QStringLiteral("png");
        if (extension == QLatin1String("png"))
            files << stem + QStringLiteral(".svg");
        files << stem + QLatin1Char('.') + extension;
    }
    return files;
}

QString imageFile(const QString& name) {
    return firstExisting(folder("Assets/Images"), candidateFiles(name));
}

QString symbolFile(const QString& name) {
    // Dots belong to a symbol's name, so no extension is taken off: "chevron.left" becomes
    // "chevron.left.svg".
    return firstExisting(folder("Assets/Symbols"), {name + QStringLiteral(".svg")});
}

QPixmap render(const QString& file, QSize size, qreal devicePixelRatio,
               const std::optional<QColor>& tint) {
    if (file.isEmpty() || size.isEmpty())
        return {};
    // The canvas is counted in device pixels: 24 by 24 at a ratio of 1.5 gives 36 by 36.
    const QSize pixels = (QSizeF(size) * devicePixelRatio).toSize();
    QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the canvas is moved into the pixmap.
        QPainter painter(&canvas);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        if (file.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
            QSvgRenderer svg(file);
            if (!svg.isValid())
                return {};
            QSizeF natural = svg.viewBoxF().size();
            if (natural.isEmpty())
                natural = svg.defaultSize();
            // A 10 by 20 drawing on 36 by 36 pixels becomes 18 by 36, with its origin at x = 9.
            const QSizeF fitted = natural.scaled(QSizeF(pixels), Qt::KeepAspectRatio);
            const QPointF origin((pixels.width() - fitted.width()) / 2.0,
                                 (pixels.height() - fitted.height()) / 2.0);
            svg.render(&painter, QRectF(origin, fitted));
        } else {
            QImageReader reader(file);
            const QImage source = reader.read();
            if (source.isNull())
                return {};
            const QImage scaled =
                source.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            painter.drawImage(QPointF((pixels.width() - scaled.width()) / 2.0,
                                      (pixels.height() - scaled.height()) / 2.0),
                              scaled);
        }
        if (tint) {
            // SourceIn multiplies the tint by the alpha already on the canvas, so empty pixels
            // stay empty and soft edges stay soft.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(canvas.rect(), *tint);
        }
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(canvas));
    // Set only now, because all the drawing above counts in device pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QPixmap image(const QString& name, QSize size, qreal devicePixelRatio,
              const std::optional<QColor>& tint) {
    return cached(QStringLiteral("image"), name, size, devicePixelRatio, tint, [&] {
        QPixmap pixmap = render(imageFile(name), size, devicePixelRatio, tint);
        return pixmap.isNull() ? missing(size, devicePixelRatio, tint) : pixmap;
    });
}

QPixmap symbol(const QString& name, QSize size, qreal devicePixelRatio, const QColor& tint) {
    return cached(QStringLiteral("symbol"), name, size, devicePixelRatio, tint, [&] {
        QPixmap pixmap = render(symbolFile(name), size, devicePixelRatio, tint);
        return pixmap.isNull() ? missing(size, devicePixelRatio, tint) : pixmap;
    });
}

} // namespace ResourceImages
