#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>

// Presents the object-valued properties that a QObject's own class declares (not those of its base classes) as a
// read-only dictionary: numbers, booleans, enumerations and geometry structures are left out. Holds its target.
// Used on the target's thread.
class BKMockingDictionary {
public:
    BKMockingDictionary() = default;

    void setTarget(std::shared_ptr<QObject> target);
    const std::shared_ptr<QObject> &target() const { return m_target; }

    qsizetype count() const { return m_objectBackedPropertyNames.size(); }
    // The target's value for one of the property names; invalid for any other key.
    QVariant objectForKey(const QString &key) const;
    QStringList keyEnumerator() const { return m_objectBackedPropertyNames; }

private:
    std::shared_ptr<QObject> m_target;
    QStringList m_objectBackedPropertyNames;
};

// A new mocking dictionary over the object.
BKMockingDictionary mockingDictionary(std::shared_ptr<QObject> object);
