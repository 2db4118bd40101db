#pragma once

class QWidget;

// Marks a window of ours as one that neither the taskbar nor the window switcher lists
// (_NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER). Qt has no flag for either, but it merges the
// states it sets on showing with those already on the window, so they are written before each
// showing, while the window is unmapped. Does nothing off X11.
void skipTaskbarAndPager(QWidget* window);
