#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QKeySequence>

class QAction;
class QMenu;
class QWidget;

namespace appkit {

// Sends the menu items of one window through the window's responder chain (ResponderChain) and keeps them
// validated: a menu's items when it is about to show, an item with a shortcut right before the shortcut fires.
// Items carry their action name and their tag as properties, so menus can be searched by tag. Owned by the window.
// Main thread only.
class MenuValidation : public QObject {
    Q_OBJECT
public:
    explicit MenuValidation(QWidget *window);
    ~MenuValidation() override;

    QWidget *window() const;

    // The item sends `action` when triggered: to `target` (through its supplements) when given, else along the
    // chain. A fixed target that is gone disables the item.
    void setAction(QAction *item, const QByteArray &action, QObject *target = nullptr);
    // Adds an item sending `action` to the menu, which it then watches.
    QAction *addAction(QMenu *menu, const QString &title, const QByteArray &action, const QKeySequence &shortcut = {});
    // Validates the menu's items every time it is about to show. Watching a menu twice changes nothing.
    void watchMenu(QMenu *menu);

    void validateMenu(const QMenu *menu);
    // Answers whether the item is enabled now, after applying what its target's validation says.
    bool validateItem(QAction *item);

    static QByteArray action(const QAction *item);
    static void setTag(QAction *item, int tag);
    static int tag(const QAction *item);
    // The first item of the menu with the tag, or null.
    static QAction *itemWithTag(const QMenu *menu, int tag);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void validateItemsForShortcut(const QKeySequence &keys);

    QPointer<QWidget> m_window;
    struct Target {
        QPointer<QObject> object;
    };
    QHash<const QAction *, Target> m_fixedTargets;
    QList<QPointer<QAction>> m_items;
};

} // namespace appkit
