#pragma once

#include "platform/Prompts.h"

#include <QPointer>
#include <QWidget>

namespace platform {

// The prompts as Qt dialogs, each run modally over the given window (or the active one).
class QtPrompts final : public Prompts {
public:
    explicit QtPrompts(QWidget* parentWindow = nullptr);

    int alert(const AlertRequest& request) override;
    std::optional<QString> password(const PasswordRequest& request) override;
    QStringList openPanel(const PanelRequest& request) override;
    std::optional<QString> savePanel(const PanelRequest& request) override;

private:
    QWidget* parentWindow() const;

    QPointer<QWidget> m_parent;
};

} // namespace platform
