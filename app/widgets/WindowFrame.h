// The window frame every window of the program shares: no system caption (a
// frameless window; the caption strip is its title bar), centred on the screen
// it opens on, and when maximised exactly the available geometry of that screen
// (the desktop work area, without the panels).
#pragma once

class QWidget;

namespace app {

// Makes window frameless and centres it; call before it is first shown.
void ApplyWindowFrame(QWidget& window);
void CentreOnScreen(QWidget& window);

}  // namespace app
