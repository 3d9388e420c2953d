/*
 * Picks out the names of the target's object-valued properties once, when the target is set, and
 * answers lookups from that list. Only the names are a snapshot: each lookup reads the current
 * value from the target.
 */
#include "BKMockingDictionary.h"

#include <QtCore/QMetaProperty>

namespace {

// What the platform stores in a plain C variable rather than as an object.
bool isScalarOrStructure(const QMetaType &type)
{
    // Tested by flag because an enumeration has a type id of its own, which the list below cannot
    // contain.
    if (type.flags() & QMetaType::IsEnumeration)
        return true;
    switch (type.id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char16:
    case QMetaType::Char32:
    case QMetaType::QChar:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::QPoint:
    case QMetaType::QPointF:
    case QMetaType::QSize:
    case QMetaType::QSizeF:
    case QMetaType::QRect:
    case QMetaType::QRectF:
    case QMetaType::QLine:
    case QMetaType::QLineF:
        return true;
    default:
        return false;
    }
}

} // namespace

// Setting the same target again keeps the list; a null target leaves it empty, and every lookup
// then answers an invalid value.
void BKMockingDictionary::setTarget(std::shared_ptr<QObject> target)
{
    if (target == m_target)
        return;
    m_target = std::move(target);
    m_objectBackedPropertyNames.clear();
    if (!m_target)
        return;
    const QMetaObject *metaObject = m_target->metaObject();
    // Starting at the offset skips inherited properties such as objectName. A class declaring a
    // QString title and an int size yields just "title".
    for (int i = metaObject->propertyOffset(); i < metaObject->propertyCount(); ++i) {
        const QMetaProperty property = metaObject->property(i);
        if (!isScalarOrStructure(property.metaType()))
            m_objectBackedPropertyNames.append(QString::fromLatin1(property.name()));
    }
}

QVariant BKMockingDictionary::objectForKey(const QString &key) const
{
    // The list is checked first because QObject::property would also answer for scalar, inherited
    // and dynamic properties.
    if (!m_target || !m_objectBackedPropertyNames.contains(key))
        return {};
    return m_target->property(key.toLatin1().constData());
}

BKMockingDictionary mockingDictionary(std::shared_ptr<QObject> object)
{
    BKMockingDictionary dictionary;
    dictionary.setTarget(std::move(object));
    return dictionary;
}
