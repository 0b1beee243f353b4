#pragma once

#include <QAbstractButton>
#include <QColor>

// A toolbar action: a 34-pt circular icon above a one-line caption. The caption is also the
// button's help text and accessible name; it is never cut short, the button grows instead.
class RoundActionButton : public QAbstractButton {
    Q_OBJECT
public:
    // The image form: a named image of the resources, drawn as it is.
    static RoundActionButton* withImage(const QString& title, const QString& imageName,
                                        QWidget* parent = nullptr);
    // The symbol form: a white symbol on a circle of `color`.
    static RoundActionButton* withSymbol(const QString& title, const QString& systemImage,
                                         const QColor& color, QWidget* parent = nullptr);

    // Changes the caption (and with it the help text), for a change of language.
    void setTitle(const QString& title);
    QString title() const { return text(); }
    const QString& imageName() const { return m_imageName; }
    const QString& systemImage() const { return m_systemImage; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kIconSize = 34;
    static constexpr int kMinimumWidth = 60;
    static constexpr qreal kDisabledOpacity = 0.35;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    explicit RoundActionButton(QWidget* parent);

    QString m_imageName;
    QString m_systemImage;
    QColor m_color;
};
