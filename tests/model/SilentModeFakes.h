#pragma once

#include "platform/WindowHooks.h"

#include "support/NotificationService.h"

#include <QStringList>

namespace modeltest {

using testsupport::FakeNotificationService;
using testsupport::PrivateSessionBus;

// The window side of silent mode, as a state a test reads and changes: whether the program is
// hidden or active, and every suppress, restore and reveal the model asked for.
struct FakeWindowState {
    bool hidden = false;
    bool active = true;
    bool onScreen = true;
    int hides = 0;
    int reveals = 0;
    QStringList suppressed;
    QStringList restored;

    void install() {
        platform::WindowHooks::SilentWindowServices s;
        s.suppress = [this](const QString& reason) {
            suppressed << reason;
            onScreen = false;
        };
        s.enforceWhileSuppressed = [] {};
        s.enforceSingleMainWindow = [](const QString&) {};
        s.hideApplication = [this] {
            ++hides;
            hidden = true;
            active = false;
        };
        s.applicationHidden = [this] { return hidden; };
        s.applicationActive = [this] { return active; };
        s.hasOnScreenMainWindow = [this] { return onScreen; };
        platform::WindowHooks::installSilentWindowServices(s);
        platform::WindowHooks::installSilentWindowRestorer(
            [this](const QString& reason) { restored << reason; });
        platform::WindowHooks::installMainAppRevealer([this] {
            ++reveals;
            hidden = false;
            active = true;
            onScreen = true;
        });
    }
    static void uninstall() {
        platform::WindowHooks::installSilentWindowServices({});
        platform::WindowHooks::installSilentWindowRestorer({});
        platform::WindowHooks::installMainAppRevealer({});
    }
};

} // namespace modeltest
