#pragma once

#include <QString>

// A zip's headers, looked at where the tool warns of them and still reads every member whole.
//
// Some writers give each member's own (local) header the 64-bit field of its sizes with room for
// the offset and disk number as well, which only the archive's directory uses. The tool calls
// that a headers error, as a warning; nothing is wrong with any member. The same warning comes
// from a member's own header that disagrees with the directory (another name, time, method or
// checksum), which is damage. This tells the two apart.
namespace ZipHeaderCheck {

// Whether the zip at `path` is one file whose directory and members' own headers agree in
// every field they share, with no other irregular 64-bit field than the roomy sizes above, and
// at least one header of that form. False for anything else and whatever cannot be read.
bool onlyRoomyLocalSizes(const QString& path);

} // namespace ZipHeaderCheck
