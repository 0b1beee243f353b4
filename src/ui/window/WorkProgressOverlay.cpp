/*
 * Dims its area and shows a centred card with the title, subject and elapsed time of the current
 * work, and either a bar with a percentage or a spinner. The model's progress signal replaces the
 * stored state, and render() writes that state into the widgets; a timer refreshes the elapsed
 * time in between. The overlay paints the card's shadow itself from a cached image, so an event
 * filter on the card asks for repaints when the card moves or changes size.
 */
#include "ui/window/WorkProgressOverlay.h"

#include "model/ArchiveWorkspaceModel.h"
#include "text/L10n.h"
#include "ui/ElidedLabel.h"
#include "ui/controls/PlainText.h"
#include "ui/style/QVStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

// A small spinning indicator for work whose share is unknown.
class BusySpinner : public QWidget {
public:
    explicit BusySpinner(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
        setFixedSize(kSize, kSize);
        // Twelve steps of 80 ms make one turn in 960 ms.
        m_timer->setInterval(80);
        connect(m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % kTicks;
            update();
        });
    }
    int step() const { return m_step; }

    static constexpr int kSize = 16;
    static constexpr int kTicks = 12;

protected:
    // The timer runs only while the spinner is shown, so it causes no repaints while the bar is up
    // instead. The step is kept, and the spinner goes on from where it stopped.
    void showEvent(QShowEvent*) override { m_timer->start(); }
    void hideEvent(QHideEvent*) override { m_timer->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        const QColor ink = QVStyle::secondaryLabelColor();
        for (int i = 0; i < kTicks; ++i) {
            // The tick at the current step is darkest; the ones behind it fade out.
            const int age = (m_step - i + kTicks) % kTicks;
            QColor tick = ink;
            // At step 2, tick 2 has age 0 and is opaque, and tick 1 has age 1 and an alpha of
            // about 0.92. Tick 3 has age (2 - 3 + 12) % 12 = 11; its 0.08 is raised to 0.15 so
            // that it stays visible.
            tick.setAlphaF(std::max(0.15, 1.0 - age / double(kTicks)));
            painter.setPen(QPen(tick, 1.75, Qt::SolidLine, Qt::RoundCap));
            painter.save();
            painter.rotate(i * 360.0 / kTicks);
            painter.drawLine(QPointF(0, -kSize / 2.0 + 1.5), QPointF(0, -kSize / 4.0));
            painter.restore();
        }
    }

private:
    QTimer* m_timer;
    int m_step = 0;
};

namespace {

// The card: white, rounded, with a hairline border.
class Card : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half pixel inset keeps the 1 px border, which is centred on the path, inside the
        // widget and on whole pixels.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(shape, Qt::white);
        painter.setPen(QPen(QVStyle::border(), 1));
        painter.drawPath(shape);
    }
};

QLabel* secondaryText(QWidget* parent) {
    auto* label = ui::plainLabel(new QLabel(parent));
    label->setFont(QVStyle::font(11));
    QVStyle::setTextColour(label, QVStyle::secondaryLabelColor());
    return label;
}

QString titleKey(WorkProgressState::Kind kind) {
    switch (kind) {
    case WorkProgressState::Kind::loading:
        return QStringLiteral("progress.title.loading");
    case WorkProgressState::Kind::extracting:
        return QStringLiteral("progress.title.extracting");
    case WorkProgressState::Kind::compressing:
        return QStringLiteral("progress.title.compressing");
    case WorkProgressState::Kind::preview:
        return QStringLiteral("progress.title.preview");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a kind is added without a title.
    return QStringLiteral("progress.title.loading");
}

} // namespace

// `now` supplies the time for the elapsed text; if it is empty, the current UTC time is used.
// m_now is initialised by calling m_clock, so the class must declare m_clock first.
WorkProgressOverlay::WorkProgressOverlay(ArchiveWorkspaceModel* model, QWidget* parent, Now now)
    : QWidget(parent), m_model(model),
      m_clock(now ? std::move(now) : Now([] { return QDateTime::currentDateTimeUtc(); })),
      m_now(m_clock()) {
    setAttribute(Qt::WA_NoMousePropagation);
    setObjectName(QStringLiteral("workProgressOverlay"));

    m_card = new Card(this);
    m_card->setFixedWidth(kCardWidth);
    // The shadow lies outside the card: when the card moves or grows, the overlay paints anew.
    m_card->installEventFilter(this);

    auto* stack = new QVBoxLayout(m_card);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_title = ui::plainLabel(new QLabel(m_card));
    m_title->setFont(QVStyle::font(13, QFont::DemiBold));
    QVStyle::setTextColour(m_title, QVStyle::labelColor());
    header->addWidget(m_title);
    header->addSpacing(8);
    header->addStretch(1);
    m_elapsed = secondaryText(m_card);
    header->addWidget(m_elapsed);
    stack->addLayout(header);

    m_subject = new ElidedLabel(QString(), 1, m_card);
    m_subject->setFont(QVStyle::font(11));
    QVStyle::setTextColour(m_subject, QVStyle::secondaryLabelColor());
    stack->addWidget(m_subject);

    m_determinate = new QWidget(m_card);
    auto* determinate = new QVBoxLayout(m_determinate);
    determinate->setContentsMargins(0, 0, 0, 0);
    determinate->setSpacing(6);
    auto* barRow = new QHBoxLayout;
    barRow->setSpacing(8);
    m_bar = new QProgressBar(m_determinate);
    // Finer than whole percent, so the bar moves between two changes of the text: a share of
    // 0.1234 puts the bar at 1234 while the text says 12.
    m_bar->setRange(0, 10000);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    barRow->addWidget(m_bar, 1);
    m_percent = secondaryText(m_determinate);
    // Room for "100% done" so the bar keeps its length as the number grows; a longer text of
    // another language takes what it needs from the bar.
    m_percent->setMinimumWidth(88);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    barRow->addWidget(m_percent);
    determinate->addLayout(barRow);
    m_phase = secondaryText(m_determinate);
    determinate->addWidget(m_phase);
    stack->addWidget(m_determinate);

    m_indeterminate = new QWidget(m_card);
    auto* indeterminate = new QHBoxLayout(m_indeterminate);
    indeterminate->setContentsMargins(0, 0, 0, 0);
    indeterminate->setSpacing(8);
    m_spinner = new BusySpinner(m_indeterminate);
    indeterminate->addWidget(m_spinner);
    m_spinnerText = secondaryText(m_indeterminate);
    indeterminate->addWidget(m_spinnerText, 1);
    stack->addWidget(m_indeterminate);

    auto* centre = new QVBoxLayout(this);
    centre->setContentsMargins(0, 0, 0, 0);
    // The alignment keeps the card at its own size instead of stretching it, and centres it again
    // when its height changes.
    centre->addWidget(m_card, 0, Qt::AlignCenter);

    m_timer = new QTimer(this);
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &WorkProgressOverlay::tick);
    m_timer->start();

    if (m_model) {
        // A signal without a record is ignored, so the card keeps its last content until its owner
        // takes it away.
        connect(m_model, &ArchiveWorkspaceModel::workProgressChanged, this, [this] {
            if (m_model && m_model->workProgress())
                setState(*m_model->workProgress());
        });
        if (m_model->workProgress())
            m_state = m_model->workProgress();
    }
    render();
}

// The conversion to QWidget needs the full BusySpinner type, which is defined above.
QWidget* WorkProgressOverlay::spinner() const {
    return m_spinner;
}

void WorkProgressOverlay::setState(const WorkProgressState& state) {
    m_state = state;
    render();
}

// Writes only the elapsed text; the other widgets change with the state or the language.
void WorkProgressOverlay::tick() {
    m_now = m_clock();
    if (m_state)
        m_elapsed->setText(L10n::format(QStringLiteral("progress.elapsed"),
                                        elapsedText(m_state->startedAt, m_now)));
}

QString WorkProgressOverlay::elapsedText(const QDateTime& start, const QDateTime& end) {
    // 125,900 ms give 125 s and "02:05". Minutes do not roll over into hours: 3,725 s show as
    // "62:05". A start later than the end, as when work begins after the last tick, shows "00:00".
    const qint64 seconds = std::max<qint64>(0, start.msecsTo(end) / 1000);
    return QString::asprintf("%02lld:%02lld", seconds / 60, seconds % 60);
}

std::optional<int> WorkProgressOverlay::percent(double fraction) {
    // NaN and infinity must go before the rounding, which has no meaningful result for them.
    // Finite values outside 0 to 1 are clamped: 1.2 gives 100 and -0.5 gives 0.
    if (!std::isfinite(fraction))
        return std::nullopt;
    return int(std::lround(std::clamp(fraction, 0.0, 1.0) * 100.0));
}

void WorkProgressOverlay::render() {
    if (!m_state)
        return;
    // m_now is the reading of the last tick, not a new one, so frequent progress updates do not
    // drive the clock.
    const WorkProgressState& state = *m_state;
    m_title->setText(L10n::s(titleKey(state.kind)));
    m_elapsed->setText(
        L10n::format(QStringLiteral("progress.elapsed"), elapsedText(state.startedAt, m_now)));
    m_subject->setText(state.subject);
    m_subject->setToolTip(ui::plainToolTip(state.subject));

    // A share that is not a number cannot be drawn: the work shows as of unknown length.
    const std::optional<int> done = state.fraction ? percent(*state.fraction) : std::nullopt;
    // With a state, exactly one of the two rows is visible. Switching them also starts or stops
    // the spinner's timer through its show and hide events.
    m_determinate->setVisible(done.has_value());
    m_indeterminate->setVisible(!done.has_value());
    if (done) {
        // Clamped here again because percent() returns only the rounded number, and QProgressBar
        // ignores a value outside its range.
        m_bar->setValue(int(std::lround(std::clamp(*state.fraction, 0.0, 1.0) * 10000)));
        m_percent->setText(L10n::format(QStringLiteral("progress.percentDone"), qint64(*done)));
        m_phase->setVisible(state.phase.has_value());
        m_phase->setText(state.phase.value_or(QString()));
    } else {
        // Without a share the phase line is hidden along with the bar, so its text moves next to
        // the spinner.
        m_spinnerText->setText(state.phase ? *state.phase
                                           : L10n::s(QStringLiteral("progress.indeterminate")));
    }
    setAccessibleName(m_title->text());
    // The bar measures the work the title names; it reports its value to screen readers itself.
    if (m_bar->accessibleName() != m_title->text())
        m_bar->setAccessibleName(m_title->text());
}

void WorkProgressOverlay::paintEvent(QPaintEvent* event) {
    // With the shield's own faint scrim below, the window is dimmed by about 16 %.
    QPainter painter(this);
    // The two alphas, 18 and 24 of 255, let through 0.929 * 0.906 = 0.84 of what lies below.
    painter.fillRect(event->rect(), QColor(0, 0, 0, 24));
    // The card's shadow is drawn once per card size and then only copied: the spinner and the
    // bar repaint often, and must not blur anything each time.
    if (m_shadow.isNull() || m_shadowFor != m_card->size()) {
        m_shadow = cardShadow(m_card->size());
        m_shadowFor = m_card->size();
    }
    // The image is larger than the card by the blur margin on each side, hence the shift up and
    // left; kShadowOffset then lowers it. The card is a child and paints later, covering the
    // middle.
    painter.drawImage(
        m_card->geometry().topLeft() + QPoint(-kShadowBlur, kShadowOffset - kShadowBlur), m_shadow);
}

QImage WorkProgressOverlay::cardShadow(QSize card) {
    // The card's outline in translucent black, blurred by three passes of a box filter each way,
    // which comes close to a Gaussian blur.
    const int margin = kShadowBlur;
    QImage alpha(card + QSize(2 * margin, 2 * margin), QImage::Format_Alpha8);
    alpha.fill(0);
    {
        // The block ends this painter before the pixels are changed directly through bits().
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(margin, margin), QSizeF(card)), 12, 12);
        painter.fillPath(shape, QColor(0, 0, 0, int(0.18 * 255)));
    }
    // Three passes spread the edge by three radii, which must fit the margin: a blur of 20 would
    // give radius 6 and a spread of 18. The minimum of 1 keeps a tiny blur from doing nothing.
    const int radius = std::max(1, kShadowBlur / 3);
    const int width = alpha.width();
    const int height = alpha.height();
    // Rows may be padded, so the way from one row to the next is the stride, not the width.
    const qsizetype stride = alpha.bytesPerLine();
    uchar* bits = alpha.bits();
    std::vector<int> line(size_t(std::max(width, height)));
    // One pass of a box filter over `lines` runs of `length` pixels, `step` bytes apart, each
    // run starting `next` bytes after the one before.
    auto blur = [&](int length, int lines, qsizetype step, qsizetype next) {
        for (int l = 0; l < lines; ++l) {
            uchar* run = bits + l * next;
            // The run is copied first, since the results overwrite it while the window still needs
            // the unblurred values.
            for (int i = 0; i < length; ++i)
                line[size_t(i)] = run[i * step];
            int sum = 0;
            // The window around pixel 0. Positions beyond an end repeat the end pixel, so the
            // divisor is the same for every pixel.
            for (int i = -radius; i <= radius; ++i)
                sum += line[size_t(std::clamp(i, 0, length - 1))];
            // The sum slides along, adding the pixel that enters and dropping the one that leaves,
            // so the cost does not grow with the radius. With radius 1, the run 0 0 90 0 0 becomes
            // 0 30 30 30 0.
            for (int i = 0; i < length; ++i) {
                run[i * step] = uchar(sum / (2 * radius + 1));
                sum += line[size_t(std::min(i + radius + 1, length - 1))] -
                       line[size_t(std::max(i - radius, 0))];
            }
        }
    };
    for (int pass = 0; pass < 3; ++pass) {
        // First along the rows, whose pixels are one byte apart, then down the columns, whose
        // pixels are a stride apart.
        blur(width, height, 1, stride);
        blur(height, width, stride, 1);
    }
    QImage shadow(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before the blurred alpha is drawn on it
    // as translucent black.
    shadow.fill(Qt::transparent);
    QPainter painter(&shadow);
    painter.drawImage(0, 0, alpha);
    return shadow;
}

bool WorkProgressOverlay::eventFilter(QObject* watched, QEvent* event) {
    // Only where the shadow was and where it goes: the rest of the window stays as painted.
    const auto shadowAround = [](const QRect& card) {
        // Must match where paintEvent() puts the shadow, or remains of the old one would stay on
        // screen.
        return card.adjusted(-kShadowBlur, kShadowOffset - kShadowBlur, kShadowBlur,
                             kShadowOffset + kShadowBlur);
    };
    if (watched == m_card && event->type() == QEvent::Move) {
        const auto* move = static_cast<QMoveEvent*>(event);
        update(shadowAround(QRect(move->oldPos(), m_card->size())));
        update(shadowAround(m_card->geometry()));
    } else if (watched == m_card && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        update(shadowAround(QRect(m_card->pos(), resize->oldSize())));
        update(shadowAround(m_card->geometry()));
    }
    // The event is only observed here; the card still receives it.
    return QWidget::eventFilter(watched, event);
}

void WorkProgressOverlay::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        render();
    QWidget::changeEvent(event);
}

// A press that the card and its labels leave unhandled comes up to here and ends, as do the
// release and the double click below.
void WorkProgressOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void WorkProgressOverlay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void WorkProgressOverlay::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}
