/*
 * Gathers the fields an export can offer and carries the user's ticks to and from the defaults.
 * Construction reads the stored choice, then collects exportable model properties, two extra keys
 * and the document's custom fields, sorted by name. From then on the ticks live in each field's
 * isSelected flag, and updateSelectedFields() turns them back into a list of keys. willExport()
 * calls it, and so does a change of input source while this exporter is the selected one.
 */
#include "TWSelectedFieldExporter.h"

#include "BKStringExtensions.h"
#include "LibraryDocument.h"
#include "LibraryDocumentMediumKeys.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "StringFolding.h"
#include "TWCustomFieldDescription.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedPhysicalMedium.h"
#include "UserDefaults.h"

#include <QtCore/QSet>

TWSelectedFieldExporter::TWSelectedFieldExporter(LibraryDocument *document, const QString &selectedFieldsPreferenceName)
    : TWExporter(document), m_selectedFieldsPreferenceName(selectedFieldsPreferenceName)
{
    buildAvailableFields();
    foundation::UserDefaults &defaults = foundation::UserDefaults::standard();
    m_inputSourceObservation =
        QObject::connect(&defaults, &foundation::UserDefaults::changed, [this](const QString &key) {
            // The signal reports changes to other keys too. Saving writes the defaults again from
            // inside this slot, and this test keeps that write from starting another save.
            if (key != u"TWExportInputSource")
                return;
            if (foundation::UserDefaults::standard().stringForKey(QStringLiteral("TWExportSelectedExporter")) ==
                className())
                updateSelectedFields();
        });
}

TWSelectedFieldExporter::~TWSelectedFieldExporter()
{
    // The connection has no receiver object to end it, and its lambda holds this, so it must be
    // cut before the object goes.
    QObject::disconnect(m_inputSourceObservation);
}

QString TWSelectedFieldExporter::capitalizedString(const QString &text)
{
    // Lowering the whole text first leaves capitals at word starts alone: "SHELF mark" gives
    // "Shelf Mark".
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar &c : result) {
        if (c.isLetterOrNumber()) {
            if (wordStart)
                c = c.toUpper();
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    return result;
}

void TWSelectedFieldExporter::buildAvailableFields()
{
    m_availableFields.clear();
    foundation::UserDefaults &defaults = foundation::UserDefaults::standard();
    if (!m_selectedFieldsPreferenceName.isEmpty()) {
        const QVariant stored = defaults.objectForKey(m_selectedFieldsPreferenceName);
        // An absent preference stays nullopt, distinct from a stored empty list, though neither
        // ticks a field.
        m_selectedFields = stored.isValid() ? std::optional<QStringList>(stored.toStringList()) : std::nullopt;
    }
    LibraryDocument *document = libraryDocument();
    if (!document)
        return;
    const auto isSelected = [this](const QString &key) { return m_selectedFields && m_selectedFields->contains(key); };

    QStringList keys;
    const auto *context = document->libraryManagedObjectContext();
    const coredata::EntityDescription *entity =
        context ? context->persistentStoreCoordinator()->managedObjectModel()->entity(TWMediumEntityName) : nullptr;
    if (entity)
        for (const coredata::PropertyDescription *property : entity->properties())
            if (property->userInfo().contains(QStringLiteral("exportable")))
                keys.append(property->name());
    for (const QString &extra :
         {QStringLiteral("primaryDescriptionString"), QStringLiteral("containingShelfTitlesCompositeString")})
        if (!keys.contains(extra))
            keys.append(extra);

    const LibraryDocumentMediumKeys *names = document->mediumKeys();
    for (const QString &key : keys) {
        const QString name = names ? names->localizedNameForKeyPath(key) : QString();
        m_availableFields.append({BK::iCapitalizedString(name.isEmpty() ? key : name), key, isSelected(key)});
    }
    for (const auto &field : document->customAttributesDictionary())
        if (field)
            m_availableFields.append(
                {capitalizedString(field->name()), field->propertyName(), isSelected(field->propertyName())});
    // A stable sort keeps fields with equal names in the order they were gathered.
    std::stable_sort(m_availableFields.begin(), m_availableFields.end(), [](const Field &a, const Field &b) {
        return foundation::localizedStandardCompare(a.name, b.name) < 0;
    });
}

void TWSelectedFieldExporter::updateSelectedFields()
{
    QStringList keys;
    // Keys follow the display order, and a stored key that is no longer offered drops out here.
    for (const Field &field : m_availableFields)
        if (field.isSelected)
            keys.append(field.key);
    m_selectedFields = keys;
    if (!m_selectedFieldsPreferenceName.isEmpty())
        foundation::UserDefaults::standard().setObjectForKey(keys, m_selectedFieldsPreferenceName);
}
