#pragma once

#include <QtCore/QVariantMap>

#include <memory>

class TWManagedConceptualMedium;
class TWManagedObject;
class TWManagedPhysicalMedium;

// One item read from a dropped or pasted pasteboard item: the library object it names, or only the attribute
// dictionary it carries (an item from another program, an online-store link). The document creates owned copies
// and wishes from it. A plain value; main thread, like the objects it refers to.
class TWMediumAttributesPasteboardProxy {
public:
    // Refers to an item of the library (any abstract medium, whatever class implements its entity).
    explicit TWMediumAttributesPasteboardProxy(std::shared_ptr<TWManagedObject> referencedAbstractMedium);
    // Carries attributes only.
    explicit TWMediumAttributesPasteboardProxy(QVariantMap attributeDictionary);

    // Null when the proxy carries only attributes.
    const std::shared_ptr<TWManagedObject> &referencedAbstractMedium() const { return m_referencedAbstractMedium; }
    // The referenced object when it is a conceptual (physical) medium, else null.
    std::shared_ptr<TWManagedConceptualMedium> referencedConceptualMedium() const;
    std::shared_ptr<TWManagedPhysicalMedium> referencedPhysicalMedium() const;
    // The carried dictionary, else the referenced object's attribute dictionary.
    QVariantMap attributeDictionary() const;

private:
    std::shared_ptr<TWManagedObject> m_referencedAbstractMedium;
    QVariantMap m_attributeDictionary;
};
