/*
 * Sorts the given media once, gives each a display name no other item in the list has, and answers
 * lookups from the result. The constructor builds two parallel lists, media and names, and two
 * hashes that map a name or an item to its index in both. The lookups read these; the folded names
 * for completion are filled in by the first search that needs them.
 */
#include "TWYourShelfMediaChoices.h"

#include "KeyValueCoding.h"
#include "ManagedObject.h"
#include "SortDescriptor.h"
#include "StringFolding.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWManagedPhysicalMedium.h"

#include <QtCore/QSet>

const QList<foundation::SortDescriptor> &TWYourShelfMediaChoices::ruleEditorFriendlyMediaSortDescriptors()
{
    static const QList<foundation::SortDescriptor> descriptors = [] {
        QList<foundation::SortDescriptor> list;
        // The later keys break ties between equal titles. Numbers for repeated titles follow this
        // order, so changing the keys changes which item becomes "[2]".
        for (const QString &key : {QStringLiteral("bestKnownTitle"), QStringLiteral("creatorsCompositeString"),
                                   QStringLiteral("creationDate"), QStringLiteral("uuidString")})
            list.append(TWManagedPhysicalMedium::classObject().sortDescriptorWithKey(key, true));
        return list;
    }();
    return descriptors;
}

QList<TWYourShelfMediaChoices::MediumPtr> TWYourShelfMediaChoices::sortedByFriendlyOrder(const QList<MediumPtr> &media)
{
    QVariantList values;
    values.reserve(media.size());
    for (const MediumPtr &medium : media)
        values.append(foundation::objectValue(medium));
    QList<MediumPtr> sorted;
    sorted.reserve(media.size());
    for (const QVariant &value :
         foundation::SortDescriptor::sortedArrayUsingDescriptors(values, ruleEditorFriendlyMediaSortDescriptors()))
        sorted.append(foundation::sharedObjectInValueAs<coredata::ManagedObject>(value));
    return sorted;
}

TWYourShelfMediaChoices::TWYourShelfMediaChoices(const QList<MediumPtr> &media)
    : m_sortedMedia(sortedByFriendlyOrder(media))
{
    const QString format = foundation::localizedString(QStringLiteral("%@ [%ld]"));
    QSet<QString> taken;
    for (const MediumPtr &medium : m_sortedMedia) {
        const QString title = medium ? medium->valueForKey(QStringLiteral("bestKnownTitle")).toString() : QString();
        QString name = title;
        // Counting restarts at 2 for each item and skips names in use. With the format as written,
        // three items titled "Dune" become "Dune", "Dune [2]" and "Dune [3]", and a later item
        // really titled "Dune [2]" becomes "Dune [2] [2]".
        for (qlonglong number = 2; taken.contains(name); ++number)
            name = foundation::stringWithFormat(format, title, number);
        taken.insert(name);
        // The size before the append is the index this name is about to get, so the append has to
        // come last.
        m_indexOfName.insert(name, int(m_sortedMediaNames.size()));
        m_indexOfMedium.insert(medium.get(), int(m_sortedMediaNames.size()));
        m_sortedMediaNames.append(name);
    }
}

int TWYourShelfMediaChoices::indexOfName(const QString &name) const
{
    // An untitled item can be listed under an empty name; without this test, empty text would find
    // it.
    if (name.isEmpty())
        return -1;
    return m_indexOfName.value(name, -1);
}

TWYourShelfMediaChoices::MediumPtr TWYourShelfMediaChoices::mediumNamed(const QString &name) const
{
    const int index = indexOfName(name);
    return index < 0 ? nullptr : m_sortedMedia.at(index);
}

QString TWYourShelfMediaChoices::nameOfMedium(const MediumPtr &medium) const
{
    const int index = m_indexOfMedium.value(medium.get(), -1);
    return index < 0 ? QString() : m_sortedMediaNames.at(index);
}

QString TWYourShelfMediaChoices::completedString(const QString &typed) const
{
    if (typed.isEmpty())
        return {};
    for (const QString &name : m_sortedMediaNames)
        if (name.startsWith(typed))
            return name;
    const auto options = foundation::FoldingOption::CaseInsensitive | foundation::FoldingOption::DiacriticInsensitive;
    // The names do not change after construction, so equal lengths mean the folded list is
    // complete and in the same order.
    if (m_foldedNames.size() != m_sortedMediaNames.size()) {
        m_foldedNames.clear();
        for (const QString &name : m_sortedMediaNames)
            m_foldedNames.append(foundation::foldedString(name, options));
    }
    const QString folded = foundation::foldedString(typed, options);
    for (qsizetype i = 0; i < m_foldedNames.size(); ++i)
        if (m_foldedNames.at(i).startsWith(folded))
            return m_sortedMediaNames.at(i);
    return {};
}
