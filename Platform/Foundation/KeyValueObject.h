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

class KeyValuePathObservation;
class KeyValuePropertyTable;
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
    QVariant valueForKeyPath(const QString &keyPath) const;
    // Hands the rest of the path to what the first key reaches (one object, or every object of a collection), so
    // an object on the way may take the rest itself; nothing when the path reaches nil.
    virtual void setValueForKeyPath(const QVariant &value, const QString &keyPath);
    QVariantMap dictionaryWithValuesForKeys(const QStringList &keys) const;
    void setValuesForKeysWithDictionary(const QVariantMap &keyedValues);
    virtual QVariant valueForUndefinedKey(const QString &key) const;
    virtual void setValueForUndefinedKey(const QVariant &value, const QString &key);
    virtual void setNilValueForKey(const QString &key);

    // Observes a key path. The observation follows to-one links: when an object along the path is replaced, it
    // moves to the new one and leaves the old. It ends with removeObserver (allowed from inside the action) or
    // when this object is destroyed. Observing a key path through a plain value observes nothing beyond it.
    ObserverToken addObserver(const QString &keyPath, KeyValueObservingOptions options, ObserverAction action);
    void removeObserver(ObserverToken token);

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

private:
    friend class KeyValuePathObservation;

    const std::shared_ptr<KeyValueObservationInfo> &observationInfo();
    void announce(const QString &key, const KeyValueChangeRecord &record, bool before);

    std::shared_ptr<KeyValueObservationInfo> m_observationInfo; // made when first observed
};

} // namespace foundation

Q_DECLARE_METATYPE(foundation::KeyValueObject *)
