#pragma once

#include <QList>
#include <QWidget>

// The application's top-level windows as the window services see them.
namespace AppWindows {

// Every top-level window that has a native window, hidden ones, dialogs and sheets included,
// in the order their native windows were created. Empty without an application object.
QList<QWidget*> list();

// A number that identifies the window for the rest of the process. Numbers are handed out on
// first use (list() numbers the windows it lists, in its order), from 1 upwards, so a window's
// number tells how early it was seen.
int number(QWidget* window);

// Dialogs, tool windows, popups and the like: never a main window.
bool isPanel(const QWidget* window);
// A window-modal dialog attached to a parent window.
bool isSheet(const QWidget* window);

// Whether the window's last hiding was a close (by the user or by the window services) rather
// than a plain hide. A closed window stays closed until it is shown again.
bool isClosed(const QWidget* window);
// Marks a window closed; the next showing clears the mark.
void markClosed(QWidget* window, bool closed);

// Numbers the next window 1 again, for tests that each start as a fresh process would.
void resetForTesting();

} // namespace AppWindows
