/*
 * Formats an index entry, with its class name, address and fields, as text, the relevance rounded
 * to two decimals.
 */
#include "TWMediaSearchIndexEntry.h"

#include "StringWithFormat.h"

QString TWMediaSearchIndexEntry::description() const
{
    return foundation::stringWithFormat(
        QStringLiteral("<%@ %p uuidString=%@ mediaType=%@ propertyName=%@ relevance=%.2f>"),
        QStringLiteral("TWMediaSearchIndexEntry"), static_cast<const void *>(this), m_uuidString, m_mediaType,
        m_propertyName, m_relevance);
}
