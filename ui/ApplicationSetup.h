#pragma once

class QApplication;
class QString;

// Prepares the application object before the window is created: the program's name, the desktop
// entry and window icon it goes by, and the toolkit's own Russian texts (buttons of message boxes
// and file dialogs), so that they match the program's. No display name is set, since some
// platforms would add it to every window title.
void SetUpApplication(QApplication& application);

// Loads the toolkit's Russian translations from Folder into the application; false, with a
// warning, when they are not there.
bool InstallToolkitTranslation(QApplication& application, const QString& folder);
