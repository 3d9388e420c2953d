#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace coredata {
class ManagedObject;
}
namespace foundation {
class SortDescriptor;
}

// The items the added- and removed-items editors of the user-shelf popover offer: the library's owned items in a
// stable order, each under a unique name (a repeated title gets " [2]", " [3]" ...), with lookup by name and
// completion of typed names. Made once per popover, on first use. Main thread only.
class TWYourShelfMediaChoices {
public:
    using MediumPtr = std::shared_ptr<coredata::ManagedObject>;

    // "bestKnownTitle", "creatorsCompositeString", "creationDate", "uuidString", all ascending (made once).
    static const QList<foundation::SortDescriptor> &ruleEditorFriendlyMediaSortDescriptors();
    // The media in that order.
    static QList<MediumPtr> sortedByFriendlyOrder(const QList<MediumPtr> &media);

    explicit TWYourShelfMediaChoices(const QList<MediumPtr> &media);

    const QList<MediumPtr> &sortedMedia() const { return m_sortedMedia; }
    const QStringList &sortedMediaNames() const { return m_sortedMediaNames; }

    // -1 for an empty name or one that is not offered.
    int indexOfName(const QString &name) const;
    // Null when the name is not offered.
    MediumPtr mediumNamed(const QString &name) const;
    // The name the item is offered under; null when it is not offered (an item outside the owned items).
    QString nameOfMedium(const MediumPtr &medium) const;
    // The first name that begins with the text, else the first that begins with it ignoring case and accents;
    // null for empty text or no such name.
    QString completedString(const QString &typed) const;

private:
    QList<MediumPtr> m_sortedMedia;
    QStringList m_sortedMediaNames;
    QHash<QString, int> m_indexOfName;
    QHash<const coredata::ManagedObject *, int> m_indexOfMedium;
    mutable QStringList m_foldedNames; // for completion ignoring case and accents, made on first use
};
