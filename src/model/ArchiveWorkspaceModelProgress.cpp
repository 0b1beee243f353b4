// The work-progress record the overlay shows, and the poll that feeds it from worker threads.
#include "model/ArchiveWorkspaceModel.h"

#include "engines/ProgressSampling.h"
#include "engines/ExtractionStaging.h"
#include "platform/Clock.h"
#include "platform/WindowHooks.h"
#include "text/L10n.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimer>

using platform::WindowHooks::recordDiagnostic;

namespace {

// The longest a sample normally waits before it shows: workers only leave samples in the box, and
// the timer collects them about two and a half times a second.
constexpr int kProgressPollIntervalMs = 400;

} // namespace

// Fixed words for the diagnostic records, kept apart from the translated texts. The return after
// the switch serves only a value that no case names.
QString WorkProgressState::kindWord(Kind kind) {
    switch (kind) {
    case Kind::loading:
        return QStringLiteral("loading");
    case Kind::extracting:
        return QStringLiteral("extracting");
    case Kind::compressing:
        return QStringLiteral("compressing");
    case Kind::preview:
        return QStringLiteral("preview");
    }
    return QStringLiteral("loading");
}

void ArchiveWorkspaceModel::beginWorkProgress(WorkProgressState::Kind kind, const QString& subject,
                                              const std::optional<QString>& phase,
                                              const std::optional<double>& fraction) {
    m_progressSampleBox->take(); // a sample of earlier work must not show on this one
    // Lets drainProgressSample record the first fraction of this operation; later ones reach the
    // overlay without a record.
    m_didRecordProgressSample = false;
    setWorkProgress(WorkProgressState{kind, subject, phase, fraction, m_clock->now()});
    startProgressPolling();
    recordDiagnostic(QStringLiteral("progress.begin"), WorkProgressState::kindWord(kind),
                     {{QStringLiteral("subject"), subject}});
}

// Calling this while a timer runs changes nothing, so work that begins before the last has ended
// keeps using the same timer. endWorkProgress clears the pointer, which makes the next call create
// a new one.
void ArchiveWorkspaceModel::startProgressPolling() {
    if (m_progressPollTimer)
        return;
    // A child of the model: it dies with it and never calls into a dead model. Qt timers
    // keep firing inside the nested loops of modal dialogs.
    m_progressPollTimer = new QTimer(this);
    m_progressPollTimer->setInterval(kProgressPollIntervalMs);
    connect(m_progressPollTimer, &QTimer::timeout, this, [this] { drainProgressSample(); });
    m_progressPollTimer->start();
}

// Phase and fraction are applied separately, and a missing one leaves the shown value alone. The
// extraction monitor sends {no phase, 0.4}, which moves the bar and keeps the phase text; a
// compression sample with only a phase does the reverse.
void ArchiveWorkspaceModel::drainProgressSample() {
    if (!m_workProgress)
        return;
    const std::optional<ProgressSample> sample = m_progressSampleBox->take();
    if (!sample)
        return;
    if (sample->fraction) {
        const double f = *sample->fraction;
        if (!m_didRecordProgressSample) {
            m_didRecordProgressSample = true;
            recordDiagnostic(QStringLiteral("progress.sample"),
                             QStringLiteral("首个采样 fraction=") +
                                 QString::number(f, 'g', QLocale::FloatingPointShortest) +
                                 QStringLiteral(" 已到达界面"));
        }
        setWorkProgressFraction(f);
    }
    if (sample->phase) {
        // Any phase other than preparing is shown with the writing text.
        setWorkProgressPhase(*sample->phase == ArchiveProgressPhase::preparing
                                 ? L10n::s(QStringLiteral("progress.phase.preparing"))
                                 : L10n::s(QStringLiteral("progress.phase.writing")));
    }
}

void ArchiveWorkspaceModel::setWorkProgressPhase(const std::optional<QString>& phase) {
    if (!m_workProgress || m_workProgress->phase == phase)
        return;
    // The change is made on a copy because setWorkProgress compares the new record with the
    // current one. Edited in place, the two would be equal and no signal would go out.
    WorkProgressState changed = *m_workProgress;
    changed.phase = phase;
    setWorkProgress(changed);
}

void ArchiveWorkspaceModel::setWorkProgressFraction(const std::optional<double>& fraction) {
    if (!m_workProgress)
        return;
    WorkProgressState changed = *m_workProgress;
    changed.fraction = fraction;
    setWorkProgress(changed);
}

void ArchiveWorkspaceModel::startExtractionProgressMonitor(const QString& destination,
                                                           qint64 plannedBytes) {
    // A monitor from an earlier extraction is cancelled first, even if no new one follows, so that
    // it stops feeding the shared box.
    if (m_progressMonitor) {
        m_progressMonitor->cancel();
        m_progressMonitor.reset();
    }
    // With no planned size there is nothing to measure against, so no fraction comes from here.
    if (plannedBytes < 1)
        return;
    // The closures hold the box and the folder, never the model: the sampler's queue may
    // outlive it.
    const std::shared_ptr<ProgressSampleBox> box = m_progressSampleBox;
    m_progressMonitor = ProgressSamplingMonitor::create(
        QStringLiteral("com.tarnwick.lumera.extract-progress"), plannedBytes, true,
        // The tool writes into a staging folder beside the destination; measuring only
        // the destination would stand still until the final move.
        [destination] { return ExtractionStaging::measure(destination); },
        [box](double fraction) {
            box->put(ProgressSample{std::nullopt, fraction});
        });
    // Set before start() so that the first reports are caught too. The queued call is bound to the
    // application object and not to the model, so it does not depend on the model still being
    // alive.
    ProgressSamplingMonitor::setDiagnostics([](const QString& text) {
        // The sampler reports from its own thread; diagnostics are kept on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [text] { recordDiagnostic(QStringLiteral("progress.tick"), text); },
            Qt::QueuedConnection);
    });
    m_progressMonitor->start();
    recordDiagnostic(QStringLiteral("progress.monitor"),
                     QStringLiteral("planned=") + QString::number(plannedBytes),
                     {{QStringLiteral("dest"), destination}});
}

// The callback shares ownership of the box and does not capture the model, so a compression worker
// may still call it after the model is gone.
ArchiveProgressCallback ArchiveWorkspaceModel::compressionProgressHandler() const {
    const std::shared_ptr<ProgressSampleBox> box = m_progressSampleBox;
    return [box](ArchiveProgressPhase phase, std::optional<double> fraction) {
        box->put(ProgressSample{phase, fraction});
    };
}

void ArchiveWorkspaceModel::endWorkProgress() {
    if (m_progressPollTimer) {
        m_progressPollTimer->stop();
        // deleteLater() waits for the event loop, so a timer whose timeout is still being handled
        // is not destroyed in the middle of its own signal.
        m_progressPollTimer->deleteLater();
        m_progressPollTimer = nullptr;
    }
    // A worker can still leave a sample after this point, which is why beginWorkProgress empties
    // the box again.
    m_progressSampleBox->take();
    if (m_progressMonitor) {
        m_progressMonitor->cancel();
        m_progressMonitor.reset();
    }
    // setIsWorking(false) comes here even when no progress was begun; the cleanup above still
    // runs, but there is no end to record.
    if (!m_workProgress)
        return;
    // Copied before the field is cleared, since the start time and kind are needed for the record
    // below. An operation of 2340 ms is recorded as "2.3s".
    const WorkProgressState ended = *m_workProgress;
    setWorkProgress(std::nullopt);
    const double seconds = double(ended.startedAt.msecsTo(m_clock->now())) / 1000.0;
    recordDiagnostic(QStringLiteral("progress.end"), WorkProgressState::kindWord(ended.kind),
                     {{QStringLiteral("elapsed"), QString::asprintf("%.1fs", seconds)}});
}
