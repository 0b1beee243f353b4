// The settings kept in the preferences, and the watch that tells views of changes another
// process wrote.
#include "model/WorkspaceSettings.h"

#include "platform/PreferenceStore.h"
#include "text/SharedDefaults.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

using platform::PreferenceStore;

namespace {

// Preference keys of the settings; each is the field's name, except the opening behaviour.
const QString kDefaultExtractionPath = QStringLiteral("defaultExtractionPath");
const QString kOpenArchiveBehavior = QStringLiteral("openArchiveBehavior");
// The five switch keys from here to kContextCompressCurrentFolder must stay spelled as in
// fileManagerMenuDefaultToggles(): the setters look their key up there to decide whether to send
// fileManagerMenuSwitchSet.
const QString kEnableArchiveContextMenu = QStringLiteral("enableArchiveContextMenu");
const QString kContextPreview = QStringLiteral("contextPreview");
const QString kContextExtractCurrentFolder = QStringLiteral("contextExtractCurrentFolder");
const QString kContextCreateArchive = QStringLiteral("contextCreateArchive");
const QString kContextCompressCurrentFolder = QStringLiteral("contextCompressCurrentFolder");
const QString kSaveExtractionPasswords = QStringLiteral("saveExtractionPasswords");
const QString kSaveCompressionPasswords = QStringLiteral("saveCompressionPasswords");
// The stored text differs from the property's name. Changing it would leave a saved answer unread,
// and the getter would fall back to false.
const QString kFileManagerMenusPromptShownKey = QStringLiteral("finderSyncPromptShown");

PreferenceStore& standard() {
    return PreferenceStore::standard();
}

} // namespace

// The last values announced to the views. The public getters never read it; it serves only to
// decide whether a signal is due. Each bool field carries the name of its getter, because the
// setter macro reaches the field through that name.
struct WorkspaceSettings::Snapshot {
    QString defaultExtractionPath;
    QString openArchiveBehavior;
    bool enableArchiveContextMenu = true;
    bool contextPreview = true;
    bool contextExtractCurrentFolder = true;
    bool contextCreateArchive = true;
    bool contextCompressCurrentFolder = true;
    bool saveExtractionPasswords = false;
    bool saveCompressionPasswords = false;
    bool fileManagerMenusPromptShown = false;
};

WorkspaceSettings::WorkspaceSettings(QObject* parent)
    : QObject(parent), m_snapshot(std::make_unique<Snapshot>()) {
    // Filled through the getters before any watch exists, so the first refresh compares against
    // what the stores really held. With the struct's initial values left in place, a stored true
    // for saveExtractionPasswords would be announced as a change although nothing had changed.
    auto& s = *m_snapshot;
    s.defaultExtractionPath = defaultExtractionPath();
    s.openArchiveBehavior = openArchiveBehaviorRawValue();
    s.enableArchiveContextMenu = enableArchiveContextMenu();
    s.contextPreview = contextPreview();
    s.contextExtractCurrentFolder = contextExtractCurrentFolder();
    s.contextCreateArchive = contextCreateArchive();
    s.contextCompressCurrentFolder = contextCompressCurrentFolder();
    s.saveExtractionPasswords = saveExtractionPasswords();
    s.saveCompressionPasswords = saveCompressionPasswords();
    s.fileManagerMenusPromptShown = fileManagerMenusPromptShown();

    // The stores replace their files atomically, which ends a watch on the file itself: the
    // folders are watched, and the files again whenever they reappear.
    m_watcher = new QFileSystemWatcher(this);
    for (const QString& file : {standard().filePath(), sharedDefaults().filePath()}) {
        const QString folder = QFileInfo(file).absolutePath();
        // Both stores may lie in one folder, which is then added only once.
        if (QFileInfo(folder).isDir() && !m_watcher->directories().contains(folder))
            m_watcher->addPath(folder);
        // The folder watch reports files that appear or vanish; the file's own watch also catches
        // a write made in place.
        if (QFileInfo::exists(file))
            m_watcher->addPath(file);
    }
    // The path the signals carry is ignored, and both stores are compared each time. One replaced
    // file may raise both signals; the second run then finds the snapshot up to date and stays
    // silent.
    auto refresh = [this] { refreshFromStores(); };
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, refresh);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, refresh);
}

// Defined here, where Snapshot is complete: the header only declares it, and unique_ptr cannot
// delete an incomplete type.
WorkspaceSettings::~WorkspaceSettings() = default;

PreferenceStore& WorkspaceSettings::sharedDefaults() {
    // The leading :: picks the free function; without it this method would call itself without
    // end.
    return ::sharedDefaults();
}

const QMap<QString, bool>& WorkspaceSettings::fileManagerMenuDefaultToggles() {
    static const QMap<QString, bool> toggles = {
        {QStringLiteral("enableArchiveContextMenu"), true},
        {QStringLiteral("contextPreview"), true},
        {QStringLiteral("contextExtractCurrentFolder"), true},
        {QStringLiteral("contextCreateArchive"), true},
        {QStringLiteral("contextCompressCurrentFolder"), true},
    };
    return toggles;
}

void WorkspaceSettings::ensureSharedMenuDefaults() {
    const QMap<QString, bool>& toggles = fileManagerMenuDefaultToggles();
    // Tests for the key's presence, not its value, so a choice already stored survives:
    // contextPreview held as false stays false, while a missing contextCreateArchive is written as
    // true.
    sharedDefaults().update([&](QVariantMap& values) {
        for (auto it = toggles.cbegin(); it != toggles.cend(); ++it) {
            if (!values.contains(it.key()))
                values.insert(it.key(), it.value());
        }
    });
}

QString WorkspaceSettings::openArchiveBehaviorRawValueOf(OpenArchiveBehavior behavior) {
    return behavior == OpenArchiveBehavior::extract ? QStringLiteral("extract")
                                                    : QStringLiteral("preview");
}

WorkspaceSettings::OpenArchiveBehavior
WorkspaceSettings::openArchiveBehaviorFromRawValue(const QString& raw) {
    // The comparison is exact and case-sensitive: "extract" gives extract, while "Extract" and an
    // empty text give preview.
    return raw == QLatin1String("extract") ? OpenArchiveBehavior::extract
                                           : OpenArchiveBehavior::preview;
}

QString WorkspaceSettings::defaultExtractionPath() const {
    // A missing key and a stored empty text both read as empty, so callers cannot tell them apart.
    return standard().string(kDefaultExtractionPath).value_or(QString());
}

void WorkspaceSettings::setDefaultExtractionPath(const QString& path) {
    // Written even when the snapshot already holds this value, since another process may have
    // changed the store after the last refresh. With "/a" in the snapshot and "/b" in the store,
    // setting "/a" still replaces "/b", but sends no signal.
    standard().setString(kDefaultExtractionPath, path);
    if (m_snapshot->defaultExtractionPath == path)
        return;
    // Updated before the signal, so a handler that sets the same path again returns early, and the
    // refresh that this write triggers through the watcher does not announce it a second time.
    m_snapshot->defaultExtractionPath = path;
    emit defaultExtractionPathChanged();
}

QString WorkspaceSettings::openArchiveBehaviorRawValue() const {
    return standard().string(kOpenArchiveBehavior).value_or(QStringLiteral("preview"));
}

// The text is stored unchecked and comes back from the raw getter as it was given; only
// openArchiveBehavior() turns an unknown one into preview.
void WorkspaceSettings::setOpenArchiveBehaviorRawValue(const QString& raw) {
    standard().setString(kOpenArchiveBehavior, raw);
    if (m_snapshot->openArchiveBehavior == raw)
        return;
    m_snapshot->openArchiveBehavior = raw;
    emit openArchiveBehaviorRawValueChanged();
}

WorkspaceSettings::OpenArchiveBehavior WorkspaceSettings::openArchiveBehavior() const {
    return openArchiveBehaviorFromRawValue(openArchiveBehaviorRawValue());
}

// Defines one switch's getter and setter. The `getter` argument names the method, the snapshot
// field and, with Changed appended, the signal, so all three must match. The setter follows the
// order used for the texts above: store, compare, snapshot, signal. With contextPreview last seen
// as true, setting false sends contextPreviewChanged, then fileManagerMenuSwitchSet; setting false
// again still writes but sends neither.
#define BRIMVALE_BOOL_SETTING(getter, setter, store, key, fallback)                                \
    bool WorkspaceSettings::getter() const {                                                       \
        return store.boolValue(key).value_or(fallback);                                            \
    }                                                                                              \
    void WorkspaceSettings::setter(bool on) {                                                      \
        store.setBool(key, on);                                                                    \
        if (m_snapshot->getter == on)                                                              \
            return;                                                                                \
        m_snapshot->getter = on;                                                                   \
        emit getter##Changed();                                                                    \
        if (fileManagerMenuDefaultToggles().contains(key))                                         \
            emit fileManagerMenuSwitchSet();                                                       \
    }

// For the menu switches the fallback must equal the default in fileManagerMenuDefaultToggles();
// otherwise a switch would read differently once ensureSharedMenuDefaults() has written the
// missing keys.
BRIMVALE_BOOL_SETTING(enableArchiveContextMenu, setEnableArchiveContextMenu, sharedDefaults(),
                      kEnableArchiveContextMenu, true)
BRIMVALE_BOOL_SETTING(contextPreview, setContextPreview, sharedDefaults(), kContextPreview, true)
BRIMVALE_BOOL_SETTING(contextExtractCurrentFolder, setContextExtractCurrentFolder, sharedDefaults(),
                      kContextExtractCurrentFolder, true)
BRIMVALE_BOOL_SETTING(contextCreateArchive, setContextCreateArchive, sharedDefaults(),
                      kContextCreateArchive, true)
BRIMVALE_BOOL_SETTING(contextCompressCurrentFolder, setContextCompressCurrentFolder,
                      sharedDefaults(), kContextCompressCurrentFolder, true)
BRIMVALE_BOOL_SETTING(saveExtractionPasswords, setSaveExtractionPasswords, standard(),
                      kSaveExtractionPasswords, false)
BRIMVALE_BOOL_SETTING(saveCompressionPasswords, setSaveCompressionPasswords, standard(),
                      kSaveCompressionPasswords, false)
BRIMVALE_BOOL_SETTING(fileManagerMenusPromptShown, setFileManagerMenusPromptShown, standard(),
                      kFileManagerMenusPromptShownKey, false)

#undef BRIMVALE_BOOL_SETTING

void WorkspaceSettings::refreshFromStores() {
    // Replacing a file drops its path from the watcher, so it is added again here. This comes
    // before the values are read: a write that lands during the reading then raises a new signal
    // instead of being missed.
    for (const QString& file : {standard().filePath(), sharedDefaults().filePath()}) {
        if (QFileInfo::exists(file) && !m_watcher->files().contains(file))
            m_watcher->addPath(file);
    }
    // Both stores are synchronized before the first getter below runs, so the comparisons work on
    // refreshed values.
    standard().synchronize();
    sharedDefaults().synchronize();
    auto& s = *m_snapshot;
    // Stores the fresh value before notifying, so a handler that leads back here or into a setter
    // sees it as already announced. Values this process set itself compare equal and stay silent.
    auto update = [](auto& stored, const auto& fresh, auto notify) {
        if (stored != fresh) {
            stored = fresh;
            notify();
        }
    };
    update(s.defaultExtractionPath, defaultExtractionPath(),
           [this] { emit defaultExtractionPathChanged(); });
    update(s.openArchiveBehavior, openArchiveBehaviorRawValue(),
           [this] { emit openArchiveBehaviorRawValueChanged(); });
    update(s.enableArchiveContextMenu, enableArchiveContextMenu(),
           [this] { emit enableArchiveContextMenuChanged(); });
    update(s.contextPreview, contextPreview(), [this] { emit contextPreviewChanged(); });
    // Each getter runs at its own turn, so a change made by a handler of an earlier signal is
    // already in both store and snapshot and is not announced twice.
    update(s.contextExtractCurrentFolder, contextExtractCurrentFolder(),
           [this] { emit contextExtractCurrentFolderChanged(); });
    update(s.contextCreateArchive, contextCreateArchive(),
           [this] { emit contextCreateArchiveChanged(); });
    update(s.contextCompressCurrentFolder, contextCompressCurrentFolder(),
           [this] { emit contextCompressCurrentFolderChanged(); });
    update(s.saveExtractionPasswords, saveExtractionPasswords(),
           [this] { emit saveExtractionPasswordsChanged(); });
    update(s.saveCompressionPasswords, saveCompressionPasswords(),
           [this] { emit saveCompressionPasswordsChanged(); });
    update(s.fileManagerMenusPromptShown, fileManagerMenusPromptShown(),
           [this] { emit fileManagerMenusPromptShownChanged(); });
}
