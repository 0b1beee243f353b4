#pragma once
// Helpers of the widget tests that act as a user would.

#include "model/ModelTestSupport.h"
#include "text/AppLanguage.h"
#include "ui/style/ThinScrollStyle.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace uitest {

// Drops `paths` on `target` as a file manager would, then lets the files arrive. Returns
// whether the drop was taken.
inline bool dropFiles(QWidget* target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QCoreApplication::sendEvent(target, &drop);
    QCoreApplication::processEvents();
    return drop.isAccepted();
}

// The visible control of type T under `root` that a screen reader would call `name`.
template <typename T> T* byAccessibleName(const QWidget* root, const QString& name) {
    for (T* widget : root->findChildren<T*>()) {
        if (widget->accessibleName() == name && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// The visible control of type T under `root` that a screen reader hears labelled `label` (by the
// label beside it, as a choice list is).
template <typename T> T* byLabel(const QWidget* root, const QString& label) {
    for (T* widget : root->findChildren<T*>()) {
        if (!widget->isVisible())
            continue;
        const auto labels =
            QAccessible::queryAccessibleInterface(widget)->relations(QAccessible::Label);
        for (const auto& [by, relation] : labels) {
            if (by->text(QAccessible::Name) == label)
                return widget;
        }
    }
    return nullptr;
}

// A model with scripted prompts and a recording desktop, English texts and the window's style.
// The widget a test shows goes before the model does.
class WindowTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ThinScrollStyle::install();
        AppLanguages::setSaved(AppLanguage::en);
        makeModel();
    }
    void TearDown() override {
        m_shown.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ModelTest::TearDown();
    }

    // Shows `widget` at `size` until the test ends.
    template <typename W> W* showWidget(std::unique_ptr<W> widget, QSize size) {
        W* shown = widget.get();
        m_shown = std::move(widget);
        shown->resize(size);
        shown->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shown));
        return shown;
    }

private:
    std::unique_ptr<QWidget> m_shown;
};

} // namespace uitest
