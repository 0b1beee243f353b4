#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

class QFileSystemWatcher;

namespace platform {
class PreferenceStore;
} // namespace platform

// The settings kept in the preferences, as the views see them: read from their preference key
// on every call, written on every assignment. The five file-manager menu switches live in the
// suite shared with the file-manager extension, the rest in the standard preferences. Each
// change signal fires only when the value changed, also when another process wrote it.
class WorkspaceSettings final : public QObject {
    Q_OBJECT

public:
    // What opening an archive from the file manager does.
    enum class OpenArchiveBehavior { preview, extract };
    Q_ENUM(OpenArchiveBehavior)

    Q_PROPERTY(QString defaultExtractionPath READ defaultExtractionPath WRITE
                   setDefaultExtractionPath NOTIFY defaultExtractionPathChanged)
    Q_PROPERTY(QString openArchiveBehaviorRawValue READ openArchiveBehaviorRawValue WRITE
                   setOpenArchiveBehaviorRawValue NOTIFY openArchiveBehaviorRawValueChanged)
    Q_PROPERTY(bool enableArchiveContextMenu READ enableArchiveContextMenu WRITE
                   setEnableArchiveContextMenu NOTIFY enableArchiveContextMenuChanged)
    Q_PROPERTY(bool contextPreview READ contextPreview WRITE setContextPreview NOTIFY
                   contextPreviewChanged)
    Q_PROPERTY(bool contextExtractCurrentFolder READ contextExtractCurrentFolder WRITE
                   setContextExtractCurrentFolder NOTIFY contextExtractCurrentFolderChanged)
    Q_PROPERTY(bool contextCreateArchive READ contextCreateArchive WRITE setContextCreateArchive
                   NOTIFY contextCreateArchiveChanged)
    Q_PROPERTY(bool contextCompressCurrentFolder READ contextCompressCurrentFolder WRITE
                   setContextCompressCurrentFolder NOTIFY contextCompressCurrentFolderChanged)
    Q_PROPERTY(bool saveExtractionPasswords READ saveExtractionPasswords WRITE
                   setSaveExtractionPasswords NOTIFY saveExtractionPasswordsChanged)
    Q_PROPERTY(bool saveCompressionPasswords READ saveCompressionPasswords WRITE
                   setSaveCompressionPasswords NOTIFY saveCompressionPasswordsChanged)
    Q_PROPERTY(bool fileManagerMenusPromptShown READ fileManagerMenusPromptShown WRITE
                   setFileManagerMenusPromptShown NOTIFY fileManagerMenusPromptShownChanged)

    // Takes the values the views start from and watches the stores' folders from here on.
    explicit WorkspaceSettings(QObject* parent = nullptr);
    ~WorkspaceSettings() override;

    // The preferences suite shared with the file-manager extension (standard preferences when
    // the suite cannot be opened).
    static platform::PreferenceStore& sharedDefaults();
    // The five menu switches the extension reads, each with its default.
    static const QMap<QString, bool>& fileManagerMenuDefaultToggles();
    // Writes the default of every menu switch the shared suite does not hold yet.
    static void ensureSharedMenuDefaults();

    static QString openArchiveBehaviorRawValueOf(OpenArchiveBehavior behavior);
    // Any text other than the two raw values counts as `preview`.
    static OpenArchiveBehavior openArchiveBehaviorFromRawValue(const QString& raw);

    QString defaultExtractionPath() const;
    void setDefaultExtractionPath(const QString& path);
    QString openArchiveBehaviorRawValue() const;
    void setOpenArchiveBehaviorRawValue(const QString& raw);
    OpenArchiveBehavior openArchiveBehavior() const;
    bool enableArchiveContextMenu() const;
    void setEnableArchiveContextMenu(bool on);
    bool contextPreview() const;
    void setContextPreview(bool on);
    bool contextExtractCurrentFolder() const;
    void setContextExtractCurrentFolder(bool on);
    bool contextCreateArchive() const;
    void setContextCreateArchive(bool on);
    bool contextCompressCurrentFolder() const;
    void setContextCompressCurrentFolder(bool on);
    bool saveExtractionPasswords() const;
    void setSaveExtractionPasswords(bool on);
    bool saveCompressionPasswords() const;
    void setSaveCompressionPasswords(bool on);
    bool fileManagerMenusPromptShown() const;
    void setFileManagerMenusPromptShown(bool shown);

signals:
    void defaultExtractionPathChanged();
    void openArchiveBehaviorRawValueChanged();
    void enableArchiveContextMenuChanged();
    void contextPreviewChanged();
    void contextExtractCurrentFolderChanged();
    void contextCreateArchiveChanged();
    void contextCompressCurrentFolderChanged();
    void saveExtractionPasswordsChanged();
    void saveCompressionPasswordsChanged();
    void fileManagerMenusPromptShownChanged();
    // This process set one of the menu switches to a new value; sent after that switch's own
    // change signal. A value another process wrote does not send it.
    void fileManagerMenuSwitchSet();

private:
    void refreshFromStores();

    // The values the views last saw, so a change written by another process (the file-manager
    // extension shares the suite) can be told to them.
    struct Snapshot;
    std::unique_ptr<Snapshot> m_snapshot;
    QFileSystemWatcher* m_watcher = nullptr;
};
