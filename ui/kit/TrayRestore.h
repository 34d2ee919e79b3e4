// Bringing a window back from the notification area.
//
// There is no system caption animation between a tray and a window here:
// RestoreFromTray shows the window at once whatever |force| says, and the
// tray rectangle is only reported.
#ifndef QN_UI_KIT_TRAY_RESTORE_H_
#define QN_UI_KIT_TRAY_RESTORE_H_

#include <QRect>

class QWidget;

// Where the tray icons sit: the last place a tray icon of this process was
// seen at (NoteTrayGeometry), else the bottom-right 150 x 30 pixels of the
// primary screen's work area. |out| may not be null.
void GetTrayRect(QRect* out);
// Whether the desktop animates windows (Qt's general UI effects).
bool IsWindowAnimationOn();
// Detaches |window| from any parent (it becomes a top-level window), shows
// it, raises it and makes it the active window. Null does nothing.
void RestoreFromTray(QWidget* window, bool force);
// Remembers where a tray icon was seen; an empty rectangle is ignored.
void NoteTrayGeometry(const QRect& icon);

#endif  // QN_UI_KIT_TRAY_RESTORE_H_
