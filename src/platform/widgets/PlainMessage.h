#pragma once

class QMessageBox;

namespace platform {

// Shows the message and the informative text of a message box literally: a name or a tool's
// output that looks like markup stays visible as the characters it is made of.
void showPlainText(QMessageBox& box);

} // namespace platform
