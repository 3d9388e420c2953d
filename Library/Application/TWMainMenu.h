#pragma once

class QMainWindow;
class TWApplication;

// Fills the window's menu bar with the application's menus; their items reach the application object directly or
// through the window's responder chain.
void TWInstallMainMenu(QMainWindow *window, TWApplication *application);
