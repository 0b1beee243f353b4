#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The staging folders of running extractions, by destination folder, so that progress can be
// measured where the tool writes while it runs.
namespace ExtractionStaging {

// Registers `staging` as filling `destination` for the lifetime of the object. When the staging
// folder lies in the destination, `entryInDestination` names its entry there (found from the
// paths when not given), so that it is measured once.
class Registration {
public:
    Registration(const QString& destination, const QString& staging,
                 const QByteArray& entryInDestination = {});
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    QString m_destination;
    QString m_staging;
};

QStringList foldersFor(const QString& destination);

// What an extraction into `destination` has written so far, for the extraction's progress: the
// destination folder plus the staging folders that running extractions into it are filling
// (the tool writes there first; the items are then renamed into the destination). While an
// extraction runs, the destination is measured once and the staging folder incrementally, so
// sampling stays cheap however many files arrive; what is kept for that goes with the last
// registration for the destination.
qint64 measure(const QString& destination);

} // namespace ExtractionStaging
