#pragma once

#include "model/ModelTestSupport.h"
#include "ui/style/ThinScrollStyle.h"

namespace uitest {

// Widgets over a model of the test's own, in English, with the program's scroll bars.
class UiModelTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ThinScrollStyle::install();
        AppLanguages::setSaved(AppLanguage::en);
        makeModel();
    }
};

} // namespace uitest
