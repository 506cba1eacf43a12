// The program's icon (from its resources: the drawing rendered in sizes from
// 16 to 256 pixels), made the icon of every window the program opens.
#pragma once

#include <QIcon>

namespace app {

// The sizes the icon comes in.
inline constexpr int kProgramIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QIcon ProgramIcon();

// Once at the start: the application's window icon, which every window
// without one of its own shows, and the desktop entry the windows belong
// to (named so on Wayland, where the desktop finds the icon by it).
void InstallProgramIcon();

// Once at the start: the program's name, which the settings' folders and
// a window without a title of its own show. No display name is set: Qt
// would add it to the title of every window, and the main window's title
// names the program already.
void SetProgramNames();

}  // namespace app
