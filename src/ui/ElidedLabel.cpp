/*
 * Paints a text wrapped to the widget's width, cut in the middle when it needs too many lines, and
 * gives accessibility the uncut text. Painting, height and displayedText take their lines from
 * linesFor, so they agree for the same width. The lines are not stored but worked out anew from
 * text, font and width, so a setter only has to ask for a new layout or a repaint.
 */
#include "ui/ElidedLabel.h"

#include "ui/controls/Accessibility.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace {

// A screen reader takes a plain widget for a filler and says nothing of it: the label is read as
// text, whole however it is cut on screen, as a QLabel is.
class ElidedLabelAccessible : public QAccessibleWidget {
public:
    explicit ElidedLabelAccessible(ElidedLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        const QString given = QAccessibleWidget::text(t);
        // A name set on the widget wins; the label's text stands in only when there is none.
        if (t == QAccessible::Name && given.isEmpty())
            return static_cast<const ElidedLabel*>(widget())->text();
        return given;
    }

    // Related to the control it describes, it is none of the texts a reader reads out as the
    // window's own when the window opens.
    QList<std::pair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        auto found = QAccessibleWidget::relations(match);
        // The label holds the control by a guarded pointer, which turns null when the control is
        // destroyed, so no relation to a dead widget is reported.
        const QWidget* control = static_cast<const ElidedLabel*>(widget())->described();
        if (control && (match & QAccessible::Label)) {
            if (QAccessibleInterface* described =
                    QAccessible::queryAccessibleInterface(const_cast<QWidget*>(control)))
                found.append({described, QAccessible::Label});
        }
        return found;
    }
};

} // namespace

// A limit below 1 is raised to 1: with none, no wrapped text would fit and the budget in linesFor
// would start at zero.
ElidedLabel::ElidedLabel(const QString& text, int maximumLines, QWidget* parent)
    : QWidget(parent), text_(text), maximumLines_(std::max(1, maximumLines)) {
    ui::presentAccessibleAs<ElidedLabel, ElidedLabelAccessible>();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    // The preferred width and the height both follow from the text, so the layout must ask again.
    // The repaint is requested as well because the size may come out unchanged.
    updateGeometry();
    update();
    if (described_)
        described_->setAccessibleDescription(text_);
    // The text is the name a reader knows it by, unless it was given one of its own (as QLabel).
    if (accessibleName().isEmpty()) {
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
}

void ElidedLabel::setDescribes(QWidget* control) {
    described_ = control;
    if (control)
        control->setAccessibleDescription(text_);
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QString ElidedLabel::displayedText() const {
    return linesFor(width()).join(QLatin1Char('\n'));
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // Asks for the whole text on one line, up to 400 pixels: a text 250 wide asks for 251, one 900
    // wide for 400 and the height of the lines it takes there.
    const int width = std::min(metrics.horizontalAdvance(text_) + 1, 400);
    return {width, heightForWidth(width)};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 4, metrics.height()};
}

int ElidedLabel::heightForWidth(int width) const {
    const QFontMetrics metrics(font());
    const auto lines = std::max<qsizetype>(1, linesFor(width).size());
    return int(lines) * metrics.lineSpacing();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetrics metrics(font());
    int y = metrics.ascent();
    const QStringList lines = linesFor(width());
    // Centres the block of lines: two lines of 20 pixels in a height of 60 start at 10. When the
    // widget is too low the value turns negative, and top and bottom are cut alike.
    const int top = (height() - int(lines.size()) * metrics.lineSpacing()) / 2;
    for (const QString& line : lines) {
        const int lineWidth = metrics.horizontalAdvance(line);
        int x = 0;
        if (alignment_ & Qt::AlignHCenter)
            x = (width() - lineWidth) / 2;
        else if (alignment_ & Qt::AlignRight)
            x = width() - lineWidth;
        painter.drawText(x, top + y, line);
        y += metrics.lineSpacing();
    }
}

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

QStringList ElidedLabel::wrap(const QString& text, int width) const {
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Setting the width is what breaks the line, so it must come before the start and length
        // are read. Trimming drops the blank left at the break, which would shift centred or
        // right-aligned lines.
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QStringList ElidedLabel::linesFor(int width) const {
    if (text_.isEmpty() || width <= 0)
        return {text_};
    QStringList lines = wrap(text_, width);
    if (lines.size() <= maximumLines_)
        return lines;
    // Shorten from the middle until the wrapped text fits.
    const QFontMetrics metrics(font());
    // Breaking at words leaves unused room at line ends, so a text elided to the full area can
    // still need a line too many. Each pass takes one average character off: at width 200, two
    // lines and 7 pixels a character, the budgets are 400, 393, 386 and so on. The first that fits
    // wins, which keeps as much text as possible.
    for (int budget = width * maximumLines_; budget > 0; budget -= metrics.averageCharWidth()) {
        lines = wrap(metrics.elidedText(text_, Qt::ElideMiddle, budget), width);
        if (lines.size() <= maximumLines_)
            return lines;
    }
    // Reached when no budget gave a fit; the text is then elided to a single line.
    return {metrics.elidedText(text_, Qt::ElideMiddle, width)};
}
