#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>

#include "KeyValueCodingException.h"
#include "LearnedDowncast.h"

#include <functional>
#include <memory>
#include <type_traits>

namespace foundation {
class KeyValueObject;
using KeyValueObjectPtr = std::shared_ptr<KeyValueObject>;
} // namespace foundation

// A shared pointer is two plain pointers and may be moved as bytes: a value holding one then keeps it in place
// instead of in a block of its own, which lists of a hundred thousand objects would otherwise allocate one by one.
Q_DECLARE_TYPEINFO(foundation::KeyValueObjectPtr, Q_RELOCATABLE_TYPE);
// A value refers to an object either as a shared pointer (model objects) or as an unowned pointer (objects owned
// elsewhere, such as controllers owned by their widgets; declared with KeyValueObject).
Q_DECLARE_METATYPE(foundation::KeyValueObjectPtr)

namespace foundation {

// The collection operator key paths may end in.
inline const QString CountOperator = QStringLiteral("@count");

// nil: an invalid variant, or one holding a null pointer.
bool isNil(const QVariant &value);

QVariant objectValue(const KeyValueObjectPtr &object); // nil for a null pointer
template <class T> QVariant objectValue(const std::shared_ptr<T> &object)
{
    return objectValue(KeyValueObjectPtr(object));
}
QVariant unownedObjectValue(KeyValueObject *object);

// The object a value refers to, in either form; null for any other value.
KeyValueObject *objectInValue(const QVariant &value);
// Null for an unowned reference, which cannot be shared.
KeyValueObjectPtr sharedObjectInValue(const QVariant &value);
template <class T> std::shared_ptr<T> sharedObjectInValueAs(const QVariant &value)
{
    return learnedDowncast<T>(sharedObjectInValue(value));
}

// Arrays and sets are lists of values; to-many relationships are lists of object values.
bool isCollectionValue(const QVariant &value);
QVariantList collectionElements(const QVariant &value); // empty for nil and for a value that is no collection

// Key-value coding on any value: objects answer through KeyValueObject::valueForKey, dictionaries by entry,
// collections element by element ("@count" answers their size), other values through the keys registered below.
// Raises KeyValueCodingException for a key the target does not answer; nil targets answer nil.
QVariant valueForKey(const QVariant &target, const QString &key);
QVariant valueForKeyPath(const QVariant &target, const QString &keyPath);
QVariant valueForKeyPath(const QVariant &target, const QStringList &keys);

// Lets plain values (strings, numbers, dates) answer a key, the way the platform's categories add keys to its
// value classes ("componentsSeparatedByLinefeed" on strings). Any thread; registration replaces.
using PlainValueKeyFunction = std::function<QVariant(const QVariant &value)>;
void registerKeyForPlainValues(const QString &key, PlainValueKeyFunction function);

// Key paths that may come from outside: dot-separated keys, each a letter or "_" followed by letters, digits, "_"
// and "-", or the "@count" operator as the last key. Empty keys (and so "..") are refused.
bool isWellFormedKeyPath(const QString &keyPath);
bool isWellFormedKey(const QString &key);

namespace detail {
template <class T> struct IsSharedPointer : std::false_type {};
template <class T> struct IsSharedPointer<std::shared_ptr<T>> : std::true_type {};

template <class T> constexpr bool isObjectPointer()
{
    if constexpr (IsSharedPointer<T>::value)
        return std::is_base_of_v<KeyValueObject, std::remove_const_t<typename T::element_type>>;
    else
        return false;
}
} // namespace detail

// Conversions between typed accessors and key-value values.
template <class T> QVariant keyValueFromTyped(const T &value)
{
    if constexpr (std::is_same_v<T, QVariant>)
        return value;
    else if constexpr (detail::isObjectPointer<T>())
        return objectValue(std::const_pointer_cast<std::remove_const_t<typename T::element_type>>(value));
    else
        return QVariant::fromValue(value);
}

// Raises KeyValueCodingException when the value cannot become a T; nil becomes T's empty value.
template <class T> T typedFromKeyValue(const QVariant &value, const QString &key)
{
    if constexpr (std::is_same_v<T, QVariant>) {
        return value;
    } else if constexpr (detail::isObjectPointer<T>()) {
        if (isNil(value))
            return T();
        auto typed = learnedDowncast<typename T::element_type>(sharedObjectInValue(value));
        if (!typed)
            throw KeyValueCodingException(
                InvalidArgumentException,
                QStringLiteral("A value of the wrong kind was given for the key %1.").arg(key));
        return typed;
    } else {
        if (isNil(value))
            return T();
        if (!value.canConvert<T>())
            throw KeyValueCodingException(
                InvalidArgumentException,
                QStringLiteral("A value of the wrong kind was given for the key %1.").arg(key));
        return value.value<T>();
    }
}

} // namespace foundation
