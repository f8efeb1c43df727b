#pragma once

#include <QString>

namespace Bren {
namespace Gui {

// Shows a path in the desktop's file manager: an existing file or folder selected in its
// folder, a missing one through the nearest existing folder above it (at most 10 steps up).
// Asks the session's org.freedesktop.FileManager1 when there is one, else opens the folder
// with xdg-open. Waits for nothing and reports nothing.
void revealPath(const QString& path);

// Start-up calls this where another platform would start its graphics library; nothing here
// needs starting.
bool startGdiplus();

} // namespace Gui
} // namespace Bren
