#pragma once

#include "support/RarWriterBase.h"

namespace testsupport {

// Writes small archives in the older RAR block format (the one of RAR 2.x to 4.x, signature
// "Rar!\x1A\x07\x00"), stored members only, as Rar5Writer does for RAR 5. Member names are
// written as they are (no Unicode name encoding), so keep them ASCII. Times are stored as DOS
// times (two-second steps, read back in the reader's local time); none stores 1980-01-01 00:00.
// Encrypted members are only flagged as such; the archive header of a volume set says how its
// volumes are named.
class Rar4Writer : public RarWriterBase<Rar4Writer> {
private:
    friend class RarWriterBase<Rar4Writer>;
    QList<QByteArray> buildVolumes(qint64 dataPerVolume, bool asVolumes, VolumeNaming naming) const;
};

} // namespace testsupport
