/*
 * Stands in for modal prompts: a call logs its request, runs the test's hook, then takes the next
 * answer from the script for that kind of prompt. Open and save panels share one request log but
 * have separate scripts.
 */
#include "support/FakePrompts.h"

#include <gtest/gtest.h>

// GCC 12 reports moving a std::optional<QString> out of a deque as a read of uninitialised
// memory; it is not one.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace testsupport {

namespace {

template <typename T> T next(std::deque<T>& script, const T& dismissed, const char* what) {
    if (script.empty()) {
        // Marks the test failed without stopping it, so the caller still needs a usable answer.
        ADD_FAILURE() << "unexpected " << what << " prompt";
        return dismissed;
    }
    T answer = std::move(script.front());
    script.pop_front();
    return answer;
}

} // namespace

int FakePrompts::alert(const platform::AlertRequest& request) {
    alerts << request;
    // Runs before the answer is taken, so the hook may still add one. A prompt raised inside the
    // hook runs the hook again and is answered first: with answers 1, 0 the inner alert gets 1 and
    // the outer 0.
    if (whilePrompting)
        whilePrompting();
    return next(alertAnswers, -1, "alert");
}

std::optional<QString> FakePrompts::password(const platform::PasswordRequest& request) {
    passwordRequests << request;
    if (whilePrompting)
        whilePrompting();
    return next<std::optional<QString>>(passwordAnswers, std::nullopt, "password");
}

QStringList FakePrompts::openPanel(const platform::PanelRequest& request) {
    panels << request;
    if (whilePrompting)
        whilePrompting();
    return next<QStringList>(openPanelAnswers, {}, "open panel");
}

std::optional<QString> FakePrompts::savePanel(const platform::PanelRequest& request) {
    panels << request;
    if (whilePrompting)
        whilePrompting();
    return next<std::optional<QString>>(savePanelAnswers, std::nullopt, "save panel");
}

} // namespace testsupport
