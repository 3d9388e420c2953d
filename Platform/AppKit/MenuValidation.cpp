/*
 * Connects menu items to named actions sent through the responder chain, and brings an item's
 * title, mark, visibility and enabled state up to date just before they matter. That happens when
 * a watched menu is about to show, and when a key press in the window matches a registered item's
 * shortcut. Action names and tags are stored on the items as dynamic properties, while fixed
 * targets are kept by the instance. An item must be registered with setAction() and its menu with
 * watchMenu() to get both; addAction() does the two together.
 */
#include "MenuValidation.h"

#include "ResponderChain.h"

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

namespace appkit {

namespace {

constexpr const char *actionProperty = "appkitAction";
constexpr const char *tagProperty = "appkitTag";
constexpr const char *watcherProperty = "appkitMenuValidation";

// True only for the undo or redo keys in a line edit with no history in that direction; other keys
// and widgets answer false.
bool fieldHasNothingTo(const QWidget *widget, const QKeyEvent *key)
{
    const auto *field = qobject_cast<const QLineEdit *>(widget);
    if (!field)
        return false;
    if (key->matches(QKeySequence::Undo))
        return !field->isUndoAvailable();
    if (key->matches(QKeySequence::Redo))
        return !field->isRedoAvailable();
    return false;
}

} // namespace

MenuValidation::MenuValidation(QWidget *window) : QObject(window), m_window(window)
{
    // Shortcut overrides reach the application before Qt looks for a shortcut, so a validation here decides
    // whether the shortcut's item may fire.
    qApp->installEventFilter(this);
}

QWidget *MenuValidation::window() const
{
    return m_window;
}

MenuValidation::~MenuValidation()
{
    qApp->removeEventFilter(this);
}

void MenuValidation::setAction(QAction *item, const QByteArray &action, QObject *target)
{
    item->setProperty(actionProperty, action);
    // Three cases follow from this: no entry sends the action along the chain, an entry with an
    // object goes to that object, and an entry whose object has become null does nothing rather
    // than falling back to the chain.
    if (target)
        m_fixedTargets.insert(item, Target{target});
    else
        m_fixedTargets.remove(item);
    // A repeated call replaces the action and target only. Connecting again would send the action
    // twice per click, and the handler looks both up when triggered, so it uses the new ones.
    if (m_items.contains(item))
        return;
    m_items.append(item);
    connect(item, &QAction::triggered, this, [this, item] {
        const auto fixed = m_fixedTargets.constFind(item);
        if (fixed != m_fixedTargets.cend() && !fixed->object)
            return;
        ResponderChain::sendAction(MenuValidation::action(item), m_window, item,
                                   fixed == m_fixedTargets.cend() ? nullptr : fixed->object.data());
    });
    connect(item, &QObject::destroyed, this, [this, item] {
        m_fixedTargets.remove(item);
        // Guarded pointers are already cleared when destroyed() is emitted, so the entry is found
        // by being null; the raw pointer serves just for comparison and as a key.
        m_items.removeIf([item](const QPointer<QAction> &known) { return !known || known == item; });
    });
}

QAction *MenuValidation::addAction(QMenu *menu, const QString &title, const QByteArray &action,
                                   const QKeySequence &shortcut)
{
    QAction *item = menu->addAction(title);
    item->setShortcut(shortcut);
    setAction(item, action);
    watchMenu(menu);
    return item;
}

void MenuValidation::watchMenu(QMenu *menu)
{
    // Lets addAction() call this for each item: three items added to one menu still make one
    // connection.
    if (menu->property(watcherProperty).value<QObject *>() == this)
        return;
    menu->setProperty(watcherProperty, QVariant::fromValue<QObject *>(this));
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
}

void MenuValidation::validateMenu(const QMenu *menu)
{
    for (QAction *item : menu->actions()) {
        // Items without an action name, such as separators, keep their state.
        if (!action(item).isEmpty())
            validateItem(item);
    }
}

bool MenuValidation::validateItem(QAction *item)
{
    // Starts from the item's present look. What validation changes in this copy is written back
    // below, and what it leaves alone stays as it was.
    UserInterfaceItem validated{action(item),       tag(item),
                                item->text(),       item->isChecked() ? Qt::Checked : Qt::Unchecked,
                                !item->isVisible(), item};
    // Remains false when a fixed target has gone, which disables the item without asking the
    // chain.
    bool enabled = false;
    const auto fixed = m_fixedTargets.constFind(item);
    if (fixed == m_fixedTargets.cend())
        enabled = ResponderChain::validate(validated, m_window);
    else if (fixed->object)
        enabled = ResponderChain::validate(validated, m_window, fixed->object);
    if (validated.title != item->text())
        item->setText(validated.title);
    // An item has to be checkable to show a mark; it is not made uncheckable again later. A
    // partial state appears as checked, since QAction knows only on and off.
    if (validated.state != Qt::Unchecked)
        item->setCheckable(true);
    item->setChecked(validated.state != Qt::Unchecked);
    item->setVisible(!validated.hidden);
    item->setEnabled(enabled);
    return enabled;
}

QByteArray MenuValidation::action(const QAction *item)
{
    return item->property(actionProperty).toByteArray();
}

void MenuValidation::setTag(QAction *item, int tag)
{
    item->setProperty(tagProperty, tag);
}

int MenuValidation::tag(const QAction *item)
{
    return item->property(tagProperty).toInt();
}

QAction *MenuValidation::itemWithTag(const QMenu *menu, int tag)
{
    // Looks at the menu's own items, not at those in submenus; the first match wins.
    for (QAction *item : menu->actions()) {
        // An untagged item also reads as tag 0, so without the validity test a search for 0 would
        // find the first item that has no tag.
        if (item->property(tagProperty).isValid() && MenuValidation::tag(item) == tag)
            return item;
    }
    return nullptr;
}

bool MenuValidation::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sits on the application and sees events for every window, so only widgets inside
    // this window are considered.
    if (event->type() == QEvent::ShortcutOverride && m_window) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == m_window) {
            auto *key = static_cast<QKeyEvent *>(event);
            // Brings the item up to date before Qt looks the shortcut up, even if its menu has not
            // been opened since the state changed.
            validateItemsForShortcut(QKeySequence(key->keyCombination()));
            // A text field with nothing of its own to undo leaves Undo and Redo to the window's items, as the
            // window's undo is the field's too.
            if (fieldHasNothingTo(widget, key)) {
                event->ignore(); // not taken by the field: the shortcut fires
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void MenuValidation::validateItemsForShortcut(const QKeySequence &keys)
{
    // Disabled items are included, so one that was disabled by an earlier validation can become
    // available again in time for this key press.
    for (const QPointer<QAction> &item : std::as_const(m_items)) {
        if (item && item->shortcuts().contains(keys))
            validateItem(item);
    }
}

} // namespace appkit
