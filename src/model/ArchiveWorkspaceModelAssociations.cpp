// Which archive kinds the program opens by default: the stored choice, and making the program
// the desktop's default opener of their content types.
#include "model/ArchiveWorkspaceModel.h"

#include "engines/ArchiveFileTypes.h"
#include "platform/DefaultApplications.h"
#include "platform/PreferenceStore.h"
#include "platform/Prompts.h"
#include "text/L10n.h"

#include <QList>
#include <QPair>

using platform::DefaultApplications;

namespace {

// Keeps the chosen format ids in the preference store and turns them into requests to the
// desktop's default-handler service. Loading fills in the table's own defaults when nothing is
// stored and trims choices saved under an older version. The status check and the registration
// both walk the formats in m_associatedFormatIDs, extension by extension, through the same
// content-type lookup. Registration then refreshes the status flag and ends in a single alert for
// success, partial success or failure.
const QString kAssociatedFormatIDs = QStringLiteral("associatedArchiveFormatIDs");
const QString kAssociationDefaultsVersion = QStringLiteral("associationDefaultsVersion");
// Written next to each stored choice. Loading compares the stored number with a literal 1, not
// with this constant, so raising it alone starts no new migration.
constexpr int kAssociationVersion = 2;

QSet<QString> defaultFormatIDs() {
    QSet<QString> ids;
    for (const auto& format : ArchiveFileTypes::associationFormats()) {
        if (format.selectedByDefault)
            ids.insert(format.id());
    }
    return ids;
}

void storeFormatIDs(const QSet<QString>& ids) {
    QStringList list(ids.begin(), ids.end());
    // A QSet has no fixed iteration order; sorting makes equal sets store equal lists.
    list.sort();
    auto& prefs = platform::PreferenceStore::standard();
    // The list and its version go into one update. A list stored without the version would be read
    // as an old one on the next load, and kinds off by default would be dropped even if the user
    // had ticked them.
    prefs.update([&](QVariantMap& values) {
        values.insert(kAssociatedFormatIDs, list);
        values.insert(kAssociationDefaultsVersion,
                      QVariant::fromValue(qint64(kAssociationVersion)));
    });
}

// The chosen kinds, in the order of the table.
QList<ArchiveFileTypes::AssociationFormat> chosenFormats(const QSet<QString>& ids) {
    QList<ArchiveFileTypes::AssociationFormat> chosen;
    // Walking the table instead of the set also leaves out stored ids that the table does not
    // know.
    for (const auto& format : ArchiveFileTypes::associationFormats()) {
        if (ids.contains(format.id()))
            chosen.append(format);
    }
    return chosen;
}

// The content type of an extension; a compound one ("tar.gz") falls back to its last part.
std::optional<QString> contentTypeOf(DefaultApplications& apps, const QString& extension) {
    if (std::optional<QString> type = apps.contentType(extension))
        return type;
    // For "tar.gz" the pieces are "tar" and "gz", so "gz" is asked for. A plain "zip" gives one
    // piece, and asking again would only repeat the failed lookup.
    const QStringList pieces = extension.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() >= 2)
        return apps.contentType(pieces.constLast());
    return std::nullopt;
}

QString failureStatusText(int code) {
    switch (code) {
    case DefaultApplications::kNotPermitted:
        return L10n::s(QStringLiteral("association.notPermitted"));
    case DefaultApplications::kApplicationNotFound:
        return L10n::s(QStringLiteral("association.appNotFound"));
    default:
        // A code without its own text is shown as its number, so a new status still reaches the
        // user.
        return L10n::format("association.systemError", qint64(code));
    }
}

} // namespace

QSet<QString> ArchiveWorkspaceModel::loadAssociatedFormatIDs() {
    auto& prefs = platform::PreferenceStore::standard();
    const std::optional<QStringList> stored = prefs.stringArray(kAssociatedFormatIDs);
    // Only a missing list takes the defaults; a list that comes back empty goes on as an empty
    // choice.
    if (!stored) {
        const QSet<QString> ids = defaultFormatIDs();
        storeFormatIDs(ids);
        return ids;
    }
    QSet<QString> ids(stored->begin(), stored->end());
    // A missing version counts as 0 and is migrated. The migration stores version 2, so later
    // loads return here and kinds the user adds afterwards stay.
    if (prefs.integer(kAssociationDefaultsVersion).value_or(0) > 1)
        return ids;
    // A choice stored before kinds could be left out by default: those kinds were never chosen
    // by the user, so they leave the set.
    for (const auto& format : ArchiveFileTypes::associationFormats()) {
        if (!format.selectedByDefault)
            ids.remove(format.id());
    }
    storeFormatIDs(ids);
    return ids;
}

void ArchiveWorkspaceModel::persistAssociatedFormatIDs() {
    storeFormatIDs(m_associatedFormatIDs);
}

void ArchiveWorkspaceModel::setAssociationFormat(const ArchiveFileTypes::AssociationFormat& format,
                                                 bool isSelected) {
    // The edit is made on a copy and handed over whole, so one changed kind takes the same path as
    // a changed set.
    QSet<QString> ids = m_associatedFormatIDs;
    if (isSelected)
        ids.insert(format.id());
    else
        ids.remove(format.id());
    setAssociatedFormatIDs(ids);
}

void ArchiveWorkspaceModel::refreshSystemDefaultArchiverStatus() {
    auto publish = [this](bool value) {
        // The signal goes out only when the value really changes, so refreshing repeatedly is
        // quiet.
        if (m_isSystemDefaultArchiver == value)
            return;
        m_isSystemDefaultArchiver = value;
        emit isSystemDefaultArchiverChanged();
    };
    const std::optional<QString> appId = m_defaultApplications->applicationId();
    if (!appId)
        return publish(false);
    const auto chosen = chosenFormats(m_associatedFormatIDs);
    if (chosen.isEmpty())
        return publish(false);
    int counted = 0;
    int matched = 0;
    for (const auto& format : chosen) {
        for (const QString& extension : format.extensions) {
            const std::optional<QString> type = contentTypeOf(*m_defaultApplications, extension);
            // An extension without a content type has no handler to compare, so it counts neither
            // for nor against the program.
            if (!type)
                continue;
            ++counted;
            if (m_defaultApplications->defaultHandler(*type) == *appId)
                ++matched;
        }
    }
    // With four extensions of which one has no type, three matches out of three give true, and two
    // out of three give false. The test for a positive count keeps 0 == 0 from reading as true.
    publish(counted > 0 && matched == counted);
}

void ArchiveWorkspaceModel::setAsDefaultArchiver() {
    // The desktop knows the program only by its installed desktop entry.
    m_defaultApplications->registerApplication();
    if (!m_defaultApplications->applicationId()) {
        showDefaultToolResult(L10n::s(QStringLiteral("error.cannotReadBundleId")), std::nullopt,
                              DefaultToolOutcome::failed);
        return;
    }
    const auto chosen = chosenFormats(m_associatedFormatIDs);
    if (chosen.isEmpty()) {
        showDefaultToolResult(L10n::s(QStringLiteral("error.noFormatsSelected")), std::nullopt,
                              DefaultToolOutcome::failed);
        return;
    }
    int successes = 0;
    QList<QPair<QString, int>> failures;
    for (const auto& format : chosen) {
        for (const QString& extension : format.extensions) {
            const std::optional<QString> type = contentTypeOf(*m_defaultApplications, extension);
            if (!type) {
                // Here a missing type is a failure, while the status check skips it. The alert can
                // therefore report a partial result although the status turns true.
                failures.append({extension, DefaultApplications::kApplicationNotFound});
                continue;
            }
            // A refusal does not stop the loop; the remaining types are still tried and each
            // failure keeps its own code.
            const int status = m_defaultApplications->setDefaultHandler(*type);
            if (status == DefaultApplications::kNoError)
                ++successes;
            else
                failures.append({extension, status});
        }
    }
    // Runs after failures too, since some handlers may have changed, and comes before the alerts
    // so that the flag is already up to date when they show.
    refreshSystemDefaultArchiverStatus();

    if (failures.isEmpty()) {
        showDefaultToolResult(L10n::s(QStringLiteral("defaultTool.success")), std::nullopt,
                              DefaultToolOutcome::set);
        return;
    }
    QStringList lines;
    for (const auto& [extension, code] : failures)
        lines << L10n::format(QStringLiteral("defaultTool.failureLine"),
                              QStringList{extension, failureStatusText(code)});
    const QString joined = lines.join(QLatin1Char('\n'));
    // Failures exist at this point, so the success count alone separates the two cases: 0 set and
    // 4 refused is a failure, 3 set and 1 refused is a partial result.
    if (successes == 0) {
        showDefaultToolResult(L10n::s(QStringLiteral("defaultTool.failure")),
                              withSandboxHint(L10n::format("defaultTool.failure.detail", joined)),
                              DefaultToolOutcome::failed);
        return;
    }
    // The count and the lines are two arguments; the table's text takes the count and the
    // lines follow it.
    const QString detail =
        L10n::count("defaultTool.partialFailure.detail", qint64(successes)) + u'\n' + joined;
    showDefaultToolResult(L10n::s(QStringLiteral("defaultTool.partialFailure")),
                          withSandboxHint(detail), DefaultToolOutcome::partlySet);
}

void ArchiveWorkspaceModel::showDefaultToolResult(const QString& message,
                                                  const std::optional<QString>& detail,
                                                  DefaultToolOutcome outcome) {
    platform::AlertRequest request;
    request.style = outcome == DefaultToolOutcome::set ? platform::AlertStyle::informational
                                                       : platform::AlertStyle::warning;
    switch (outcome) {
    case DefaultToolOutcome::set:
        request.message = L10n::s(QStringLiteral("alert.settingsSuccess"));
        break;
    case DefaultToolOutcome::partlySet:
        // Some kinds did change: "not saved" would tell the user nothing happened.
        request.message = L10n::s(QStringLiteral("alert.settingsPartlySaved"));
        break;
    case DefaultToolOutcome::failed:
        request.message = L10n::s(QStringLiteral("alert.settingsFailed"));
        break;
    }
    request.informative = detail ? message + QStringLiteral("\n\n") + *detail : message;
    // With a single button there is no choice to act on, so the alert's answer is not read.
    request.buttons = {L10n::s(QStringLiteral("common.close"))};
    m_prompts->alert(request);
}

QString ArchiveWorkspaceModel::withSandboxHint(const QString& text) {
    // Only the presence of the variable matters; one set to an empty value also adds the hint.
    if (!qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID"))
        return text;
    return text + QStringLiteral("\n\n") + L10n::s(QStringLiteral("defaultTool.sandboxHint"));
}
