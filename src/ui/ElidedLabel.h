#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

// A label that wraps its text over at most `maximumLines` lines and, when it still does not
// fit, drops characters from the middle so that both ends of a long file name stay readable.
// Screen readers read it as text, whole.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, int maximumLines = 1, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // The text tells the value of `control` (where a button saves, say): screen readers hear it
    // as that control's description, in every language, not as words of the window on their own.
    void setDescribes(QWidget* control);
    QWidget* described() const { return described_; }
    // Horizontal placement of each line (left by default).
    void setAlignment(Qt::Alignment alignment);
    // The text as it is drawn at the current width, lines joined with "\n".
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList linesFor(int width) const;
    QStringList wrap(const QString& text, int width) const;

    QString text_;
    int maximumLines_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    QPointer<QWidget> described_;
};
