#pragma once

#include <QUrl>

// Whether `url` is a web page's address: http or https, with a host. Only such an address goes
// to the browser: any other scheme could start a handler program with arguments of the
// address's choosing. QUrl keeps a scheme in lower case, however it was written.
inline bool isWebPage(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}
