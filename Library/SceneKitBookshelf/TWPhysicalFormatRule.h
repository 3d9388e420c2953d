#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

class TWManagedAbstractMedium;
class TWPhysicalFormatTable;

// The rules that choose an item's physical format from its stored attributes, as the resource
// "localizedPhysicalFormatRulesByMediaType.plist" holds them: media type -> ordered list of rules, each a dictionary
// of "resultingPhysicalFormat" and attribute key -> pattern. A rule matches an item when every pattern is contained,
// ignoring case, in the text of the item's value for its key ("30" matches 300 pages and 130 pages alike). Any thread
// for the shared rules; matching reads the item, so it runs on the item's thread.
class TWPhysicalFormatRule {
public:
    static inline const QString resourceName = QStringLiteral("localizedPhysicalFormatRulesByMediaType.plist");
    static inline const QString resultingPhysicalFormatKey = QStringLiteral("resultingPhysicalFormat");

    // The rules of the main bundle's resource, read once. Raises foundation::Exception (NSGenericException "Unable
    // to load physical format rules") when it is missing or its root is not a dictionary.
    static const QVariantMap &sharedRulesByMediaType();
    // The rules of property-list data; raises as sharedRulesByMediaType() does.
    static QVariantMap rulesByMediaTypeFromPlistData(const QByteArray &data);

    // The item's explicit format when it has one (the table's "default" when the table lacks it), else the format of
    // the first matching rule when the table has it, else "default". Always a name of the table.
    static QString physicalFormatForMedium(const TWManagedAbstractMedium &medium, const QVariantMap &rulesByMediaType,
                                           const TWPhysicalFormatTable &table);
    // The format named by the first rule of the item's type that matches it; a null string when none does.
    static QString resultingPhysicalFormatOfFirstMatchingRule(const TWManagedAbstractMedium &medium,
                                                              const QVariantMap &rulesByMediaType);
    // A missing value, and an empty pattern, never match; the first failing key rejects the rule.
    static bool ruleMatchesMedium(const QVariantMap &rule, const TWManagedAbstractMedium &medium);
    // Every key the rules test, over all media types.
    static QSet<QString> attributeKeysOfRules(const QVariantMap &rulesByMediaType);
    // "type", "explicitPhysicalFormat" and the stored properties of the item that the rules' keys depend on. Raises
    // foundation::Exception (NSInternalInconsistencyException) for a key that depends on none.
    static QSet<QString> modeledPropertyNamesAffectingPhysicalFormat(const QVariantMap &rulesByMediaType);
    // Raises foundation::Exception (NSInternalInconsistencyException) naming the properties of the rules that are not
    // stored attributes of the item.
    static void validateRules(const QVariantMap &rulesByMediaType);
};
