/*
 * Holds the state that the inspector's sections share and publishes it by key, so that bindings
 * can follow the title, the editing state and the edit button. Whether a section edits is a stored
 * flag masked by the inspector's answer on who owns the items, and the edit button builds on that
 * result. Switching editing on goes through the inspector to switch the other sections off, then
 * ends in reset, where a subclass rebuilds its content. The dependent key paths must match what
 * the computed getters read, or observers miss changes.
 */
#include "TWDetailsCommonSectionViewController.h"

#include "ArrayController.h"
#include "KeyValueCoding.h"
#include "TWDetailsViewController.h"

#include <QtWidgets/QWidget>

TWDetailsCommonSectionViewController::TWDetailsCommonSectionViewController(QObject *parent) : QObject(parent) {}

TWDetailsCommonSectionViewController::~TWDetailsCommonSectionViewController() = default;

// The view is held by a QPointer, so if its container deletes it, the next call loads a fresh one.
// A new view from the base has no parent until the caller gives it one.
QWidget *TWDetailsCommonSectionViewController::view()
{
    if (!m_view)
        m_view = loadView();
    return m_view;
}

QWidget *TWDetailsCommonSectionViewController::loadView()
{
    return new QWidget;
}

// A buried section that is editing keeps its button, so the user can still end the edit. Without
// an inspector there is no button.
bool TWDetailsCommonSectionViewController::showsEditButton() const
{
    if (isBuriedInStacks() && !isEditingDetails())
        return false;
    return m_detailsViewController && m_detailsViewController->allMediaAreInUsersPersonalLibrary();
}

// The flag alone is not enough: if it is set while one shown item lies outside the user's library,
// the answer is false, and it turns true again once all items qualify.
bool TWDetailsCommonSectionViewController::isEditingDetails() const
{
    return m_editingDetails && m_detailsViewController && m_detailsViewController->allMediaAreInUsersPersonalLibrary();
}

void TWDetailsCommonSectionViewController::setEditingDetails(bool editingDetails)
{
    // Compares with the masked state rather than the raw flag, so a request to edit items the user
    // may not edit still stores the flag, although isEditingDetails stays false.
    if (editingDetails == isEditingDetails())
        return;
    // Pending input is committed first, before the flag changes and reset rebuilds the fields that
    // hold it.
    if (m_mediaArrayController)
        m_mediaArrayController->commitEditing();
    if (editingDetails && m_detailsViewController) {
        // One section edits at a time.
        for (TWDetailsCommonSectionViewController *section : m_detailsViewController->stackedSectionViewControllers())
            if (section != this)
                section->setEditingDetails(false);
    }
    // The flag changes inside the notification, and reset comes last so that the rebuilt content
    // sees the new state.
    changeValueForKey(QStringLiteral("editingDetails"), [&] { m_editingDetails = editingDetails; });
    reset();
}

void TWDetailsCommonSectionViewController::reset() {}

void TWDetailsCommonSectionViewController::setTitle(const QString &title)
{
    changeValueIfDifferent(QStringLiteral("title"), m_title, title);
}

// Sends the pair of notices with no assignment between them, because a computed title has already
// changed by the time this is called.
void TWDetailsCommonSectionViewController::titleDidChange()
{
    willChangeValueForKey(QStringLiteral("title"));
    didChangeValueForKey(QStringLiteral("title"));
}

TWDetailsViewController *TWDetailsCommonSectionViewController::detailsViewController() const
{
    return m_detailsViewController;
}

appkit::ArrayController *TWDetailsCommonSectionViewController::mediaArrayController() const
{
    return m_mediaArrayController;
}

// Kept as a QPointer: the section does not own the controller, and the pointer turns null if the
// controller is deleted.
void TWDetailsCommonSectionViewController::setMediaArrayController(appkit::ArrayController *controller)
{
    m_mediaArrayController = controller;
}

void TWDetailsCommonSectionViewController::setDetailsViewController(TWDetailsViewController *detailsViewController)
{
    if (m_detailsViewController == detailsViewController)
        return;
    // Announced as a change because editingDetails and showsEditButton depend on key paths that
    // start at this key.
    changeValueForKey(QStringLiteral("detailsViewController"),
                      [&] { m_detailsViewController = detailsViewController; });
}

void TWDetailsCommonSectionViewController::setBuriedInStacks(bool buried)
{
    changeValueIfDifferent(QStringLiteral("buriedInStacks"), m_buriedInStacks, buried);
}

QVariant TWDetailsCommonSectionViewController::valueForKey(const QString &key) const
{
    if (key == u"title")
        return title();
    if (key == u"editingDetails")
        return isEditingDetails();
    if (key == u"showsEditButton")
        return showsEditButton();
    if (key == u"buriedInStacks")
        return isBuriedInStacks();
    if (key == u"detailsViewController")
        return m_detailsViewController ? foundation::unownedObjectValue(m_detailsViewController.data()) : QVariant();
    if (key == u"mediaArrayController")
        return m_mediaArrayController ? foundation::unownedObjectValue(m_mediaArrayController.data()) : QVariant();
    return KeyValueObject::valueForKey(key);
}

// Goes through the setters, so a bound checkbox or button gets the same commit, one-editor rule
// and reset as a direct call. Keys not named here, such as the computed showsEditButton, go to the
// base class.
void TWDetailsCommonSectionViewController::setValueForKey(const QVariant &value, const QString &key)
{
    if (key == u"editingDetails")
        setEditingDetails(value.toBool());
    else if (key == u"buriedInStacks")
        setBuriedInStacks(value.toBool());
    else if (key == u"title")
        setTitle(value.toString());
    else
        KeyValueObject::setValueForKey(value, key);
}

// Keep these lists in step with isEditingDetails and showsEditButton: a value read there but not
// named here would leave a bound button stale.
QStringList TWDetailsCommonSectionViewController::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    if (key == u"editingDetails")
        return {QStringLiteral("detailsViewController.allMediaAreInUsersPersonalLibrary")};
    if (key == u"showsEditButton")
        return {QStringLiteral("buriedInStacks"), QStringLiteral("editingDetails"),
                QStringLiteral("detailsViewController.allMediaAreInUsersPersonalLibrary")};
    return KeyValueObject::keyPathsForValuesAffectingValueForKey(key);
}
