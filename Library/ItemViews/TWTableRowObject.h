#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariantMap>

#include <memory>

// The row model of a table-based view (search results, the history of added items, scanners, publishing): a plain
// object whose properties are set from a dictionary and which equals another object of the same class when every
// declared property (Q_PROPERTY of its class and its superclasses, QObject's own left out) holds equal values.
// Subclasses add properties and so widen equality. Main thread only.
class TWTableRowObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString cellIdentifier READ cellIdentifier WRITE setCellIdentifier)
    Q_PROPERTY(QString rowIdentifier READ rowIdentifier WRITE setRowIdentifier)
    Q_PROPERTY(bool groupRow READ isGroupRow WRITE setGroupRow)

public:
    Q_INVOKABLE explicit TWTableRowObject(QObject *parent = nullptr);
    ~TWTableRowObject() override;

    // An object of class T with its properties set from the dictionary (none for an empty one). A key that names
    // no declared property is left out rather than added as a dynamic property.
    template <class T = TWTableRowObject> static std::shared_ptr<T> rowObjectWithDictionary(const QVariantMap &values)
    {
        auto object = std::make_shared<T>();
        object->setValuesFromDictionary(values);
        return object;
    }

    const QString &cellIdentifier() const { return m_cellIdentifier; }
    void setCellIdentifier(const QString &identifier) { m_cellIdentifier = identifier; }
    const QString &rowIdentifier() const { return m_rowIdentifier; }
    void setRowIdentifier(const QString &identifier) { m_rowIdentifier = identifier; }
    bool isGroupRow() const { return m_groupRow; }
    void setGroupRow(bool groupRow) { m_groupRow = groupRow; }

    // Identical objects are equal; objects of different classes are not; otherwise every participating property
    // holds equal values (two nulls are equal).
    bool isEqual(const TWTableRowObject &other) const;
    // The exclusive-or of the participating values' hashes; objects that are equal hash alike.
    size_t hash() const;
    // The names of the properties taking part in equality, worked out once per class.
    static const QList<QByteArray> &propertyNamesParticipatingInEquality(const QMetaObject &metaObject);

    friend bool operator==(const TWTableRowObject &a, const TWTableRowObject &b) { return a.isEqual(b); }

protected:
    void setValuesFromDictionary(const QVariantMap &values);

private:
    QString m_cellIdentifier;
    QString m_rowIdentifier;
    bool m_groupRow = false;
};

inline size_t qHash(const TWTableRowObject &object, size_t seed = 0)
{
    return object.hash() ^ seed;
}
