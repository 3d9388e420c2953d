/*
 * Picks a physical format for an item by trying the ordered rules of its media type against the
 * item's values. An explicit format on the item comes before the rules, and the format table has
 * the last word, turning whatever it does not know into its default. A second path works on the
 * rules themselves: it gathers the keys they test, asks the item's class which stored properties
 * those keys depend on, and raises when one is not a stored attribute. The rules are passed in as
 * a plain map, so both paths work on the shared rules or on others.
 */
#include "TWPhysicalFormatRule.h"

#include "BKSafePlistReader.h"
#include "BKStringExtensions.h"
#include "Bundle.h"
#include "Exception.h"
#include "ObjectModel.h"
#include "TWManagedAbstractMedium.h"
#include "TWPhysicalFormatTable.h"

#include <QtCore/QFile>

namespace {

foundation::Exception illegalKeysException(const QString &keys)
{
    return foundation::Exception(QStringLiteral("NSInternalInconsistencyException"),
                                 QStringLiteral("localizedPhysicalFormatRulesByMediaType.plist uses illegal keys that "
                                                "aren't attributes of AbstractMedium: %1")
                                     .arg(keys));
}

} // namespace

// Read on the first call, under the lock C++ puts around a static's initialisation. If the read
// raises, the static stays unset and the next call tries again.
const QVariantMap &TWPhysicalFormatRule::sharedRulesByMediaType()
{
    static const QVariantMap rules = [] {
        QByteArray data;
        QFile file(foundation::Bundle::main().pathForResource(resourceName, QString()));
        if (file.open(QIODevice::ReadOnly))
            data = file.readAll();
        // A file that cannot be opened leaves the data empty, so a missing resource and an
        // unreadable one end in the same exception.
        return rulesByMediaTypeFromPlistData(data);
    }();
    return rules;
}

QVariantMap TWPhysicalFormatRule::rulesByMediaTypeFromPlistData(const QByteArray &data)
{
    const std::optional<BKSafePlistReader> reader = BKSafePlistReader::initWithPlistData(data);
    if (!reader)
        throw foundation::Exception(QStringLiteral("NSGenericException"),
                                    QStringLiteral("Unable to load physical format rules"));
    return reader->dictionary();
}

QString TWPhysicalFormatRule::physicalFormatForMedium(const TWManagedAbstractMedium &medium,
                                                      const QVariantMap &rulesByMediaType,
                                                      const TWPhysicalFormatTable &table)
{
    // An explicit format shuts out the rules even when the table lacks it: the result is then the
    // default, not the format of a matching rule.
    const QString explicitFormat = medium.valueForKey(QStringLiteral("explicitPhysicalFormat")).toString();
    const QString candidate = explicitFormat.isEmpty()
                                  ? resultingPhysicalFormatOfFirstMatchingRule(medium, rulesByMediaType)
                                  : explicitFormat;
    // No matching rule leaves the candidate empty. The table drops entries with an empty name when
    // it is built, so that case also ends at the default.
    return table.containsPhysicalFormat(candidate) ? candidate : TWPhysicalFormatTable::defaultPhysicalFormat;
}

QString TWPhysicalFormatRule::resultingPhysicalFormatOfFirstMatchingRule(const TWManagedAbstractMedium &medium,
                                                                         const QVariantMap &rulesByMediaType)
{
    const QString type = medium.type();
    if (type.isEmpty())
        return {};
    const QVariant rules = rulesByMediaType.value(type);
    if (rules.typeId() != QMetaType::QVariantList)
        return {};
    // List order decides: the first match ends the search, even if that rule names no format and
    // so yields an empty string. Specific rules must therefore stand before general ones.
    for (const QVariant &rule : rules.toList()) {
        if (rule.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap ruleDictionary = rule.toMap();
        if (ruleMatchesMedium(ruleDictionary, medium))
            return ruleDictionary.value(resultingPhysicalFormatKey).toString();
    }
    return {};
}

bool TWPhysicalFormatRule::ruleMatchesMedium(const QVariantMap &rule, const TWManagedAbstractMedium &medium)
{
    for (auto it = rule.cbegin(); it != rule.cend(); ++it) {
        // The result is not a condition. A rule holding nothing else matches every item of its
        // type, so it can serve as a last, catch-all entry.
        if (it.key() == resultingPhysicalFormatKey)
            continue;
        const QVariant value = medium.valueForKey(it.key());
        if (value.isNull() || !BK::containsStringCaseInsensitive(value.toString(), it.value().toString()))
            return false;
    }
    return true;
}

QSet<QString> TWPhysicalFormatRule::attributeKeysOfRules(const QVariantMap &rulesByMediaType)
{
    QSet<QString> keys;
    for (const QVariant &rules : rulesByMediaType)
        for (const QVariant &rule : rules.toList())
            for (const QString &key : rule.toMap().keys())
                if (key != resultingPhysicalFormatKey)
                    keys.insert(key);
    return keys;
}

QSet<QString> TWPhysicalFormatRule::modeledPropertyNamesAffectingPhysicalFormat(const QVariantMap &rulesByMediaType)
{
    // These two are read by physicalFormatForMedium whatever the rules say, so they belong to the
    // set even when there are no rules.
    QSet<QString> names{QStringLiteral("type"), QStringLiteral("explicitPhysicalFormat")};
    for (const QString &key : attributeKeysOfRules(rulesByMediaType)) {
        const QSet<QString> affecting =
            TWManagedAbstractMedium::classObject().modeledPropertyNamesAffectingValuesForKey(key);
        // Stops at the first such key, in the set's arbitrary order; with two of them, only one is
        // named.
        if (affecting.isEmpty())
            throw illegalKeysException(key);
        names.unite(affecting);
    }
    return names;
}

void TWPhysicalFormatRule::validateRules(const QVariantMap &rulesByMediaType)
{
    const coredata::EntityDescription *entity = TWManagedAbstractMedium::classObject().entity();
    // Without an entity the list is empty, and as the names include at least "type", validation
    // then raises.
    const QStringList attributeKeys = entity ? entity->attributeKeys() : QStringList();
    QSet<QString> illegal = modeledPropertyNamesAffectingPhysicalFormat(rulesByMediaType);
    illegal.subtract(QSet<QString>(attributeKeys.cbegin(), attributeKeys.cend()));
    if (illegal.isEmpty())
        return;
    QStringList names = illegal.values();
    // A set has no fixed order; sorting gives the same message for the same faults.
    names.sort();
    throw illegalKeysException(QStringLiteral("{(") + names.join(QStringLiteral(", ")) + QStringLiteral(")}"));
}
