#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class ArchiveWorkspaceModel;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class UpdateChecker;
struct UpdateInfo;
enum class UpdateCheckFailure;

namespace updateui {
class CircleCloseButton;
class PlainTextButton;
class PrimaryButton;
} // namespace updateui

// The content of the update sheet. Each time it comes on screen it starts a fresh check, and it
// shows whatever the checker publishes: the check running, up to date, a failure with a retry,
// or a newer version with its release notes and a way to the download page. It keeps nothing of
// its own; when it goes off screen it drops the check still running.
class UpdatePage : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // Closes the sheet.
        std::function<void()> onClose;
        // Shows the download page in the user's browser.
        std::function<void(const QUrl&)> openDownloadPage;
    };

    UpdatePage(UpdateChecker* checker, Actions actions, QWidget* parent = nullptr);
    ~UpdatePage() override;

    // The page as the main window's sheet holds it: closing withdraws the model's request for
    // the sheet, and the download page is handed to the desktop by the model.
    static UpdatePage* forModel(ArchiveWorkspaceModel& model, QWidget* parent);

    // This build's version as the page shows it.
    static QString currentVersionText();

    QScrollArea* scrollArea() const { return m_scroll; }

    // Release notes beyond this many are summed up in one line, and a note is cut at this
    // many characters: a row is a few widgets each, and the server decides how many there are.
    static constexpr int kMaximumShownNotes = 50;
    static constexpr qsizetype kMaximumNoteLength = 2000;

    static constexpr int kWidth = 520;
    static constexpr int kHeight = 480;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void render();
    void dropRunningCheck();
    void close();
    void install();

    QWidget* statusBlock(const QString& icon, const QColor& tint, const QString& title,
                         const QString& body, bool showsSpinner);
    QWidget* failedBlock(UpdateCheckFailure failure);
    QWidget* availableBlock(const UpdateInfo& info);

    QPointer<UpdateChecker> m_checker;
    Actions m_actions;
    bool m_onScreen = false;

    QLabel* m_title = nullptr;
    QLabel* m_currentVersion = nullptr;
    updateui::CircleCloseButton* m_closeCircle = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_contentColumn = nullptr;
    QPointer<QWidget> m_block;
    updateui::PrimaryButton* m_install = nullptr;
    QWidget* m_laterRow = nullptr;
    updateui::PlainTextButton* m_later = nullptr;
    QPushButton* m_closeButton = nullptr;
};
