#pragma once

#include "app/BrimvaleApp.h"
#include "app/MainWindow.h"
#include "app/WorkspaceModelBridge.h"
#include "model/ArchiveWorkspaceModel.h"
#include "platform/WindowHooks.h"
#include "support/FakePlatform.h"
#include "support/FakePrompts.h"

#include <gtest/gtest.h>

#include <memory>

class MainWindowView;

// The shell around a real workspace model; prompts are scripted, the keyring is kept in memory.
class ShellWithModel : public ::testing::Test {
protected:
    void SetUp() override {
        BrimvaleApp::installWindowHooks();
        ArchiveWorkspaceServices services;
        services.prompts = prompts;
        services.credentials = std::make_shared<testsupport::FakeCredentialStore>();
        services.desktop = std::make_shared<testsupport::FakeDesktop>();
        auto owned = std::make_unique<ArchiveWorkspaceModel>(services);
        model = owned.get();
        bridge = std::make_unique<WorkspaceModelBridge>(std::move(owned));
        shell = std::make_unique<BrimvaleApp>(*bridge);
        shell->showMainWindow();
    }
    void TearDown() override {
        shell.reset();
        bridge.reset();
        platform::WindowHooks::installDiagnosticsRecorder({});
        platform::WindowHooks::installSilentWindowRestorer({});
        platform::WindowHooks::installMainAppRevealer({});
    }
    MainWindowView* view() const { return shell->mainWindow()->view(); }

    std::shared_ptr<testsupport::FakePrompts> prompts =
        std::make_shared<testsupport::FakePrompts>();
    ArchiveWorkspaceModel* model = nullptr;
    std::unique_ptr<WorkspaceModelBridge> bridge;
    std::unique_ptr<BrimvaleApp> shell;
};
