#pragma once

#include "platform/Prompts.h"

#include <QList>

#include <deque>
#include <functional>
#include <optional>

namespace testsupport {

// Answers prompts from scripts a test fills in, and keeps every request it was shown. A prompt
// with no scripted answer left fails the test and is answered as dismissed.
class FakePrompts final : public platform::Prompts {
public:
    std::deque<int> alertAnswers;
    std::deque<std::optional<QString>> passwordAnswers;
    std::deque<QStringList> openPanelAnswers;
    std::deque<std::optional<QString>> savePanelAnswers;

    QList<platform::AlertRequest> alerts;
    QList<platform::PasswordRequest> passwordRequests;
    QList<platform::PanelRequest> panels;

    // Runs while a prompt is "on screen", before it is answered, as a user's other actions
    // (another open, a timer firing) would during a modal prompt.
    std::function<void()> whilePrompting;

    int alert(const platform::AlertRequest& request) override;
    std::optional<QString> password(const platform::PasswordRequest& request) override;
    QStringList openPanel(const platform::PanelRequest& request) override;
    std::optional<QString> savePanel(const platform::PanelRequest& request) override;
};

} // namespace testsupport
