#pragma once

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <optional>

namespace foundation {

class Error;

// How to order objects by one key path: the direction and the comparison. Plain comparison orders numbers and
// dates by value and strings by UTF-16 code units; natural comparison ("bk_naturalCompare:") orders strings as the
// file browser does (the locale's collation, case-insensitive, digits by value) and everything else plainly. Nil
// comes first in ascending order. A value type; any thread.
class SortDescriptor {
public:
    enum class Comparison { Compare, NaturalCompare };

    SortDescriptor() = default;
    explicit SortDescriptor(QString key, bool ascending = true, Comparison comparison = Comparison::Compare);

    const QString &key() const { return m_key; }
    bool ascending() const { return m_ascending; }
    Comparison comparison() const { return m_comparison; }
    // The stored name of the comparison: "compare:" or "bk_naturalCompare:".
    QString selectorName() const;
    SortDescriptor reversedSortDescriptor() const;

    // Negative, zero or positive, direction applied. A key the objects do not answer reads as nil.
    int compareObject(const QVariant &a, const QVariant &b) const;
    // The same in two steps, for a value read once and compared many times: the object's value of the key path, and
    // the order of two such values.
    QVariant valueOfObject(const QVariant &object) const;
    int compareValues(const QVariant &a, const QVariant &b) const;
    // A stable sort by the first descriptor, then the next for ties, and so on; each key path is read once per
    // object. The objects are moved into their places: a list handed over whole is not copied again.
    static QVariantList sortedArrayUsingDescriptors(QVariantList objects, const QList<SortDescriptor> &descriptors);

    // {"key": key path, "ascending": bool, "selector": "compare:" | "bk_naturalCompare:"}. Decoding refuses
    // malformed key paths and unknown selectors; a missing selector means "compare:".
    QVariantMap archivedPropertyList() const;
    static std::optional<SortDescriptor> fromArchivedPropertyList(const QVariant &propertyList, Error *error = nullptr);
    static QVariantList archivedPropertyList(const QList<SortDescriptor> &descriptors);
    static std::optional<QList<SortDescriptor>> listFromArchivedPropertyList(const QVariant &propertyList,
                                                                             Error *error = nullptr);

    friend bool operator==(const SortDescriptor &, const SortDescriptor &) = default;
    friend size_t qHash(const SortDescriptor &descriptor, size_t seed = 0)
    {
        return qHashMulti(seed, descriptor.m_key, descriptor.m_ascending, int(descriptor.m_comparison));
    }

private:
    QString m_key;
    bool m_ascending = true;
    Comparison m_comparison = Comparison::Compare;
};

} // namespace foundation

Q_DECLARE_METATYPE(foundation::SortDescriptor)
