/*
 * Holds the parts of a results row that do more than store a value. The online setters compare
 * first and signal only a real change; the three status setters share one signal, so a listener
 * has to reread the texts and the tab identifier together.
 */
#include "TWSearchResultsTableRowObject.h"

#include "KeyValueCoding.h"
#include "TWManagedAbstractMedium.h"

TWSearchResultsTableRowObject::TWSearchResultsTableRowObject(QObject *parent)
    : TWTableRowObject(parent)
{
}

TWSearchResultsTableRowObject::~TWSearchResultsTableRowObject() = default;

void TWSearchResultsTableRowObject::setAmazonResultsVisible(bool visible)
{
    if (visible == m_amazonResultsVisible)
        return;
    // Stored before the signal, because the controller's handler rebuilds its rows from
    // amazonResultsVisible() during the emit.
    m_amazonResultsVisible = visible;
    emit amazonResultsVisibleChanged(visible);
}

void TWSearchResultsTableRowObject::setAmazonStatusTabIdentifier(const QString &identifier)
{
    if (identifier == m_amazonStatusTabIdentifier)
        return;
    m_amazonStatusTabIdentifier = identifier;
    emit amazonStatusChanged();
}

void TWSearchResultsTableRowObject::setAmazonStatusString(const QString &text)
{
    if (text == m_amazonStatusString)
        return;
    m_amazonStatusString = text;
    emit amazonStatusChanged();
}

void TWSearchResultsTableRowObject::setAmazonErrorString(const QString &text)
{
    if (text == m_amazonErrorString)
        return;
    m_amazonErrorString = text;
    emit amazonStatusChanged();
}

std::shared_ptr<TWManagedAbstractMedium> TWSearchResultsTableRowObject::abstractMedium() const
{
    return foundation::sharedObjectInValueAs<TWManagedAbstractMedium>(m_abstractMedium);
}

void TWSearchResultsTableRowObject::setAbstractMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium)
{
    // A null medium is kept as an invalid QVariant and not as a boxed null pointer.
    m_abstractMedium = medium ? foundation::objectValue(medium) : QVariant();
}
