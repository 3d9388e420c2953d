/*
 * Flattens one catalogue item from nested JSON into a dictionary of medium attributes.
 * TWFetchedItemDictionaryFromAmazonItemJSON first stores the product group, then the attributes
 * common to all media, then corrects creators and age rating for the media type, and last lets
 * TWFinishItemDictionary tidy box sizes, title and features. The readers work through
 * TWAmazonJSONValueAtPath and return an empty optional for missing or mistyped data, which
 * setIfPresent turns into an absent key. Attributes with several values become one string with a
 * line per value.
 */
#include "TWFetchedItemDictionary.h"

#include "TWCatalogueMediaTypes.h"
#include "TWProductGroupTable.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace TW {

namespace {

// Separates the values of a composite string; TWFinishItemDictionary splits the features on it
// again, so joining and splitting must use the same text.
const QString nl = QStringLiteral("\n");
// Counted in graphemes, inclusive: a feature of 35 is kept, one of 36 is dropped.
constexpr qsizetype featureLengthLimit = 35;

// Counts characters as a reader sees them, so a letter with a combining accent is one. The finder
// returns -1 past the end, which stops the loop; empty text gives 0.
qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

std::optional<QString> textAt(const QJsonObject &item, const QString &path)
{
    return TWAmazonJSONText(TWAmazonJSONValueAtPath(item, path));
}

QJsonArray arrayAt(const QJsonValue &root, const QString &path)
{
    return TWAmazonJSONValueAtPath(root, path).toArray();
}

// A number written as a JSON string is not parsed and counts as missing.
std::optional<double> numberOf(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

// Divisors to the wanted unit; a unit that is not listed is not guessed at.
std::optional<double> convertedMeasure(const QJsonObject &item, const QString &dimension, const QString &defaultUnit,
                                       const QHash<QString, double> &divisors)
{
    const QJsonValue measure =
        TWAmazonJSONValueAtPath(item, QStringLiteral("ItemInfo.ProductInfo.ItemDimensions.") + dimension);
    if (!measure.isObject())
        return std::nullopt;
    const auto value = numberOf(measure.toObject().value(QStringLiteral("DisplayValue")));
    if (!value)
        return std::nullopt;
    // A missing or non-text unit falls back to the default. The result is lower-cased, so the keys
    // of the divisor tables must be lower case.
    const QString unit =
        TWAmazonJSONText(measure.toObject().value(QStringLiteral("Unit"))).value_or(defaultUnit).toLower();
    const auto divisor = divisors.constFind(unit);
    if (divisor == divisors.cend())
        return std::nullopt;
    // Divisors say how many of the given unit make one wanted unit: 10 centimeters / 2.54 is about
    // 3.94 inches, and 2 feet / (1/12) is 24 inches.
    return *value / *divisor;
}

// Names of general headings in the browse tree, not genres themselves. TWAmazonGenres takes the
// node directly below one of them; the comparison is exact, including case.
const QSet<QString> &genreSkipSet()
{
    static const QSet<QString> names{QStringLiteral("Categories"), QStringLiteral("Genre"),  QStringLiteral("Genres"),
                                     QStringLiteral("Reference"),  QStringLiteral("Styles"), QStringLiteral("Subjects"),
                                     QStringLiteral("ジャンル別")};
    return names;
}

// Formats come before features. Long entries, typically whole sentences, are left out by the
// length limit, and entries that are not strings are skipped.
std::optional<QString> featuresOf(const QJsonObject &item)
{
    QStringList features;
    for (const QString &path : {QStringLiteral("ItemInfo.TechnicalInfo.Formats.DisplayValues"),
                                QStringLiteral("ItemInfo.Features.DisplayValues")})
        for (const QJsonValue &value : arrayAt(item, path))
            if (value.isString() && graphemeCount(value.toString()) <= featureLengthLimit)
                features.append(value.toString());
    if (features.isEmpty())
        return std::nullopt;
    return features.join(nl);
}

// An empty optional leaves a value already under the key untouched, so a later call can refine an
// earlier one without erasing it. An empty string is a value and is stored.
template <typename T>
void setIfPresent(TWFetchedItemDictionary &dictionary, const QString &key, const std::optional<T> &value)
{
    if (value)
        dictionary.insert(key, QVariant::fromValue(*value));
}

// Matches a run of adjacent bracket groups, round or square, together with the white space before
// them. In "Alien (1979) [Blu-ray]" the match starts at index 5, the space after "Alien", and
// takes in both groups.
const QRegularExpression &bracketPattern()
{
    static const QRegularExpression pattern(QStringLiteral("(\\s*(?:\\[.+?\\]|\\(.+?\\)))+"));
    return pattern;
}

// Raises only the first character of each space-separated word and leaves the rest alone: "wide
// screen" becomes "Wide Screen". The empty-word test keeps repeated spaces intact.
QString capitalizedWords(const QString &text)
{
    QStringList words = text.split(QLatin1Char(' '));
    for (QString &word : words)
        if (!word.isEmpty())
            word = QLocale().toUpper(word.left(1)) + word.mid(1);
    return words.join(QLatin1Char(' '));
}

} // namespace

std::optional<qint64> TWAmazonJSONInteger(const QJsonValue &value)
{
    // Replies are outside input: a number beyond the integer range is clamped, never converted undefined.
    constexpr double limit = 9.0e18;
    // NaN is excluded because clamping does not change it and converting it to an integer is
    // undefined. The limit lies just below the qint64 maximum of about 9.22e18, so the cast is in
    // range; fractions are cut off, 2.9 giving 2.
    if (value.isDouble() && !std::isnan(value.toDouble()))
        return static_cast<qint64>(std::clamp(value.toDouble(), -limit, limit));
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return std::nullopt;
}

// Walks the path one dotted part at a time. For "EANs.DisplayValues[0]" it enters EANs, then
// DisplayValues, then takes the first array element. Only "[0]" is understood as an index; other
// brackets would be looked up as part of a member name.
QJsonValue TWAmazonJSONValueAtPath(const QJsonValue &root, const QString &path)
{
    QJsonValue value = root;
    for (QString part : path.split(QLatin1Char('.'))) {
        const bool firstElement = part.endsWith(QLatin1String("[0]"));
        if (firstElement)
            part.chop(3);
        // A part that is just "[0]" has no name left after chopping and applies to the current
        // value itself.
        if (!part.isEmpty()) {
            if (!value.isObject())
                return QJsonValue(QJsonValue::Undefined);
            // A missing member gives Undefined, which the object or array test of a following step
            // then turns into the final result.
            value = value.toObject().value(part);
        }
        if (firstElement) {
            if (!value.isArray() || value.toArray().isEmpty())
                return QJsonValue(QJsonValue::Undefined);
            value = value.toArray().first();
        }
    }
    return value;
}

// Strict reading: numbers and booleans are not converted. Use TWAmazonJSONTextForm where they
// should become text.
std::optional<QString> TWAmazonJSONText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

// Lenient reading: null, undefined, arrays and objects all give an empty string, so the caller
// cannot tell them from empty text.
QString TWAmazonJSONTextForm(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Whole numbers below 1e15 in magnitude fit qint64 exactly, so 42.0 is written "42". The
        // magnitude is tested first because the cast would be undefined for huge values.
        if (std::abs(number) < 1e15 && number == std::trunc(number))
            return QString::number(static_cast<qint64>(number));
        // Seventeen significant digits are enough to read the same double back.
        return QString::number(number, 'g', 17);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// The role must be passed in lower case, since only the reply's RoleType is lower-cased before the
// comparison. Names keep the order of the reply, and repeated names are kept.
std::optional<QString> TWAmazonContributorNamesForRole(const QString &role, const QJsonObject &item)
{
    QStringList names;
    for (const QJsonValue &contributor : arrayAt(item, QStringLiteral("ItemInfo.ByLineInfo.Contributors"))) {
        if (TWAmazonJSONTextForm(contributor.toObject().value(QStringLiteral("RoleType"))).toLower() != role)
            continue;
        if (const auto name = TWAmazonJSONText(contributor.toObject().value(QStringLiteral("Name"))))
            names.append(*name);
    }
    if (names.isEmpty())
        return std::nullopt;
    return names.join(nl);
}

// Reads one box dimension by its member name, such as "Height", and gives inches. An unlisted unit
// yields nothing rather than a wrong size.
std::optional<double> TWAmazonItemMeasurement(const QString &dimension, const QJsonObject &item)
{
    static const QHash<QString, double> toInches{
        {QStringLiteral("inches"), 1.0},       {QStringLiteral("inch"), 1.0},
        {QStringLiteral("feet"), 1.0 / 12.0},  {QStringLiteral("foot"), 1.0 / 12.0},
        {QStringLiteral("centimeters"), 2.54}, {QStringLiteral("centimeter"), 2.54},
        {QStringLiteral("millimeters"), 25.4}, {QStringLiteral("millimeter"), 25.4},
        {QStringLiteral("meters"), 0.0254},    {QStringLiteral("meter"), 0.0254},
    };
    return convertedMeasure(item, dimension, QStringLiteral("Inches"), toInches);
}

// Gives pounds by the same division: 250 hundredths pounds / 100 is 2.5, and 8 ounces / 16 is 0.5.
std::optional<double> TWAmazonItemWeight(const QJsonObject &item)
{
    static const QHash<QString, double> toPounds{
        {QStringLiteral("pounds"), 1.0},
        {QStringLiteral("pound"), 1.0},
        {QStringLiteral("ounces"), 16.0},
        {QStringLiteral("ounce"), 16.0},
        {QStringLiteral("grams"), 453.59237},
        {QStringLiteral("gram"), 453.59237},
        {QStringLiteral("kilograms"), 0.45359237},
        {QStringLiteral("kilogram"), 0.45359237},
        {QStringLiteral("hundredths pounds"), 100.0},
    };
    return convertedMeasure(item, QStringLiteral("Weight"), QStringLiteral("Pounds"), toPounds);
}

// The first summary with the wanted condition decides: its lowest price, else its highest, else
// nothing. Later summaries of the same condition are not consulted. The price stays the formatted
// display text, currency included.
std::optional<QString> TWAmazonOfferPriceForCondition(const QString &condition, const QJsonObject &item)
{
    for (const QJsonValue &summary : arrayAt(item, QStringLiteral("Offers.Summaries"))) {
        if (TWAmazonJSONText(TWAmazonJSONValueAtPath(summary, QStringLiteral("Condition.Value"))) != condition)
            continue;
        if (auto lowest =
                TWAmazonJSONText(TWAmazonJSONValueAtPath(summary, QStringLiteral("LowestPrice.DisplayAmount"))))
            return lowest;
        return TWAmazonJSONText(TWAmazonJSONValueAtPath(summary, QStringLiteral("HighestPrice.DisplayAmount")));
    }
    return std::nullopt;
}

std::optional<QString> TWAmazonLanguagesByType(const QString &type, const QJsonObject &item)
{
    QStringList languages;
    for (const QJsonValue &language : arrayAt(item, QStringLiteral("ItemInfo.ContentInfo.Languages.DisplayValues"))) {
        // Comparing an optional with a string also skips entries without a type, since an empty
        // optional equals no string.
        if (TWAmazonJSONText(language.toObject().value(QStringLiteral("Type"))) != type)
            continue;
        const QString name = TWAmazonJSONTextForm(language.toObject().value(QStringLiteral("DisplayValue")));
        if (!name.isEmpty() && !languages.contains(name))
            languages.append(name);
    }
    if (languages.isEmpty())
        return std::nullopt;
    // Sorted so that the same set of languages gives the same text whatever order the reply lists
    // them in.
    std::sort(languages.begin(), languages.end());
    return languages.join(nl);
}

std::optional<QDateTime> TWParseAmazonISODate(const std::optional<QString> &text)
{
    // Demands a full time and an explicit offset or Z. Qt would otherwise read a text without an
    // offset as local time, and the result would depend on the machine; a bare "2020-05-01" is
    // therefore refused.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:?\\d{2})$"));
    if (!text || !form.match(*text).hasMatch())
        return std::nullopt;
    // The pattern checks digits only; a month of 13 passes it and is caught by the validity test.
    const QDateTime date = QDateTime::fromString(*text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    // Can move the calendar day: 2019-06-01T01:00:00+02:00 becomes 2019-05-31T23:00:00Z.
    return date.toUTC();
}

// Climbs from each browse node towards the root and keeps the name directly below the first
// general heading. For "Space Opera" under "Science Fiction" under "Subjects", the genre is
// "Science Fiction". A chain that never meets such a heading contributes nothing.
std::optional<QString> TWAmazonGenres(const QJsonObject &item)
{
    QSet<QString> genres;
    for (const QJsonValue &node : arrayAt(item, QStringLiteral("BrowseNodeInfo.BrowseNodes"))) {
        QString current = TWAmazonJSONTextForm(node.toObject().value(QStringLiteral("ContextFreeName")));
        // A node that is itself a heading, or has no name, has no genre to offer.
        if (current.isEmpty() || genreSkipSet().contains(current))
            continue;
        for (QJsonValue ancestor = node.toObject().value(QStringLiteral("Ancestor")); ancestor.isObject();
             ancestor = ancestor.toObject().value(QStringLiteral("Ancestor"))) {
            const QString name = TWAmazonJSONTextForm(ancestor.toObject().value(QStringLiteral("ContextFreeName")));
            if (genreSkipSet().contains(name)) {
                genres.insert(current);
                break;
            }
            // Remembers the child of the next ancestor, which is what gets stored when that
            // ancestor is a heading.
            current = name;
        }
    }
    if (genres.isEmpty())
        return std::nullopt;
    // The set removes duplicates but has no stable order, hence the sort.
    QStringList sorted(genres.cbegin(), genres.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted.join(nl);
}

void TWAddAmazonItemJSONAttributes(TWFetchedItemDictionary &dictionary, const QJsonObject &item)
{
    // Evaluated once and stored below as both creators and publishers. The creators may be
    // replaced later by media type, while the publishers keep this value.
    const auto brandOrManufacturer = [&]() -> std::optional<QString> {
        if (auto brand = textAt(item, QStringLiteral("ItemInfo.ByLineInfo.Brand.DisplayValue")))
            return brand;
        return textAt(item, QStringLiteral("ItemInfo.ByLineInfo.Manufacturer.DisplayValue"));
    }();
    // A UPC stands in when there is no EAN, and is stored under the same "ean" key.
    auto ean = textAt(item, QStringLiteral("ItemInfo.ExternalIds.EANs.DisplayValues[0]"));
    if (!ean)
        ean = textAt(item, QStringLiteral("ItemInfo.ExternalIds.UPCs.DisplayValues[0]"));
    // The types are tried in order of preference and the first that yields a language wins;
    // languages of different types are never mixed.
    std::optional<QString> languages;
    for (const QString &type :
         {QStringLiteral("Published"), QStringLiteral("Original Language"), QStringLiteral("Unknown")})
        if (!languages)
            languages = TWAmazonLanguagesByType(type, item);
    auto numberOfMedia = TWAmazonJSONInteger(
        TWAmazonJSONValueAtPath(item, QStringLiteral("ItemInfo.ProductInfo.UnitCount.DisplayValue")));
    // A count of one or less is not stored, so the key is present only for items of several units.
    if (numberOfMedia && *numberOfMedia < 2)
        numberOfMedia.reset();
    // Prefers the price for new items and falls back to used; "currentValue" below is taken from
    // used offers alone.
    auto price = TWAmazonOfferPriceForCondition(QStringLiteral("New"), item);
    if (!price)
        price = TWAmazonOfferPriceForCondition(QStringLiteral("Used"), item);
    const auto title = textAt(item, QStringLiteral("ItemInfo.Title.DisplayValue"));

    setIfPresent(dictionary, QStringLiteral("actorsCompositeString"),
                 TWAmazonContributorNamesForRole(QStringLiteral("actor"), item));
    setIfPresent(dictionary, QStringLiteral("asin"), textAt(item, QStringLiteral("ASIN")));
    setIfPresent(dictionary, QStringLiteral("audienceRecommendedAgeSingularString"),
                 textAt(item, QStringLiteral("ItemInfo.ContentRating.AudienceRating.DisplayValue")));
    // Height, length and width are stored here as the reply names them; TWFinishItemDictionary
    // reassigns them by size.
    setIfPresent(dictionary, QStringLiteral("boxHeightInInches"),
                 TWAmazonItemMeasurement(QStringLiteral("Height"), item));
    setIfPresent(dictionary, QStringLiteral("boxLengthInInches"),
                 TWAmazonItemMeasurement(QStringLiteral("Length"), item));
    setIfPresent(dictionary, QStringLiteral("boxWeightInPounds"), TWAmazonItemWeight(item));
    setIfPresent(dictionary, QStringLiteral("boxWidthInInches"),
                 TWAmazonItemMeasurement(QStringLiteral("Width"), item));
    // The key is the role plus a fixed ending, so "composer" fills "composersCompositeString". The
    // role has to be spelled to suit both the key and the lookup.
    for (const QString &role :
         {QStringLiteral("cinematographer"), QStringLiteral("composer"), QStringLiteral("conductor")})
        setIfPresent(dictionary, role + QStringLiteral("sCompositeString"),
                     TWAmazonContributorNamesForRole(role, item));
    for (const QString &size : {QStringLiteral("Large"), QStringLiteral("Medium"), QStringLiteral("Small")})
        setIfPresent(dictionary, QStringLiteral("coverImage%1URLString").arg(size),
                     textAt(item, QStringLiteral("Images.Primary.%1.URL").arg(size)));
    setIfPresent(dictionary, QStringLiteral("creatorsCompositeString"), brandOrManufacturer);
    setIfPresent(dictionary, QStringLiteral("currentValue"),
                 TWAmazonOfferPriceForCondition(QStringLiteral("Used"), item));
    setIfPresent(dictionary, QStringLiteral("ean"), ean);
    setIfPresent(dictionary, QStringLiteral("editionsCompositeString"),
                 textAt(item, QStringLiteral("ItemInfo.ContentInfo.Edition.DisplayValue")));
    setIfPresent(dictionary, QStringLiteral("featuresCompositeString"), featuresOf(item));
    setIfPresent(dictionary, QStringLiteral("formatSingularString"),
                 textAt(item, QStringLiteral("ItemInfo.Classifications.Binding.DisplayValue")));
    // Keeps the whole title, because TWFinishItemDictionary may shorten "title" and move its
    // bracketed part to the subtitle.
    setIfPresent(dictionary, QStringLiteral("fullTitle"), title);
    setIfPresent(dictionary, QStringLiteral("genresCompositeString"), TWAmazonGenres(item));
    setIfPresent(dictionary, QStringLiteral("illustratorsCompositeString"),
                 TWAmazonContributorNamesForRole(QStringLiteral("illustrator"), item));
    setIfPresent(dictionary, QStringLiteral("isbn"),
                 textAt(item, QStringLiteral("ItemInfo.ExternalIds.ISBNs.DisplayValues[0]")));
    setIfPresent(dictionary, QStringLiteral("languagesCompositeString"), languages);
    setIfPresent(dictionary, QStringLiteral("numberOfMedia"), numberOfMedia);
    setIfPresent(dictionary, QStringLiteral("pages"),
                 TWAmazonJSONInteger(
                     TWAmazonJSONValueAtPath(item, QStringLiteral("ItemInfo.ContentInfo.PagesCount.DisplayValue"))));
    setIfPresent(dictionary, QStringLiteral("price"), price);
    setIfPresent(
        dictionary, QStringLiteral("publishDate"),
        TWParseAmazonISODate(textAt(item, QStringLiteral("ItemInfo.ContentInfo.PublicationDate.DisplayValue"))));
    setIfPresent(dictionary, QStringLiteral("publishersCompositeString"), brandOrManufacturer);
    setIfPresent(dictionary, QStringLiteral("theatricalDate"),
                 TWParseAmazonISODate(textAt(item, QStringLiteral("ItemInfo.ProductInfo.ReleaseDate.DisplayValue"))));
    setIfPresent(dictionary, QStringLiteral("title"), title);
}

// Works only on what the dictionary holds, so the attributes must be in place first. Box sizes are
// reordered, the title is split, and the screen format named in the subtitle is added to the
// features.
void TWFinishItemDictionary(TWFetchedItemDictionary &dictionary)
{
    // Ordered from smallest to largest: sizes of 9, 6 and 1 end as length 1, width 6 and height 9.
    const QStringList boxKeys{QStringLiteral("boxLengthInInches"), QStringLiteral("boxWidthInInches"),
                              QStringLiteral("boxHeightInInches")};
    QList<std::optional<double>> box;
    for (const QString &key : boxKeys) {
        const QVariant value = dictionary.value(key);
        // Anything but a double counts as missing, and its key is removed or overwritten below.
        box.append(value.typeId() == QMetaType::Double ? std::optional<double>(value.toDouble()) : std::nullopt);
    }
    // Missing values sort first, so that two known values become the width and the height.
    std::sort(box.begin(), box.end());
    // Keys without a value must be removed, since sorting may have moved their old value
    // elsewhere: a lone length of 9 ends as the height, and the length goes.
    for (qsizetype index = 0; index < boxKeys.size(); ++index) {
        if (box[index])
            dictionary.insert(boxKeys[index], *box[index]);
        else
            dictionary.remove(boxKeys[index]);
    }

    const QVariant title = dictionary.value(QStringLiteral("title"));
    if (title.typeId() == QMetaType::QString && graphemeCount(title.toString()) >= 2) {
        const QString text = title.toString();
        const auto match = bracketPattern().match(text);
        // Without a match capturedStart is -1 and left returns the whole text, so hasMatch has to
        // be tested before this is used.
        const QString before = text.left(match.capturedStart()).trimmed();
        // A title that starts with its bracket group ("(500) Days of Summer") is a title, not a subtitle.
        if (match.hasMatch() && !before.isEmpty()) {
            // "Alien (1979) [Blu-ray]" becomes the title "Alien" and the subtitle "(1979)
            // [Blu-ray]". Text after the brackets goes to the subtitle too, so nothing is lost.
            dictionary.insert(QStringLiteral("title"), before);
            dictionary.insert(QStringLiteral("subtitle"), text.mid(match.capturedStart()).trimmed());
        }
    }

    // Either just split off the title or already in the dictionary. The early return ends the
    // whole method, so steps that do not depend on a subtitle belong above it.
    const QVariant subtitle = dictionary.value(QStringLiteral("subtitle"));
    if (subtitle.typeId() != QMetaType::QString || graphemeCount(subtitle.toString()) < 2)
        return;
    QStringList words;
    for (const QString &word : {QStringLiteral("widescreen"), QStringLiteral("wide screen"),
                                QStringLiteral("fullscreen"), QStringLiteral("full screen")})
        if (subtitle.toString().contains(word))
            words.append(capitalizedWords(word));
    if (words.isEmpty())
        return;
    std::sort(words.begin(), words.end());
    const QVariant features = dictionary.value(QStringLiteral("featuresCompositeString"));
    // An absent value must give an empty list; splitting an empty string would give one empty line
    // and put a blank feature first.
    QStringList lines = features.typeId() == QMetaType::QString ? features.toString().split(nl) : QStringList();
    // Lines already present are not repeated, so finishing a dictionary twice does not duplicate
    // them.
    for (const QString &word : words)
        if (!lines.contains(word))
            lines.append(word);
    dictionary.insert(QStringLiteral("featuresCompositeString"), lines.join(nl));
}

TWFetchedItemDictionary TWFetchedItemDictionaryFromAmazonItemJSON(const QJsonObject &item)
{
    TWFetchedItemDictionary dictionary;
    // Stored even when the reply names no group, then as an empty string, unlike the attributes
    // that are left out when missing.
    dictionary.insert(QStringLiteral("amazonProductGroup"),
                      TWAmazonJSONTextForm(TWAmazonJSONValueAtPath(
                          item, QStringLiteral("ItemInfo.Classifications.ProductGroup.DisplayValue"))));
    TWAddAmazonItemJSONAttributes(dictionary, item);

    // A group missing from the table matches none of the branches below, and the common attributes
    // stand as they are.
    const QString mediaType = TWKnownProductGroupNamesToMediaTypeTable().value(
        dictionary.value(QStringLiteral("amazonProductGroup")).toString());
    // Removes the brand or manufacturer first, so a book without a listed author ends with no
    // creators rather than with its publisher as one.
    const auto replaceCreators = [&](const QString &role) {
        dictionary.remove(QStringLiteral("creatorsCompositeString"));
        setIfPresent(dictionary, QStringLiteral("creatorsCompositeString"),
                     TWAmazonContributorNamesForRole(role, item));
    };
    // In contrast to the creators, the general audience rating survives when the more specific one
    // is missing.
    const auto overrideAge = [&](const QString &path) {
        setIfPresent(dictionary, QStringLiteral("audienceRecommendedAgeSingularString"), textAt(item, path));
    };
    if (mediaType == TWBookMediaType) {
        overrideAge(QStringLiteral("ItemInfo.ContentRating.ReadingLevel.DisplayValue"));
        replaceCreators(QStringLiteral("author"));
    } else if (mediaType == TWMovieMediaType) {
        replaceCreators(QStringLiteral("director"));
    } else if (mediaType == TWMusicMediaType) {
        replaceCreators(QStringLiteral("artist"));
    } else if (mediaType == TWVideoGameMediaType) {
        overrideAge(QStringLiteral("ItemInfo.ContentRating.ReadingLevel.ESRBAgeRating"));
    }
    // Comes last because it splits the title and reorders the box sizes stored above.
    TWFinishItemDictionary(dictionary);
    return dictionary;
}

} // namespace TW
