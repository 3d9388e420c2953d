#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QVariantMap>

#include <optional>

// The mapping of one catalogue item (an element of a reply's "Items") to a TWFetchedItemDictionary: a flat
// dictionary keyed by the medium attributes of the data model, holding property-list values only (strings,
// doubles, 64-bit integers, dates). Stateless apart from shared read-only tables; any thread.
namespace TW {

using TWFetchedItemDictionary = QVariantMap;

TWFetchedItemDictionary TWFetchedItemDictionaryFromAmazonItemJSON(const QJsonObject &item);
void TWAddAmazonItemJSONAttributes(TWFetchedItemDictionary &dictionary, const QJsonObject &item);
void TWFinishItemDictionary(TWFetchedItemDictionary &dictionary);

// Reading of JSON members by a dotted path ("ItemInfo.Title.DisplayValue", "[0]" for a first element); a path
// that leads nowhere gives an undefined value.
QJsonValue TWAmazonJSONValueAtPath(const QJsonValue &root, const QString &path);
std::optional<QString> TWAmazonJSONText(const QJsonValue &value);
QString TWAmazonJSONTextForm(const QJsonValue &value);
// JSON numbers (clamped to the integer range) and booleans.
std::optional<qint64> TWAmazonJSONInteger(const QJsonValue &value);

std::optional<QString> TWAmazonContributorNamesForRole(const QString &role, const QJsonObject &item);
std::optional<double> TWAmazonItemMeasurement(const QString &dimension, const QJsonObject &item);
std::optional<double> TWAmazonItemWeight(const QJsonObject &item);
std::optional<QString> TWAmazonOfferPriceForCondition(const QString &condition, const QJsonObject &item);
std::optional<QString> TWAmazonLanguagesByType(const QString &type, const QJsonObject &item);
std::optional<QDateTime> TWParseAmazonISODate(const std::optional<QString> &text);
std::optional<QString> TWAmazonGenres(const QJsonObject &item);

} // namespace TW
