/*
 * Keeps one rendered pixmap per widget: the setters store what to show and drop the old drawing,
 * and the next paint or pixmap() call asks ResourceImages for a new one. A change of screen
 * density is noticed there too, by comparing ratios.
 */
#include "ui/style/ImageView.h"

#include "ui/style/ResourceImages.h"

#include <QPainter>

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(m_size);
}

ImageView::ImageView(Kind kind, const QString& name, QSize size, QWidget* parent)
    : ImageView(parent) {
    m_kind = kind;
    m_name = name;
    // Replaces the 24 by 24 default that the delegated constructor fixed.
    setImageSize(size);
}

void ImageView::setImage(Kind kind, const QString& name) {
    if (kind == m_kind && name == m_name)
        return;
    m_kind = kind;
    m_name = name;
    invalidate();
}

void ImageView::setTint(const std::optional<QColor>& tint) {
    if (tint == m_tint)
        return;
    m_tint = tint;
    invalidate();
}

void ImageView::setImageSize(QSize size) {
    m_size = size;
    setFixedSize(size);
    invalidate();
}

QPixmap ImageView::pixmap() const {
    const qreal ratio = devicePixelRatioF();
    if (m_cache.isNull() || m_cache.devicePixelRatio() != ratio) {
        // A symbol needs a colour, so without a tint it gets a near black; an image without one
        // keeps its own colours.
        m_cache = m_kind == Kind::symbol
                      ? ResourceImages::symbol(m_name, m_size, ratio,
                                               m_tint.value_or(QColor(0x1d, 0x1d, 0x1f)))
                      : ResourceImages::image(m_name, m_size, ratio, m_tint);
    }
    return m_cache;
}

void ImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(QPoint(0, 0), pixmap());
}

void ImageView::invalidate() {
    m_cache = QPixmap();
    update();
}
