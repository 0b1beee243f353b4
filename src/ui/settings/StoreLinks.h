#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The addresses and documents the settings page links to. The web addresses live in the
// resource file "Links.strings", so a packager can change them in one place.
namespace StoreLinks {

// The support web page; nothing when the address given is no web address.
std::optional<QUrl> support();
// The public source of the archive library the program loads at run time.
std::optional<QUrl> librarySource();

// An http or https address with a host, else nothing.
std::optional<QUrl> webAddress(const QString& text);

// The legal document `name` ("UserAgreement", "PrivacyPolicy") of the resources in the saved
// interface language: the Simplified Chinese one for any Chinese, else the English one, which
// also stands in when the Chinese one is missing. Nothing when neither exists.
std::optional<QString> documentPath(const QString& name);

} // namespace StoreLinks
