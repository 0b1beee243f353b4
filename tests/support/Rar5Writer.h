#pragma once

#include "support/RarWriterBase.h"

namespace testsupport {

// Writes small RAR 5 archives for tests: stored (uncompressed) members only, which is all a
// reader needs to show that it walks the headers, the names, the sizes, the times and the
// volume chain the way it should. No rar program is needed. A time is stored in whole seconds
// (UTC); an encrypted member carries an encryption record (AES-256).
class Rar5Writer : public RarWriterBase<Rar5Writer> {
private:
    friend class RarWriterBase<Rar5Writer>;
    // The volume names are not written into RAR 5 headers, so `naming` changes nothing here.
    QList<QByteArray> buildVolumes(qint64 dataPerVolume, bool asVolumes, VolumeNaming naming) const;
};

} // namespace testsupport
