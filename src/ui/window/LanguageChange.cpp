#include "ui/window/LanguageChange.h"

#include "text/L10n.h"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <QWidget>

namespace ui {

namespace {

// Qt's own translation, installed while the interface shows a language Qt has one for.
QPointer<QTranslator> g_qtTranslation;
QString g_qtTranslationName;

void followQtTranslation() {
    const QString name = qtTranslationName();
    if (!qApp || (g_qtTranslation && name == g_qtTranslationName))
        return;
    if (g_qtTranslation) {
        QCoreApplication::removeTranslator(g_qtTranslation);
        delete g_qtTranslation;
    }
    g_qtTranslationName = name;
    auto* translation = new QTranslator(qApp);
    if (!translation->load(QStringLiteral("qtbase_") + name,
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Qt's texts stay English where its translations are not installed.
        delete translation;
        return;
    }
    g_qtTranslation = translation;
    QCoreApplication::installTranslator(translation);
}

} // namespace

QString qtTranslationName() {
    const AppLanguage saved = AppLanguages::saved();
    const QString language =
        saved == AppLanguage::system ? L10n::systemLocalization() : AppLanguages::rawValue(saved);
    if (language == QLatin1String("zh-Hans"))
        return QStringLiteral("zh_CN");
    if (language == QLatin1String("zh-Hant"))
        return QStringLiteral("zh_TW");
    // "pt-BR" -> "pt_BR"; the others are bare language codes.
    return QString(language).replace(QLatin1Char('-'), QLatin1Char('_'));
}

void followInterfaceLocale() {
    QLocale::setDefault(L10n::locale());
    followQtTranslation();
}

void announceLanguageChange() {
    followInterfaceLocale();
    // A window passes the event on to its children, dialogs included; only windows without a
    // parent are told directly, so no widget hears it twice.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->parentWidget())
            continue;
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window, &change);
    }
}

} // namespace ui
