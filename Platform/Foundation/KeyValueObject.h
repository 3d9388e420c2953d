#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include "KeyValueChange.h"
#include "KeyValueCoding.h"

#include <functional>
#include <memory>

namespace foundation {

class Error;
class KeyValuePathObservation;
class KeyValuePropertyTable;
class LifetimeOwner;
class ObservationToken;
struct KeyValueChangeRecord;
struct KeyValueObservationInfo;

// The base of every object reached by key-value coding and observing: model objects, sources, controllers.
// A class answers keys through its property table (keyValueProperties) or by overriding valueForKey and
// setValueForKey. Observers hear of the changes the class announces with will/didChange; typed setters announce
// theirs through changeValueForKey, which honours automaticallyNotifiesObserversForKey. Objects are usually held by
// std::shared_ptr, though nothing here requires it. An object and its observers are used on one thread at a time.
class KeyValueObject {
public:
    using ObserverToken = quint64; // 0 = none
    using ObserverAction = std::function<void(const KeyValueChange &)>;

    KeyValueObject();
    virtual ~KeyValueObject();
    KeyValueObject(const KeyValueObject &) = delete;
    KeyValueObject &operator=(const KeyValueObject &) = delete;

    // Key-value coding. Unknown keys go to the undefined-key hooks, whose default raises KeyValueCodingException;
    // nil for a scalar key goes to setNilValueForKey, whose default raises too.
    virtual QVariant valueForKey(const QString &key) const;
    virtual void setValueForKey(const QVariant &value, const QString &key);
    // Hands the rest of the path to the object the first key reaches, so an object on the way (a selection proxy)
    // may answer the rest itself.
    virtual QVariant valueForKeyPath(const QString &keyPath) const;
    // Hands the rest of the path to what the first key reaches (one object, or every object of a collection), so
    // an object on the way may take the rest itself; nothing when the path reaches nil.
    virtual void setValueForKeyPath(const QVariant &value, const QString &keyPath);
    QVariantMap dictionaryWithValuesForKeys(const QStringList &keys) const;
    void setValuesForKeysWithDictionary(const QVariantMap &keyedValues);
    // Whether the value may be set, possibly replacing it with a corrected one; bindings ask before they write.
    // The path walks to its last object as valueForKeyPath does; every value is valid by default.
    virtual bool validateValueForKey(QVariant *value, const QString &key, Error *error);
    virtual bool validateValueForKeyPath(QVariant *value, const QString &keyPath, Error *error);
    virtual QVariant valueForUndefinedKey(const QString &key) const;
    virtual void setValueForUndefinedKey(const QVariant &value, const QString &key);
    virtual void setNilValueForKey(const QString &key);

    // Observes a key path. The observation follows to-one links: when an object along the path is replaced, it
    // moves to the new one and leaves the old. Through a to-many key ("items.title") it observes the rest of the
    // path on every member, and follows the members as they come and go; a member's change is reported as a
    // Setting of the whole path. It ends with removeObserver (allowed from inside the action) or when this object
    // is destroyed. Observing a key path through a plain value observes nothing beyond it.
    ObserverToken addObserver(const QString &keyPath, KeyValueObservingOptions options, ObserverAction action);
    void removeObserver(ObserverToken token);
    // The same observation held by a token: it ends when the token is invalidated or dropped, when this object is
    // destroyed, or when `owner` (if any) begins its teardown. Invalidate it on this object's thread.
    std::shared_ptr<ObservationToken> observe(const QString &keyPath, KeyValueObservingOptions options,
                                              ObserverAction action, LifetimeOwner *owner = nullptr);

    void willChangeValueForKey(const QString &key);
    void didChangeValueForKey(const QString &key);
    // An ordered to-many key: which elements are inserted, removed or replaced.
    void willChange(KeyValueChangeKind kind, const QList<qsizetype> &indexes, const QString &key);
    void didChange(KeyValueChangeKind kind, const QList<qsizetype> &indexes, const QString &key);
    // An unordered to-many key: the objects added (Insertion) or removed (Removal).
    void willChangeValueForKey(const QString &key, KeyValueChangeKind kind, const QVariantList &objects);
    void didChangeValueForKey(const QString &key, KeyValueChangeKind kind, const QVariantList &objects);

    // False for keys whose changes the class announces by hand.
    virtual bool automaticallyNotifiesObserversForKey(const QString &key) const;
    // The key paths whose changes change the key; observers of the key hear of them as changes of the key.
    virtual QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const;

protected:
    virtual const KeyValuePropertyTable *keyValueProperties() const;

    // For typed setters: runs `change` between the will- and did-change notifications of `key`, unless the class
    // announces that key by hand.
    template <class Change> void changeValueForKey(const QString &key, Change &&change)
    {
        const bool notify = m_observationInfo && automaticallyNotifiesObserversForKey(key);
        if (notify)
            willChangeValueForKey(key);
        change();
        if (notify)
            didChangeValueForKey(key);
    }

    // For typed setters of keys that may be set to the value they hold: stores `value` and notifies only on a real
    // change, comparing by value (so ordered sets and sets compare element by element). True when it changed.
    template <class T, class U> bool changeValueIfDifferent(const QString &key, T &member, U &&value)
    {
        if (member == value)
            return false;
        changeValueForKey(key, [&] { member = std::forward<U>(value); });
        return true;
    }

private:
    friend class KeyValuePathObservation;

    const std::shared_ptr<KeyValueObservationInfo> &observationInfo();
    void announce(const QString &key, const KeyValueChangeRecord &record, bool before);

    std::shared_ptr<KeyValueObservationInfo> m_observationInfo; // made when first observed
};

} // namespace foundation

Q_DECLARE_METATYPE(foundation::KeyValueObject *)
