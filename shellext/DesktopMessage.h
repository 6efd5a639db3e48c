#pragma once

#include <string>

namespace trelvane::shellext {

// Shows a warning with OK to the user without blocking the caller (the extension runs on the
// file manager's own thread): the first of zenity, kdialog and xmessage found on $PATH is started
// detached when a display is set ($DISPLAY or $WAYLAND_DISPLAY); otherwise, or when none starts,
// the caption and text go to standard error.
void showDesktopWarning(const std::string& text, const std::string& caption);

} // namespace trelvane::shellext
