#pragma once

#include "model/WorkProgressState.h"

#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ArchiveWorkspaceModel;
class ElidedLabel;
class QLabel;
class QProgressBar;
class QTimer;
class BusySpinner;

// The progress card over the whole window while the model works: what is being done and on
// what, for how long, and a bar with the share done or a spinner while no share is known. It
// dims the window and takes every click and key, so nothing under it can start other work.
class WorkProgressOverlay : public QWidget {
    Q_OBJECT
public:
    using Now = std::function<QDateTime()>;

    // Follows the model's progress record; `now` gives the time of the clock's ticks (the wall
    // clock when empty).
    explicit WorkProgressOverlay(ArchiveWorkspaceModel* model, QWidget* parent = nullptr,
                                 Now now = {});

    void setState(const WorkProgressState& state);
    const std::optional<WorkProgressState>& state() const { return m_state; }
    // The time the elapsed text is measured to: the overlay's creation, then each tick.
    const QDateTime& now() const { return m_now; }
    // The clock's tick, once a second while shown.
    void tick();

    // "mm:ss" from whole seconds, minutes unbounded; 00:00 when `end` lies before `start`.
    static QString elapsedText(const QDateTime& start, const QDateTime& end);
    // The share done as a whole percentage, halves rounded up, within 0 and 100; none for a
    // share that is not a number.
    static std::optional<int> percent(double fraction);

    QWidget* card() const { return m_card; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* elapsedLabel() const { return m_elapsed; }
    ElidedLabel* subjectLabel() const { return m_subject; }
    QProgressBar* bar() const { return m_bar; }
    QLabel* percentLabel() const { return m_percent; }
    QLabel* phaseLabel() const { return m_phase; }
    QWidget* spinner() const;
    QLabel* spinnerText() const { return m_spinnerText; }

    static constexpr int kCardWidth = 324;
    static constexpr int kTickMs = 1000;
    static constexpr int kShadowBlur = 20;
    static constexpr int kShadowOffset = 8;
    // The card's soft shadow, for a card of the given size, offset by the blur on every side.
    static QImage cardShadow(QSize card);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void render();

    QImage m_shadow;
    QSize m_shadowFor;
    QPointer<ArchiveWorkspaceModel> m_model;
    Now m_clock;
    QDateTime m_now;
    std::optional<WorkProgressState> m_state;
    QTimer* m_timer = nullptr;
    QWidget* m_card = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_elapsed = nullptr;
    ElidedLabel* m_subject = nullptr;
    QWidget* m_determinate = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_phase = nullptr;
    QWidget* m_indeterminate = nullptr;
    BusySpinner* m_spinner = nullptr;
    QLabel* m_spinnerText = nullptr;
};
