#pragma once

// Makes screen readers meet the popup as a dialog (an ordinary window without a tray), not as
// the anonymous filler Qt gives a plain widget. Safe to call often.
void installPopupAccessibility();
