// The app layer keeps process-wide records (window numbers, the guard's count, the
// suppression, the diagnostics samples). Each test starts with them as a fresh process has
// them, so the program passes run whole as well as one test per process.
#include "app/AppWindows.h"
#include "app/SilentWindowSuppressor.h"
#include "app/SingleMainWindowGuard.h"
#include "app/WindowDiag.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

class FreshAppState : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        // Windows an earlier test handed to deleteLater are gone before numbering starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppWindows::resetForTesting();
        SingleMainWindowGuard::resetForTesting();
        SilentWindowSuppressor::resetForTesting();
        WindowDiag::resetForTesting();
        // As the program's start does, before anything can enforce.
        WindowDiag::installGuardReporter();
    }
};

[[maybe_unused]] const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshAppState);
    return true;
}();

} // namespace
