/*
 * Presents a group of selected shelf sources as one source whose title is worked out from the
 * group. A new list is stored through a key-value change of "subshelves", and "title" names that
 * key as its dependency, so observers of the title hear of it too. Keys not handled here go to the
 * shelf base class.
 */
#include "TWMultiShelfSourceViewController.h"

#include "TWManagedRootShelf.h"
#include "StringTable.h"
#include "TWManagedPhysicalMedium.h"

TWMultiShelfSourceViewController::TWMultiShelfSourceViewController(std::shared_ptr<TWManagedRootShelf> rootShelf)
    : TWShelfSourceViewController(nullptr, std::move(rootShelf))
{}

TWMultiShelfSourceViewController::~TWMultiShelfSourceViewController() = default;

void TWMultiShelfSourceViewController::setSubshelves(const TWSourceList &subshelves)
{
    changeValueIfDifferent(QStringLiteral("subshelves"), m_subshelves, subshelves);
}

QString TWMultiShelfSourceViewController::title() const
{
    qsizetype friends = 0;
    for (const auto &shelf : m_subshelves)
        friends += shelf->friendShelfManagedObjects().isEmpty() ? 0 : 1;
    // The emptiness test keeps 0 == 0 from counting as all friends. Three shelves, two of them
    // with friend objects, give "3 Shelves"; with the third also a friend, "3 Friends".
    const bool allFriends = !m_subshelves.isEmpty() && friends == m_subshelves.size();
    const QString format =
        foundation::localizedString(allFriends ? QStringLiteral("%d Friends") : QStringLiteral("%d Shelves"));
    return QString(format).replace(QStringLiteral("%d"), QString::number(m_subshelves.size()));
}

QVariant TWMultiShelfSourceViewController::valueForKey(const QString &key) const
{
    if (key == u"subshelves") {
        QVariantList values;
        for (const auto &shelf : m_subshelves)
            values.append(foundation::objectValue(shelf));
        return values;
    }
    return TWShelfSourceViewController::valueForKey(key);
}

QStringList TWMultiShelfSourceViewController::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    if (key == u"title")
        return {QStringLiteral("subshelves")};
    return TWShelfSourceViewController::keyPathsForValuesAffectingValueForKey(key);
}
