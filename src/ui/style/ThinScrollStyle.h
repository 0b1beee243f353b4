#pragma once

#include <QProxyStyle>

// The application's style: the platform-neutral Fusion look with thin scroll bars that lie
// over the content and fade out while nothing scrolls. Qt draws such transient bars itself, so
// every scroll area of every window gets them without being visited.
class ThinScrollStyle : public QProxyStyle {
    Q_OBJECT
public:
    ThinScrollStyle();

    // A scroll area with this property set true shows its bars all the time.
    static constexpr const char* kPermanentScrollBars = "permanentScrollBars";

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

    // A check box's tick, drawn inside its box at every scale (Fusion's own reaches over the
    // box's edge at 150 %).
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QPalette standardPalette() const override;
    // The palette of every widget, whatever the desktop's colour scheme.
    static QPalette lightPalette();

    // The kinds of widget a desktop theme may give palettes of their own.
    static constexpr const char* kThemedWidgetKinds[] = {"QAbstractButton",
                                                         "QToolButton",
                                                         "QCheckBox",
                                                         "QRadioButton",
                                                         "QHeaderView",
                                                         "QAbstractItemView",
                                                         "QMessageBoxLabel",
                                                         "QTabBar",
                                                         "QLabel",
                                                         "QGroupBox",
                                                         "QMenu",
                                                         "QMenuBar",
                                                         "QTextEdit",
                                                         "QTextControl",
                                                         "QLineEdit",
                                                         "QComboBox",
                                                         "QAbstractSpinBox",
                                                         "QPlainTextEdit"};

    // Makes it the application's style, with its light palette, once, and starts telling focus
    // that came from the keyboard (which shows a ring) from any other.
    static void install();
};
