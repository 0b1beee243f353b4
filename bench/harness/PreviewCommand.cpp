// brimvale-bench preview [--password-stdin] ARCHIVE MEMBER
//
// The window's preview road, headless: the model opens the archive and previews the member as
// the window asks it to; the file it hands to the viewer is read as the viewer reads it, through
// the way the model gives, and written to standard output; then the preview is closed as the
// window closes it. On failure the program's own message is printed and the exit status is 1.
#include "bench/harness/Harness.h"
#include "bench/harness/ModelHarness.h"
#include "bench/harness/ModelUsage.h"

#include "model/ArchiveWorkspaceModel.h"
#include "model/PreviewPanel.h"
#include "model/PreviewedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTextStream>

#include <qcoro/qcorotask.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

namespace harness {

namespace {

// Stands in for the window's panel: keeps the file the model hands over.
class HeldPanel final : public PreviewPanel {
public:
    std::shared_ptr<PreviewedFile> file;
    void show(std::shared_ptr<PreviewedFile> shown) override { file = std::move(shown); }
};

// What the window says of a preview that could not be made. A password prompt nobody answered
// ends as a cancelled one does, quietly: the program's words for the want of a password say why.
int failed(const ArchiveWorkspaceModel& model, const Invocation& invocation) {
    const QString message =
        model.errorMessage()
            ? *model.errorMessage()
            : (invocation.password ? model.statusText()
                                   : ArchiveEngineError::passwordRequired().errorDescription());
    QTextStream(stderr) << "error: " << message << '\n';
    return 1;
}

int preview(const Invocation& invocation) {
    if (invocation.arguments.size() != 2)
        return usageError(QStringLiteral("preview needs an archive and a member"));
    const QString archive = QFileInfo(invocation.arguments[0]).absoluteFilePath();
    const QString member = invocation.arguments[1];

    Harnessed h;
    // Each prompt is answered with the password: a wrong one ends as the third wrong answer in
    // the window does.
    h.prompts->passwordAnswer = invocation.password;
    h.prompts->keepPasswordAnswer = true;
    const auto panel = std::make_shared<HeldPanel>();
    PreviewPanel::install(panel);
    const auto uninstall = qScopeGuard([] { PreviewPanel::install(nullptr); });

    QCoro::waitFor(h.model->openArchive(archive));
    if (h.model->errorMessage() || !h.model->selectedArchive())
        return failed(*h.model, invocation);
    QCoro::waitFor(h.model->previewEntry(member));
    const std::shared_ptr<PreviewedFile> file = std::exchange(panel->file, nullptr);
    if (!file)
        return failed(*h.model, invocation);
    const auto closeFile = qScopeGuard([&file] { file->close(); });
    // A folder is shown by its details alone.
    if (file->isFolder())
        return 0;
    QFile shown(file->path());
    if (!shown.open(QIODevice::ReadOnly))
        throw std::system_error(errno, std::generic_category(), "cannot read the previewed file");
    Output out;
    while (!shown.atEnd()) {
        const QByteArray bytes = shown.read(1 << 20);
        if (bytes.isEmpty())
            throw std::system_error(EIO, std::generic_category(), "cannot read the previewed file");
        out.write(bytes);
    }
    return 0;
}

const Registration previewRegistration{
    {QStringLiteral("preview"), QLatin1String(modelUsage::preview), preview, {}}};

} // namespace

} // namespace harness
