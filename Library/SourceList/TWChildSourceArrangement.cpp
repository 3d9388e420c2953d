/*
 * Derives the identifier once, at construction, in descriptor order.
 */
#include "TWChildSourceArrangement.h"

#include <QtCore/QStringList>

TWChildSourceArrangement::TWChildSourceArrangement(QString displayNameFormat,
                                                   QList<foundation::SortDescriptor> sortDescriptors)
    : m_displayNameFormat(std::move(displayNameFormat)), m_sortDescriptors(std::move(sortDescriptors))
{
    QStringList keys;
    keys.reserve(m_sortDescriptors.size());
    // Reads the member because the parameter has been moved from; keys "title" and "kind" give
    // "title,kind".
    for (const foundation::SortDescriptor &descriptor : m_sortDescriptors)
        keys.append(descriptor.key());
    m_identifier = keys.join(QLatin1Char(','));
}
