/*
 * Opens or makes the folder an extraction writes to and undoes what it made if the job fails. Both
 * factories walk the path first; each folder made on the way, and the numbered one of makeNew, is
 * entered in the record through noteMade. Either keep or finish then settles the outcome, and
 * since the destructor calls finish, leaving by an exception cleans up as well.
 */
#include "engines/ExtractionDestination.h"

#include "engines/ArchiveEngine.h"
#include "text/L10n.h"

#include <QFile>
#include <QUuid>

#include <filesystem>

namespace {

// The program's words for a way it refuses.
[[noreturn]] void refuse(const HeldFolder::Refusal& refusal) {
    const QString place =
        HeldFolder::shown(QFile::decodeName(QByteArray::fromStdString(refusal.path1().string())));
    throw ArchiveEngineError::extractionFailed(
        L10n::format(refusal.reason() == HeldFolder::Refusal::Reason::taken
                         ? QStringLiteral("extract.error.destinationTaken")
                         : QStringLiteral("extract.error.destinationLink"),
                     place));
}

} // namespace

void ExtractionDestination::walk(const QString& path) {
    try {
        m_chain = HeldFolder::openWalking(path, [this](const HeldFolder& made) { noteMade(made); });
    } catch (const HeldFolder::Refusal& refusal) {
        refuse(refusal);
    }
}

void ExtractionDestination::noteMade(const HeldFolder& made) {
    // The record starts with the first folder made: most destinations exist already.
    if (!m_record.isHeld())
        m_record = FolderRecord(made.shownPath(),
                                QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    m_record.madeToHold(made);
}

ExtractionDestination ExtractionDestination::open(const QString& path) {
    ExtractionDestination destination;
    destination.walk(path);
    return destination;
}

ExtractionDestination ExtractionDestination::makeNew(const QString& parent, const QString& name) {
    ExtractionDestination destination;
    destination.walk(parent);
    try {
        destination.m_chain.push_back(
            HeldFolder::makeNumbered(destination.folder(), QFile::encodeName(name), 0777));
    } catch (const HeldFolder::Refusal& refusal) {
        // This throws, and the destructor of `destination` then removes the parent folders the
        // walk made, as far as they are empty.
        refuse(refusal);
    }
    // The walk reports its folders through the callback; this one was made outside it and has to
    // be noted here.
    destination.noteMade(destination.folder());
    return destination;
}

void ExtractionDestination::keep() {
    m_kept = true;
    // The folders are to stay, so the record that would have them cleared away must go.
    m_record.forget();
}

ExtractionDestination::~ExtractionDestination() {
    finish();
}

void ExtractionDestination::finish() {
    // After a move the chain of the old object is empty, so its destructor removes nothing.
    if (!m_kept) {
        // Innermost first; the first folder existed before, and removeIfEmpty takes only a
        // folder made here, by the name it was made under.
        for (auto it = m_chain.crbegin(); it != m_chain.crend(); ++it) {
            // A folder that stays keeps its parent from being empty, so going further out would be
            // pointless.
            if (!it->removeIfEmpty())
                break;
        }
        // Marks the removal as done: the destructor's call after an explicit finish skips the
        // loop.
        m_kept = true;
    }
    m_record.forget();
}
