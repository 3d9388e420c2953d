#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include "KeyValueCoding.h"

#include <functional>
#include <type_traits>

namespace foundation {

class KeyValueObject;

// The keys a class answers through its typed accessors, declared once per class in a function-local static table
// and handed to KeyValueObject through keyValueProperties(). A table inherits its base class's table.
//
//     static const KeyValuePropertyTable table = KeyValuePropertyTable(&Base::properties())
//         .property(QStringLiteral("title"), &Medium::title, &Medium::setTitle)
//         .property(QStringLiteral("titleForSorting"), &Medium::titleForSorting);
class KeyValuePropertyTable {
public:
    struct Accessor {
        std::function<QVariant(const KeyValueObject &)> get;
        std::function<void(KeyValueObject &, const QVariant &)> set; // empty for a read-only key
        bool isScalar = false;                                       // nil cannot be set; setNilValueForKey decides
    };

    explicit KeyValuePropertyTable(const KeyValuePropertyTable *inherited = nullptr) : m_inherited(inherited) {}

    template <class Owner, class Result>
    KeyValuePropertyTable &property(const QString &key, Result (Owner::*getter)() const)
    {
        using Value = std::remove_cvref_t<Result>;
        m_accessors[key].get = [getter](const KeyValueObject &object) {
            return keyValueFromTyped<Value>((static_cast<const Owner &>(object).*getter)());
        };
        return *this;
    }

    template <class GetterOwner, class Result, class SetterOwner, class Argument>
    KeyValuePropertyTable &property(const QString &key, Result (GetterOwner::*getter)() const,
                                    void (SetterOwner::*setter)(Argument))
    {
        using Value = std::remove_cvref_t<Argument>;
        property(key, getter);
        Accessor &accessor = m_accessors[key];
        accessor.set = [setter, key](KeyValueObject &object, const QVariant &value) {
            (static_cast<SetterOwner &>(object).*setter)(typedFromKeyValue<Value>(value, key));
        };
        accessor.isScalar = std::is_arithmetic_v<Value>;
        return *this;
    }

    // Searches the inherited tables too; null when no table declares the key.
    const Accessor *accessorForKey(const QString &key) const;

private:
    const KeyValuePropertyTable *m_inherited;
    QHash<QString, Accessor> m_accessors;
};

} // namespace foundation
