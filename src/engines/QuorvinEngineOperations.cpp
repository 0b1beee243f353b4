#include "engines/QuorvinEngine.h"

// Extraction and creation are not wired to the tool yet.

void QuorvinEngine::extract(const QString&, const QString&, const std::optional<QString>&,
                            const std::optional<EntryMap>&) {
    throw ArchiveEngineError::unsupportedUntilEngineIntegrated();
}

void QuorvinEngine::createArchive(const QStringList&, const QString&, CompressionFormat,
                                  const std::optional<QString>&, const ArchiveProgressCallback&) {
    throw ArchiveEngineError::unsupportedUntilEngineIntegrated();
}
