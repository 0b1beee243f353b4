#include "platform/widgets/PlainMessage.h"

#include <QLabel>
#include <QMessageBox>

namespace platform {

void showPlainText(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
    // The informative label follows its own format, whatever the main text's is; Qt offers no
    // setter for it, only this object name.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}

} // namespace platform
