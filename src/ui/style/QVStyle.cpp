#include "ui/style/QVStyle.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace QVStyle {

QColor rgb(double r, double g, double b) {
    return QColor::fromRgbF(float(r), float(g), float(b));
}

QColor primaryBlue() {
    return rgb(0.18, 0.47, 0.98);
}
QColor sidebarLight() {
    return rgb(0.958, 0.958, 0.962);
}
QColor border() {
    return rgb(0.82, 0.85, 0.90);
}
QColor panelBackground() {
    return rgb(0.985, 0.988, 0.995);
}
QColor contentBackground() {
    return Qt::white;
}
QColor softText() {
    return rgb(0.48, 0.51, 0.57);
}
QColor compressionPurpose() {
    return rgb(0.38, 0.50, 0.95);
}
QColor extractionPurpose() {
    return rgb(0.45, 0.78, 0.37);
}
QColor destructive() {
    return rgb(0.86, 0.29, 0.24);
}
QColor systemOrange() {
    return QColor(255, 149, 0);
}

// The window is always drawn light (its background is plain white), so the label colours are
// fixed rather than taken from a palette that may be a dark theme's.
QColor labelColor() {
    return QColor(0x1d, 0x1d, 0x1f);
}
QColor secondaryLabelColor() {
    return QColor(0x6e, 0x6e, 0x73);
}
QColor controlBackground() {
    return Qt::white;
}

void fillWhite(QWidget* widget) {
    widget->setAutoFillBackground(true);
    QPalette white = widget->palette();
    white.setColor(QPalette::Window, contentBackground());
    widget->setPalette(white);
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    widget->setPalette(colours);
}

QFont font(int pixelSize, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

} // namespace QVStyle
