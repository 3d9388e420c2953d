/*
 * Fills, compares and hashes row objects through Qt's meta-object system, so a subclass gets all
 * three by declaring properties. Equality and hashing walk the same list of property names, worked
 * out once per class, which keeps the two in agreement.
 */
#include "TWTableRowObject.h"

#include <QtCore/QHash>
#include <QtCore/QMetaProperty>

TWTableRowObject::TWTableRowObject(QObject *parent) : QObject(parent) {}

TWTableRowObject::~TWTableRowObject() = default;

void TWTableRowObject::setValuesFromDictionary(const QVariantMap &values)
{
    const QMetaObject *meta = metaObject();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int index = meta->indexOfProperty(it.key().toUtf8().constData());
        // An unknown key gives -1 and QObject's own properties have the lowest indexes, so this
        // one test skips both.
        if (index >= QObject::staticMetaObject.propertyCount())
            meta->property(index).write(this, it.value());
    }
}

const QList<QByteArray> &TWTableRowObject::propertyNamesParticipatingInEquality(const QMetaObject &metaObject)
{
    // Main thread only, so a plain table serves as the memo.
    static QHash<const QMetaObject *, QList<QByteArray>> memo;
    auto found = memo.find(&metaObject);
    if (found != memo.end())
        return *found;
    QList<QByteArray> names;
    // The count includes inherited properties, and starting after QObject's leaves objectName out
    // of equality.
    for (int index = QObject::staticMetaObject.propertyCount(); index < metaObject.propertyCount(); ++index)
        names.append(QByteArray(metaObject.property(index).name()));
    return *memo.insert(&metaObject, names);
}

bool TWTableRowObject::isEqual(const TWTableRowObject &other) const
{
    if (this == &other)
        return true;
    // Past this point both objects have the same properties, so one list of names serves both.
    if (metaObject() != other.metaObject())
        return false;
    for (const QByteArray &name : propertyNamesParticipatingInEquality(*metaObject())) {
        const QVariant mine = property(name.constData());
        const QVariant theirs = other.property(name.constData());
        const bool mineIsNull = !mine.isValid() || mine.isNull();
        const bool theirsIsNull = !theirs.isValid() || theirs.isNull();
        if (mineIsNull && theirsIsNull)
            continue;
        // A null against a real value differs at once, without relying on how QVariant compares
        // the two.
        if (mineIsNull != theirsIsNull || mine != theirs)
            return false;
    }
    return true;
}

size_t TWTableRowObject::hash() const
{
    size_t result = 0;
    for (const QByteArray &name : propertyNamesParticipatingInEquality(*metaObject())) {
        const QVariant value = property(name.constData());
        // Nulls add nothing, in step with isEqual, where two nulls are equal.
        if (!value.isValid() || value.isNull())
            continue;
        // Values of types QVariant cannot hash count alike, which keeps equal objects hashing alike.
        result ^= qHash(value.toString()) ^ qHash(value.typeId());
    }
    // Two properties with the same type and text cancel out, so a shared hash does not prove
    // equality.
    return result;
}
