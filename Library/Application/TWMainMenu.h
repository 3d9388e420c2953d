#pragma once

class QMainWindow;
class TWApplication;

// Fills the window's menu bar with the application's menus and connects them to the application object.
void TWInstallMainMenu(QMainWindow *window, TWApplication *application);
