#pragma once

#include "engines/FolderRecord.h"
#include "engines/HeldFolder.h"

#include <QString>

#include <vector>

// The folder an extraction places its items in, held from the moment the job starts: whatever
// others rename or put in its place while the job runs (a password asked for, the tool run
// again), every step goes to the folder opened then, wherever it is by then. Folders made for
// it are made where they were found missing and are this job's alone: when it fails they are
// removed again as far as they are empty, and while it runs they are recorded (FolderRecord),
// so that a process that dies does not leave them behind.
//
// A way others' doing makes unsafe fails in the program's words (extractionFailed): a link on
// the way in a folder others may change, or something at the name of a folder to be made.
class ExtractionDestination {
public:
    // The folder at `path` as it stands (HeldFolder::openWalking), its missing folders made.
    // Throws extractionFailed for a refused way, std::filesystem::filesystem_error for what the
    // system refused.
    static ExtractionDestination open(const QString& path);
    // A new folder in the folder at `parent` (opened as above): `name`, or its first free
    // numbered form, "name 2", "name 3", ..., whatever stands at the names before it.
    static ExtractionDestination makeNew(const QString& parent, const QString& name);

    ExtractionDestination(ExtractionDestination&& other) noexcept = default;
    ExtractionDestination& operator=(ExtractionDestination&&) = delete;
    ExtractionDestination(const ExtractionDestination&) = delete;
    ExtractionDestination& operator=(const ExtractionDestination&) = delete;
    // Removes the folders made for it, unless kept.
    ~ExtractionDestination();

    const HeldFolder& folder() const { return m_chain.back(); }
    // "/proc/self/fd/N": the way to it for this process and the tools it hands it to.
    QString path() const { return folder().path(); }
    // Where it was when it was opened or made, for the user's eyes.
    const QString& shownPath() const { return folder().shownPath(); }

    // From now on the folders made for it stay, even if the job fails.
    void keep();
    // The job is over: unless kept, the folders made for it are removed now, innermost first,
    // as far as they are empty. The destructor does the same.
    void finish();

private:
    ExtractionDestination() = default;
    // Holds what `open` walks to, recording each folder made on the way.
    void walk(const QString& path);
    void noteMade(const HeldFolder& made);

    // The folder the walk last found existing, then those made below it, outermost first.
    std::vector<HeldFolder> m_chain;
    FolderRecord m_record;
    bool m_kept = false;
};
