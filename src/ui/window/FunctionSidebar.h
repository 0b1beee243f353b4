#pragma once

#include <QWidget>

#include <array>

class ArchiveWorkspaceModel;
class QLabel;
class SidebarNavButton;

// The sidebar: the program's name and one button per page. The button of the page the model
// shows is selected; the buttons change the model's page and nothing else, except compress,
// which starts a compression list the way the menu command does.
class FunctionSidebar : public QWidget {
    Q_OBJECT
public:
    explicit FunctionSidebar(ArchiveWorkspaceModel* model, QWidget* parent = nullptr);

    // In page order: extract, compress, history, settings.
    SidebarNavButton* button(int index) const { return m_buttons.at(size_t(index)); }
    QLabel* titleLabel() const { return m_title; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void syncSelection();

    ArchiveWorkspaceModel* m_model = nullptr;
    QLabel* m_title = nullptr;
    std::array<SidebarNavButton*, 4> m_buttons{};
};
