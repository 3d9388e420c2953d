#pragma once

#include "KeyValueObject.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

class QWidget;
class TWDetailsViewController;

namespace appkit {
class ArrayController;
}

// The base of the details inspector's sections (header, synopses, fields): the inspector's array controller and
// the inspector itself, the section's title (shown on its separator), whether the section edits, and whether its
// separator lies buried inside the inspector's stacks. At most one section of an inspector edits at a time.
// Owned by its inspector; its view belongs to the inspector's container. Main thread only.
class TWDetailsCommonSectionViewController : public QObject, public foundation::KeyValueObject {
    Q_OBJECT
public:
    explicit TWDetailsCommonSectionViewController(QObject *parent = nullptr);
    ~TWDetailsCommonSectionViewController() override;

    // The section's content, made by loadView on first use.
    QWidget *view();
    bool isViewLoaded() const { return !m_view.isNull(); }

    // NO when the separator is buried and the section is not editing; else whether the user may edit the items.
    virtual bool showsEditButton() const;
    // The stored flag, and only while every shown item is in the user's own library.
    bool isEditingDetails() const;
    // Commits the pending edit; switching on switches every other section of the inspector off first; then resets.
    virtual void setEditingDetails(bool editingDetails);
    // Rebuilds the section's content; the base has nothing to rebuild.
    virtual void reset();

    // The text on the section's separator ("title", observable).
    virtual QString title() const { return m_title; }
    void setTitle(const QString &title);

    appkit::ArrayController *mediaArrayController() const;
    void setMediaArrayController(appkit::ArrayController *controller);
    TWDetailsViewController *detailsViewController() const;
    // Set by the inspector as it loads, cleared by its invalidate.
    virtual void setDetailsViewController(TWDetailsViewController *detailsViewController);
    bool isBuriedInStacks() const { return m_buriedInStacks; }
    void setBuriedInStacks(bool buried);

    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

protected:
    // Makes the section's view; the base makes an empty one.
    virtual QWidget *loadView();
    // For subclasses whose title is computed: tells observers of "title" that it changed.
    void titleDidChange();

private:
    QPointer<QWidget> m_view;
    QPointer<appkit::ArrayController> m_mediaArrayController;
    QPointer<TWDetailsViewController> m_detailsViewController;
    QString m_title;
    bool m_editingDetails = false;
    bool m_buriedInStacks = false;
};
