#pragma once

#include "KeyValueObject.h"

#include <memory>

class BKUndoable;

// Stands in for an object towards interface bindings, so that every edit made through a control is undoable: a
// key set on the proxy becomes an undoable set on the object. Bindings reach it through the object's key
// "undoProxy" ("undoProxy.title"). The proxy holds its object; the object keeps the proxy only weakly. Main thread.
class BKUndoProxy : public foundation::KeyValueObject {
public:
    // `object` must adopt BKUndoable; raises foundation::KeyValueCodingException (invalid argument) otherwise.
    static std::shared_ptr<BKUndoProxy> undoProxyForObject(std::shared_ptr<foundation::KeyValueObject> object);
    explicit BKUndoProxy(std::shared_ptr<foundation::KeyValueObject> object);
    ~BKUndoProxy() override;

    const std::shared_ptr<foundation::KeyValueObject> &representedObject() const { return m_representedObject; }

    // The represented object's value; "representedObject" answers the object itself.
    QVariant valueForKey(const QString &key) const override;
    // An undoable set on the represented object.
    void setValueForKey(const QVariant &value, const QString &key) override;
    // "a.b": sets "b" undoably on what "a" reaches when that adopts BKUndoable, else plainly; a single key as
    // setValueForKey.
    void setValueForKeyPath(const QVariant &value, const QString &keyPath) override;

    // Observers of the proxy observe the represented object itself.
    ObserverToken addObserver(const QString &keyPath, foundation::KeyValueObservingOptions options,
                              ObserverAction action);
    void removeObserver(ObserverToken token);
    // Every key of the proxy follows the same key of the represented object, so that observations reaching the
    // proxy along a key path ("undoProxy.title", as bindings observe) hear of the object's changes.
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

private:
    std::shared_ptr<foundation::KeyValueObject> m_representedObject;
    BKUndoable *m_undoable;
};
