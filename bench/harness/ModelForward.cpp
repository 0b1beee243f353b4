// brimvale-bench model-extract ... / model-compress ...
//
// The workspace model's commands are built into brimvale-bench-model, beside this program, so
// that the engine commands load nothing of the model (D-Bus, the keychain, GIO). Asked for one
// of them, this program becomes that one, with the same arguments and standard input.
#include "bench/harness/Harness.h"

namespace harness {

namespace {

const QString modelProgram = QStringLiteral("brimvale-bench-model");

const Registration extractRegistration{
    {QStringLiteral("model-extract"),
     QStringLiteral(
         "model-extract [--no-listing] [--select=PATH ...] [--shown=FOLDER] ARCHIVE DEST"),
     {},
     modelProgram}};
const Registration compressRegistration{
    {QStringLiteral("model-compress"),
     QStringLiteral("model-compress [--panel | --file-manager] FORMAT DEST SOURCE...  "
                    "(file-manager: DEST is a folder)"),
     {},
     modelProgram}};

} // namespace

} // namespace harness
