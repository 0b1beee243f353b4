#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <optional>

// Shows one named image or symbol of the resources at a fixed size, scaled to fit and, when a
// tint is set, drawn in that one colour. It renders again only when what it shows, its size or
// the screen's pixel density changes.
class ImageView : public QWidget {
    Q_OBJECT
public:
    enum class Kind { image, symbol };

    explicit ImageView(QWidget* parent = nullptr);
    ImageView(Kind kind, const QString& name, QSize size, QWidget* parent = nullptr);

    void setImage(Kind kind, const QString& name);
    void setTint(const std::optional<QColor>& tint);
    void setImageSize(QSize size);

    Kind kind() const { return m_kind; }
    const QString& name() const { return m_name; }
    const std::optional<QColor>& tint() const { return m_tint; }
    // The pixmap drawn for the widget's current pixel density.
    QPixmap pixmap() const;

    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void invalidate();

    Kind m_kind = Kind::image;
    QString m_name;
    QSize m_size{24, 24};
    std::optional<QColor> m_tint;
    mutable QPixmap m_cache;
};
