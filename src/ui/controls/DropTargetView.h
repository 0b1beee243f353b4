#pragma once

#include "ui/controls/FileDropHandler.h"

#include <QAbstractButton>

// The empty state of a page: an image and a prompt in a dashed frame. A click, or Space or
// Return on the focused target, runs the page's panel (clicked()); files dropped on it arrive
// one by one through fileDropped(), after the drop itself was answered.
class DropTargetView : public QAbstractButton {
    Q_OBJECT
public:
    explicit DropTargetView(const QString& prompt, QWidget* parent = nullptr);

    void setPrompt(const QString& prompt);
    QString prompt() const { return text(); }
    // Which dropped files this target takes; every local file when unset.
    void setUsable(FileDropHandler::Usable usable) { m_usable = std::move(usable); }
    bool isTargeted() const { return m_targeted; }

    QSize sizeHint() const override { return {320, 240}; }
    QSize minimumSizeHint() const override { return {200, 160}; }

    static constexpr int kImageSize = 96;

signals:
    void fileDropped(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool targeted);

    FileDropHandler::Usable m_usable;
    bool m_targeted = false;
};
