#pragma once

#include "app/BrimvaleApp.h"
#include "app/MainWindow.h"
#include "app/WorkspaceModelBridge.h"
#include "model/ArchiveWorkspaceModel.h"
#include "platform/WindowHooks.h"
#include "support/FakePlatform.h"
#include "support/FakePrompts.h"
#include "text/AppLanguage.h"
#include "ui/style/FocusRing.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

class MainWindowView;

// The shell around a real workspace model; prompts are scripted, the keyring is kept in memory.
class ShellWithModel : public ::testing::Test {
protected:
    void SetUp() override {
        BrimvaleApp::installWindowHooks();
        ArchiveWorkspaceServices services;
        services.prompts = promptsForModel();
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
    // What the model asks the user through: the scripted prompts, unless a test puts the
    // program's own dialogs before a scripted user.
    virtual std::shared_ptr<platform::Prompts> promptsForModel() { return prompts; }

    std::shared_ptr<testsupport::FakePrompts> prompts =
        std::make_shared<testsupport::FakePrompts>();
    ArchiveWorkspaceModel* model = nullptr;
    std::unique_ptr<WorkspaceModelBridge> bridge;
    std::unique_ptr<BrimvaleApp> shell;
};

// The real window, active, in English, its keyboard focus told apart as the program does.
class ActiveShell : public ShellWithModel {
protected:
    void SetUp() override {
        ui::installKeyboardFocusTracking();
        AppLanguages::setSaved(AppLanguage::en);
        ShellWithModel::SetUp();
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    }

    MainWindow* window() const { return shell->mainWindow(); }
};
