/*
 * Decodes shelf settings archived as binary property lists into plain values and sort descriptors.
 * Both list readers go through unarchive, which parses the bytes and hands the result to a
 * recursive check that rebuilds the tree from an allowed set of kinds. One refused value anywhere
 * makes the whole archive count as absent, and the list readers then return an empty list.
 */
#include "TWLibraryV2ArchivedShelfSettings.h"

#include "PropertyList.h"
#include "PropertyListSerialization.h"
#include "SortDescriptor.h"

namespace {

// Returns a rebuilt copy, not the input: a tagged dictionary at any depth comes back as a
// SortDescriptor inside the QVariant. For example, an array of a string and a tagged dictionary
// becomes an array of the string and a descriptor.
std::optional<QVariant> accepted(const QVariant &value)
{
    using foundation::PropertyListType;
    switch (foundation::propertyListType(value)) {
    case PropertyListType::String:
    case PropertyListType::Integer:
    case PropertyListType::Real:
        return value;
    case PropertyListType::Array: {
        QVariantList elements;
        for (const QVariant &element : value.toList()) {
            const std::optional<QVariant> checked = accepted(element);
            if (!checked)
                return std::nullopt;
            elements.append(*checked);
        }
        return elements;
    }
    case PropertyListType::Dictionary: {
        const QVariantMap dictionary = value.toMap();
        if (dictionary.contains(TWLibraryV2ArchivedShelfSettings::classKey)) {
            // The only tagged object accepted; its own check refuses odd keys and unknown comparisons.
            if (foundation::propertyListValue<QString>(dictionary.value(TWLibraryV2ArchivedShelfSettings::classKey)) !=
                TWLibraryV2ArchivedShelfSettings::sortDescriptorClassName)
                return std::nullopt;
            // The tag must go first, because the descriptor's own check refuses keys it doesn't
            // know.
            QVariantMap fields = dictionary;
            fields.remove(TWLibraryV2ArchivedShelfSettings::classKey);
            const std::optional<foundation::SortDescriptor> descriptor =
                foundation::SortDescriptor::fromArchivedPropertyList(fields);
            if (!descriptor)
                return std::nullopt;
            return QVariant::fromValue(*descriptor);
        }
        QVariantMap checkedDictionary;
        for (auto entry = dictionary.constBegin(); entry != dictionary.constEnd(); ++entry) {
            const std::optional<QVariant> checked = accepted(entry.value());
            if (!checked)
                return std::nullopt;
            checkedDictionary.insert(entry.key(), *checked);
        }
        return checkedDictionary;
    }
    // A kind without a case above ends here, and each enclosing call passes the nullopt up.
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<QVariant> TWLibraryV2ArchivedShelfSettings::unarchive(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    // Starting from Xml means the Binary test below passes only if the parser itself reports that
    // format.
    foundation::PropertyListFormat format = foundation::PropertyListFormat::Xml;
    const QVariant value = foundation::PropertyListSerialization::propertyListWithData(data, &format);
    if (format != foundation::PropertyListFormat::Binary || !value.isValid())
        return std::nullopt;
    return accepted(value);
}

QVariantList TWLibraryV2ArchivedShelfSettings::tableColumns(const QByteArray &data)
{
    const std::optional<QVariant> value = unarchive(data);
    // A valid archive whose root is not an array also gives an empty list, so callers can't tell
    // it from a failed one.
    return value ? foundation::propertyListValue<QVariantList>(*value).value_or(QVariantList()) : QVariantList();
}

QList<foundation::SortDescriptor> TWLibraryV2ArchivedShelfSettings::sortDescriptors(const QByteArray &data)
{
    const std::optional<QVariant> value = unarchive(data);
    QList<foundation::SortDescriptor> descriptors;
    if (!value || foundation::propertyListType(*value) != foundation::PropertyListType::Array)
        return descriptors;
    for (const QVariant &element : value->toList()) {
        // The exact type is compared too, since canConvert alone also accepts types that merely
        // have a conversion. A descriptor followed by a string yields an empty list, not one
        // descriptor.
        if (!element.canConvert<foundation::SortDescriptor>() ||
            element.metaType() != QMetaType::fromType<foundation::SortDescriptor>())
            return {}; // an array of anything else is no list of sort descriptors
        descriptors.append(element.value<foundation::SortDescriptor>());
    }
    return descriptors;
}
