/*
 * Shows the licence texts read-only in a framed dialog. The constructor builds the widgets but
 * leaves the text empty; showEvent fills it through loadLicenseText, which reads each file with
 * readLicenseFile and joins what it gets. The source link is created only when StoreLinks gives an
 * address, so m_source can stay null and is tested before use. Clicking it just emits
 * sourceRequested, leaving the opening to whoever is connected.
 */
#include "ui/settings/OpenSourceLicensesSheet.h"

#include "platform/Locations.h"
#include "text/L10n.h"
#include "ui/settings/LinkButton.h"
#include "ui/settings/SettingsGroup.h"
#include "ui/settings/StoreLinks.h"
#include "ui/style/QVStyle.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace {

// Gives no value for a file that is absent, cannot be opened or is not valid UTF-8. An empty file
// is different: it gives an empty string, which still counts as found.
std::optional<QString> readLicenseFile(const QString& name) {
    const QString root = platform::Locations::resourceRoot();
    // The order is the priority: the search moves on to the root only when the first folder has no
    // such file.
    for (const QString& folder : {root + QStringLiteral("/Assets/Licenses"), root}) {
        const QString path = folder + QLatin1Char('/') + name;
        if (!QFileInfo(path).isFile())
            continue;
        // The copy in "Assets/Licenses" is the one shown; an unreadable one is not replaced
        // by another copy.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        // The whole file is decoded in one call. Stateless makes a character cut off at the end
        // count as an error instead of being held back for a next call.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // In Qt 6 the decoder's call returns a proxy that decodes on conversion. Naming QString
        // here makes that happen while the bytes from readAll still exist and before hasError is
        // asked; auto would do neither.
        const QString text = utf8(file.readAll());
        if (utf8.hasError())
            return std::nullopt;
        return text.trimmed();
    }
    return std::nullopt;
}

} // namespace

OpenSourceLicensesSheet::OpenSourceLicensesSheet(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("licensesSheet"));
    const auto [column, header] = settingsui::frameSheet(this, QSize(kWidth, kHeight));
    m_title = settingsui::label(13, QFont::DemiBold, false, this);
    header->addWidget(m_title);
    header->addStretch();
    if (const std::optional<QUrl> source = StoreLinks::librarySource()) {
        m_source = new LinkButton(12, this);
        header->addWidget(m_source);
        // The address is copied into the lambda, since the local optional is gone by the time of a
        // click.
        connect(m_source, &QAbstractButton::clicked, this,
                [this, url = *source] { emit sourceRequested(url); });
    }
    m_close = new QPushButton(this);
    m_close->setDefault(true);
    header->addWidget(m_close);
    column->addWidget(new Divider(this));

    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    m_text->setFont(mono);
    m_text->document()->setDocumentMargin(16);
    column->addWidget(m_text, 1);
    column->addWidget(new Divider(this));

    m_intro = settingsui::label(11, QFont::Normal, true, this);
    m_intro->setWordWrap(true);
    m_intro->setContentsMargins(16, 10, 16, 10);
    column->addWidget(m_intro);

    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    retranslate();
}

QString OpenSourceLicensesSheet::loadLicenseText() {
    QStringList pieces;
    for (const char* name : {"THIRD-PARTY-NOTICES.txt", "LGPL-2.1.txt"}) {
        if (std::optional<QString> text = readLicenseFile(QLatin1String(name)))
            pieces << *text;
    }
    if (pieces.isEmpty())
        return L10n::s(QStringLiteral("licenses.loadFailed"));
    // Two blank lines, 68 equals signs and two blank lines. The separator goes only between
    // pieces, so a single file is shown without it.
    const QString separator =
        QStringLiteral("\n\n\n") + QString(68, QLatin1Char('=')) + QStringLiteral("\n\n\n");
    return pieces.join(separator);
}

// Empty until the sheet has first been shown, as the constructor loads nothing.
QString OpenSourceLicensesSheet::licenseText() const {
    return m_text->toPlainText();
}

void OpenSourceLicensesSheet::showEvent(QShowEvent* event) {
    // Read when the sheet comes on screen, once for as long as it stays open.
    if (m_text->document()->isEmpty())
        m_text->setPlainText(loadLicenseText());
    QDialog::showEvent(event);
    // Return and Escape both close it; the source link is one Tab away.
    m_close->setFocus(Qt::OtherFocusReason);
}

void OpenSourceLicensesSheet::retranslate() {
    setWindowTitle(L10n::s(QStringLiteral("licenses.title")));
    m_title->setText(L10n::s(QStringLiteral("licenses.title")));
    if (m_source)
        m_source->setTitle(L10n::s(QStringLiteral("licenses.viewSource")));
    m_close->setText(L10n::s(QStringLiteral("common.close")));
    m_intro->setText(L10n::s(QStringLiteral("licenses.intro")));
}

void OpenSourceLicensesSheet::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}
