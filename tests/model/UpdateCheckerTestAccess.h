#pragma once

#include "model/UpdateChecker.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <chrono>

// Reaches the checker's private parts: a short time-out and deadline, whether its requests are
// still out, and states a test machine cannot bring about (no network).
class UpdateCheckerTestAccess {
public:
    static void setTimeout(UpdateChecker& checker, std::chrono::milliseconds timeout) {
        checker.m_timeout = timeout;
    }
    static void setDeadline(UpdateChecker& checker, std::chrono::milliseconds deadline) {
        checker.m_deadline = deadline;
    }
    // Whether a request is still out, counting those of cancelled checks.
    static bool awaitsReplies(const UpdateChecker& checker) {
        if (!checker.m_network)
            return false;
        const auto replies = checker.m_network->findChildren<QNetworkReply*>();
        return std::any_of(replies.cbegin(), replies.cend(),
                           [](const QNetworkReply* reply) { return !reply->isFinished(); });
    }
    static void setState(UpdateChecker& checker, UpdateCheckState state) {
        checker.setState(std::move(state));
    }
};
