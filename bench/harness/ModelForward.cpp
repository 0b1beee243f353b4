// brimvale-bench model-extract ... / model-compress ... / preview ...
//
// The workspace model's commands are built into brimvale-bench-model, beside this program, so
// that the engine commands load nothing of the model (D-Bus, the keychain, GIO). Asked for one
// of them, this program becomes that one, with the same arguments and standard input.
#include "bench/harness/Harness.h"
#include "bench/harness/ModelUsage.h"

namespace harness {

namespace {

const QString modelProgram = QStringLiteral("brimvale-bench-model");

const Registration extractRegistration{
    {QStringLiteral("model-extract"), QLatin1String(modelUsage::extract), {}, modelProgram}};
const Registration compressRegistration{
    {QStringLiteral("model-compress"), QLatin1String(modelUsage::compress), {}, modelProgram}};
const Registration previewRegistration{
    {QStringLiteral("preview"), QLatin1String(modelUsage::preview), {}, modelProgram}};

} // namespace

} // namespace harness
