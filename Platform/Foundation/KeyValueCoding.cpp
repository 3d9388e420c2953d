/*
 * Reads values by key or key path from whatever a QVariant holds. A lookup tries nil, objects,
 * lists and maps in that order, and then functions registered by key for plain values. Those
 * functions live in one process-wide table behind a read-write lock. A path is read by feeding
 * each key's result to the next key.
 */
#include "KeyValueCoding.h"

#include "KeyValueObject.h"

#include <QtCore/QHash>
#include <QtCore/QReadWriteLock>

#include <algorithm>
#include <typeinfo>

namespace foundation {

namespace {

struct PlainValueKeys {
    QReadWriteLock lock;
    QHash<QString, PlainValueKeyFunction> functions;
};

PlainValueKeys &plainValueKeys()
{
    // Made on first use, so keys can be registered from static initialisers in any order.
    static PlainValueKeys keys;
    return keys;
}

QString describeTarget(const QVariant &target)
{
    if (const KeyValueObject *object = objectInValue(target))
        return QString::fromLatin1(typeid(*object).name());
    return QString::fromLatin1(target.metaType().name());
}

bool isKeyStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// Digits and "-" may follow but not begin a key: "a-1" passes, "1a" does not.
bool isKeyPart(QChar c)
{
    return isKeyStart(c) || (c >= u'0' && c <= u'9') || c == u'-';
}

} // namespace

bool isNil(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    // QVariant counts a held shared pointer as a value even when it is empty, so the pointer
    // itself has to be tested.
    if (value.metaType() == QMetaType::fromType<KeyValueObjectPtr>())
        return !*static_cast<const KeyValueObjectPtr *>(value.constData());
    return false;
}

QVariant objectValue(const KeyValueObjectPtr &object)
{
    // A null object becomes an invalid variant, so nil is not stored as an empty pointer.
    return object ? QVariant::fromValue(object) : QVariant();
}

// The variant holds a bare pointer and does not keep the object alive; the caller must see that it
// outlives the value.
QVariant unownedObjectValue(KeyValueObject *object)
{
    return object ? QVariant::fromValue(object) : QVariant();
}

KeyValueObject *objectInValue(const QVariant &value)
{
    // Read in place: a copy would count a reference up and down.
    if (value.metaType() == QMetaType::fromType<KeyValueObjectPtr>())
        return static_cast<const KeyValueObjectPtr *>(value.constData())->get();
    if (value.metaType() == QMetaType::fromType<KeyValueObject *>())
        return value.value<KeyValueObject *>();
    return nullptr;
}

KeyValueObjectPtr sharedObjectInValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<KeyValueObjectPtr>())
        return value.value<KeyValueObjectPtr>();
    // An unowned pointer also ends here: ownership cannot be recovered from it, so null is the
    // answer even though objectInValue() finds the object.
    return nullptr;
}

bool isCollectionValue(const QVariant &value)
{
    const int type = value.metaType().id();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

QVariantList collectionElements(const QVariant &value)
{
    return isCollectionValue(value) ? value.toList() : QVariantList();
}

QVariant valueForKey(const QVariant &target, const QString &key)
{
    // Reading from nil gives nil, so a path that meets a missing value midway ends in nil and does
    // not raise.
    if (isNil(target))
        return {};
    if (KeyValueObject *object = objectInValue(target))
        return object->valueForKey(key);
    if (isCollectionValue(target)) {
        const QVariantList elements = target.toList();
        // The count belongs to the list itself; other keys are read from each element. Three maps
        // asked for "name" give a list of three values, with nil where a map lacks it, so
        // positions still match.
        if (key == CountOperator)
            return qlonglong(elements.size());
        QVariantList values;
        values.reserve(elements.size());
        for (const QVariant &element : elements)
            values.append(valueForKey(element, key));
        return values;
    }
    if (target.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap map = target.toMap();
        // A key the map lacks gives nil and no exception, unlike a plain value without a
        // registered function.
        return key == CountOperator ? QVariant(qlonglong(map.size())) : map.value(key);
    }
    // Copied under the lock and called outside it, so the function may read other keys or register
    // some without deadlocking.
    PlainValueKeyFunction function;
    {
        PlainValueKeys &keys = plainValueKeys();
        QReadLocker locker(&keys.lock);
        function = keys.functions.value(key);
    }
    if (!function)
        throw KeyValueCodingException::undefinedKey(key, describeTarget(target));
    return function(target);
}

QVariant valueForKeyPath(const QVariant &target, const QStringList &keys)
{
    // One key, the usual case: the target is read, not copied first.
    if (keys.size() == 1)
        return valueForKey(target, keys.front());
    // Without keys the loop does nothing and the target itself is the result.
    QVariant value = target;
    for (const QString &key : keys)
        value = valueForKey(value, key);
    return value;
}

QVariant valueForKeyPath(const QVariant &target, const QString &keyPath)
{
    if (!keyPath.contains(u'.'))
        return valueForKey(target, keyPath);
    return valueForKeyPath(target, keyPath.split(u'.'));
}

// Functions are found by key alone, whatever the type of the plain value, so a function must
// itself deal with each type it may be given. Registering a key again replaces its function.
void registerKeyForPlainValues(const QString &key, PlainValueKeyFunction function)
{
    PlainValueKeys &keys = plainValueKeys();
    QWriteLocker locker(&keys.lock);
    keys.functions.insert(key, std::move(function));
}

bool isWellFormedKey(const QString &key)
{
    if (key == CountOperator)
        return true;
    if (key.isEmpty() || !isKeyStart(key.front()))
        return false;
    return std::all_of(key.begin(), key.end(), isKeyPart);
}

bool isWellFormedKeyPath(const QString &keyPath)
{
    const QStringList keys = keyPath.split(u'.');
    // "a.@count" passes, while "@count.a" fails for the operator's place and "a..b" for its empty
    // middle key. An empty path splits into one empty key and is refused too.
    for (qsizetype index = 0; index < keys.size(); ++index) {
        // An operator ends a path: nothing answers keys of a count.
        if (!isWellFormedKey(keys[index]) || (keys[index] == CountOperator && index + 1 < keys.size()))
            return false;
    }
    return true;
}

} // namespace foundation
