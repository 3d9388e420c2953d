#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <vector>

class QKeyEvent;
class QWidget;

// The keyboard's way around the library window: Tab and Shift+Tab, like F6 and Shift+F6, move the focus from one
// area of the window to the next (the shelves list, the shelf, the search field, the right-hand pane), skipping
// areas that are closed; arrows move within an area. Lists that would keep Tab for themselves give it up, text
// being edited in a list keeps it, and the right-hand pane's own controls are visited one by one before Tab leaves
// the pane. Owned by the window's controller. Main thread only.
class TWLibraryWindowKeyViewLoop : public QObject {
    Q_OBJECT
public:
    struct Area {
        // Everything inside it belongs to the area.
        QPointer<QWidget> container;
        // The widget the area's turn gives the focus to when the area has none of its own to return to; null when
        // the area cannot take the focus now.
        std::function<QWidget *()> keyView;
        // Tab walks through the area's own controls before leaving it.
        bool tabVisitsControls = false;
    };

    TWLibraryWindowKeyViewLoop(QWidget *window, std::vector<Area> areas, QObject *parent = nullptr);

    // Gives the focus to the next (or previous) area that can take it, after the one holding the focus now;
    // answers whether one took it.
    bool selectNextArea(bool forward);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handleKey(QWidget *focus, const QKeyEvent &key);
    int areaIndexOf(const QWidget *widget) const;
    QWidget *keyViewOfArea(int index) const;
    void rememberFocus(QWidget *now);

    QPointer<QWidget> m_window;
    std::vector<Area> m_areas;
    // The widget of each area that last had the focus, where the area's next turn returns.
    std::vector<QPointer<QWidget>> m_lastFocus;
};
