#include "TWMediumAttributesPasteboardProxy.h"

#include "TWManagedPhysicalMedium.h"

TWMediumAttributesPasteboardProxy::TWMediumAttributesPasteboardProxy(
    std::shared_ptr<TWManagedObject> referencedAbstractMedium)
    : m_referencedAbstractMedium(std::move(referencedAbstractMedium))
{}

TWMediumAttributesPasteboardProxy::TWMediumAttributesPasteboardProxy(QVariantMap attributeDictionary)
    : m_attributeDictionary(std::move(attributeDictionary))
{}

std::shared_ptr<TWManagedConceptualMedium> TWMediumAttributesPasteboardProxy::referencedConceptualMedium() const
{
    return std::dynamic_pointer_cast<TWManagedConceptualMedium>(m_referencedAbstractMedium);
}

std::shared_ptr<TWManagedPhysicalMedium> TWMediumAttributesPasteboardProxy::referencedPhysicalMedium() const
{
    return std::dynamic_pointer_cast<TWManagedPhysicalMedium>(m_referencedAbstractMedium);
}

QVariantMap TWMediumAttributesPasteboardProxy::attributeDictionary() const
{
    if (!m_attributeDictionary.isEmpty() || !m_referencedAbstractMedium)
        return m_attributeDictionary;
    return m_referencedAbstractMedium->attributeDictionary();
}
