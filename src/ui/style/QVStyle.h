#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// The interface's shared metrics and colours. Sizes are device-independent pixels.
namespace QVStyle {

inline constexpr int sidebarWidth = 200;
// The strip at the top of the window that the pages leave free; it is where the window is
// dragged from.
inline constexpr int sidebarTitlebarCompensation = 28;
inline constexpr int toolbarHeight = 86;
inline constexpr int footerHeight = 34;
inline constexpr int contentInset = 24;

// A colour from red, green and blue fractions (0 to 1).
QColor rgb(double r, double g, double b);

QColor primaryBlue();
QColor sidebarLight();
QColor border();
QColor panelBackground();
QColor contentBackground();
QColor softText();

// What an archive action or a saved password is for, and destructive row buttons.
QColor compressionPurpose();
QColor extractionPurpose();
QColor destructive();
// What asks for attention without being an error.
QColor systemOrange();

// Text colours of the system palette, resolved where they are drawn.
QColor labelColor();
QColor secondaryLabelColor();
// The background of fields and boxes that are not drawn by the style.
QColor controlBackground();

// Fills the widget's background with the pages' white.
void fillWhite(QWidget* widget);
// The colour of the widget's text (a label's, for one).
void setTextColour(QWidget* widget, const QColor& colour);

// The interface font at a pixel size and weight.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace QVStyle
