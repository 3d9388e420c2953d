/*
 * Turns template text into page text by replacing "$name" variables, with one pass for an item's
 * values and another for the page's. Item values are escaped so that the page pass finds no
 * variable in them. For a site, covers are only promised: the text gets a link and the caller gets
 * a block that renders the file later. For printing, images are rendered at once and embedded as
 * data. The print resolution, the size function and the address book picture's name are
 * process-wide state that the passes read.
 */
#include "TWTemplateExtensions.h"

#include "AddressBook.h"
#include "BKImageExtensions.h"
#include "LibraryDocumentInterface.h"
#include "TWAmazonFetchOperation.h"
#include "TWImageHelpers.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedConceptualMedium.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QMutex>
#include <QtCore/QRegularExpression>
#include <QtCore/QUuid>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace {

// A name starts with a lowercase letter, so "$5" and "$Title" are left as plain text. Matching is
// greedy: "$coverImage128" is one variable with the name "coverImage128".
const QRegularExpression &variablePattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\$([a-z][_a-zA-Z0-9]*)"));
    return pattern;
}

// Replaces every variable by its value, last first, so earlier ranges stay valid and no value is scanned again.
template <class Resolve> void replaceVariables(QString &string, Resolve resolve)
{
    QList<QRegularExpressionMatch> matches;
    for (auto it = variablePattern().globalMatch(string); it.hasNext();)
        matches.append(it.next());
    for (auto match = matches.crbegin(); match != matches.crend(); ++match) {
        const std::optional<QString> value = resolve(match->captured(1));
        // No value leaves the variable standing in the text, whereas an empty string removes it.
        if (value)
            string.replace(match->capturedStart(0), match->capturedLength(0), *value);
    }
}

QString mediumStyleDate(const QDateTime &date)
{
    // The locale is fixed to US English, so a date reads like "Jan 5, 2024" whatever the user's
    // settings are; the day is the one in local time.
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(date.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
}

// Text of a value as the templates show it.
QString textOfValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QDateTime:
        return mediumStyleDate(value.toDateTime());
    case QMetaType::QDate:
        return mediumStyleDate(value.toDate().startOfDay());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits hide binary rounding, so 0.1 shows as "0.1" and 12.50 as
        // "12.5".
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QByteArray:
        return QLatin1Char('<') + QString::fromLatin1(value.toByteArray().toHex()) + QLatin1Char('>');
    case QMetaType::QUrl:
        return value.toUrl().toString(QUrl::FullyEncoded);
    default:
        return value.toString();
    }
}

// An item's value as page text: escaped, "--" as an em dash, lines joined. A "$" is written as a character
// reference, so the page pass never reads an item's text as a page variable.
QString formattedAttributeValue(const QVariant &value, bool isCreators)
{
    // Escaping has to come first, because the later steps insert markup and a character reference
    // that it would otherwise break. Creators "A & B" and "C" on two lines become "A &amp; B, C";
    // another attribute gets a line break tag in place of the comma.
    QString text = TW::stringByEscapingXML(textOfValue(value));
    text.replace(QStringLiteral("--"), QString(QChar(0x2014)));
    text.replace(QLatin1Char('\n'), isCreators ? QStringLiteral(", ") : QStringLiteral("<br />"));
    text.replace(QLatin1Char('$'), QStringLiteral("&#36;"));
    return text;
}

QString storeLink(const QUrl &url)
{
    if (!url.isValid() || url.isEmpty())
        return {};
    // In an address the "$" is percent-encoded, which keeps the link's meaning and still hides it
    // from the page pass.
    return TW::stringByEscapingXML(url.toString(QUrl::FullyEncoded)).replace(QLatin1Char('$'), QStringLiteral("%24"));
}

// "coverImage128" → 128; letters are trimmed from both ends and the rest read as an integer like a number field.
qint64 integerAfterTrimmingLetters(const QString &name)
{
    qsizetype start = 0;
    qsizetype end = name.size();
    auto isLetter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    // Only ASCII letters are trimmed, and an underscore stops the trimming: "coverImage_128"
    // leaves "_128", which reads as 0. "coverImage64x64" leaves "64x64", which reads as 64.
    while (start < end && isLetter(name[start]))
        ++start;
    while (end > start && isLetter(name[end - 1]))
        --end;
    const QString rest = name.mid(start, end - start).trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < rest.size() && (rest[i] == u'-' || rest[i] == u'+'))
        negative = rest[i++] == u'-';
    qint64 number = 0;
    for (; i < rest.size() && rest[i].isDigit() && rest[i].unicode() < 128; ++i) {
        // Stops while another digit is still sure to fit: up to this bound, number * 10 + 9 does
        // not exceed the qint64 maximum. Further digits are dropped.
        if (number > (std::numeric_limits<qint64>::max() - 9) / 10)
            break;
        number = number * 10 + (rest[i].unicode() - u'0');
    }
    return negative ? -number : number;
}

QString joinPath(const QString &directory, const QString &name)
{
    if (directory.isEmpty())
        return name;
    return directory.endsWith(QLatin1Char('/')) ? directory + name : directory + QLatin1Char('/') + name;
}

// Works on text alone: "site/covers/" gives "site", "/covers" gives "/", and a bare "covers" gives
// an empty path, which joinPath then leaves out.
QString parentPath(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
}

std::optional<int> yearOfMedium(const TWManagedAbstractMedium &medium)
{
    // The theatrical date wins; the publish date is asked only when the first does not convert to
    // a valid date.
    for (const char *key : {"theatricalDate", "publishDate"}) {
        const QVariant value = medium.valueForKey(QString::fromLatin1(key));
        const QDateTime date = value.toDateTime();
        if (date.isValid())
            return date.toLocalTime().date().year();
    }
    return std::nullopt;
}

QString starsForRating(double rating, const QString &relativePathToImagesDirectory, bool isPrinting)
{
    const double r = std::min(rating, 5.0);
    // Written as a negation so that a NaN rating also gives no stars, like ratings below 0.01.
    if (!(r >= 0.01))
        return {};
    // Adding a quarter rounds up from .75: 3.75 gives four full stars, 3.5 gives three. The
    // remainder then stays below 0.75, and the half star below is added when it exceeds 0.25, so
    // 3.25 shows three stars and no half. Full and half together do not exceed five.
    const int full = int(std::floor(r + 0.25));
    QString stars;
    if (isPrinting) {
        // Print has no half star, so 3.5 becomes three filled and two open stars.
        for (int i = 0; i < full; ++i)
            stars += QStringLiteral("&#9733;");
        for (int i = full; i < 5; ++i)
            stars += QStringLiteral("&#9734;");
        return stars;
    }
    const int half = r - full > 0.25 ? 1 : 0;
    // The star files are taken from an "images" folder beside the given directory: "site/covers"
    // leads to "site/images/star-filled.png".
    const QString imagesParent = parentPath(relativePathToImagesDirectory);
    auto mark = [&](const char *file) {
        return QStringLiteral("<img src=\"%1\" alt=\"*\"/>")
            .arg(joinPath(imagesParent, QStringLiteral("images/") + QString::fromLatin1(file)));
    };
    for (int i = 0; i < full; ++i)
        stars += mark("star-filled.png");
    for (int i = 0; i < half; ++i)
        stars += mark("star-half.png");
    for (int i = full + half; i < 5; ++i)
        stars += mark("star-empty.png");
    return stars;
}

double &printingResolutionFactor()
{
    static double factor = 1.0;
    return factor;
}

// Empty until a function is set, and covers then keep their square size.
TW::MediumRealWorldSizeFunction &realWorldSizeFunction()
{
    static TW::MediumRealWorldSizeFunction function;
    return function;
}

TWCoverImageGeneratingBlock coverGenerator(const TWManagedAbstractMedium &medium, qint64 points)
{
    // The block may run long after the text was filled in, so it holds the item weakly and gives
    // empty data once the item is gone or deleted.
    std::weak_ptr<coredata::ManagedObject> weakMedium =
        std::const_pointer_cast<coredata::ManagedObject>(medium.shared_from_this());
    return [weakMedium, points](double scale) -> QByteArray {
        const auto item = std::dynamic_pointer_cast<TWManagedAbstractMedium>(weakMedium.lock());
        if (!item || item->isDeleted())
            return {};
        LibraryDocumentInterface *document = LibraryDocumentInterface::documentForContext(item->managedObjectContext());
        if (!document)
            return {};
        const double wanted = std::ceil(scale * double(points));
        // Scale 2 on 64 points asks for 128 pixels. The negated test also catches NaN, and both
        // limits apply before the value is converted to an integer.
        if (!(wanted >= 1.0) || wanted > 16384.0)
            return {};
        const unsigned pixels = unsigned(wanted);
        const graphics::ImageRef image = document->CGImageForMedium(*item, QSize(int(pixels), int(pixels)), false);
        const graphics::ImageRef scaled = TWCreateCGImageScaledToFitPixelSize(image, pixels, pixels);
        return TWImageDataFromCGImage(scaled, QStringLiteral("public.png"), 1.0);
    };
}

// The returned tag and the promised file must agree on the file name, so both use the one string
// built here. The number in the variable's name is the box in points; width and height in the tag
// are the displayed size, independent of how many pixels the block renders.
QString coverImageValue(const TWManagedAbstractMedium &medium, const QString &name,
                        TWCoverImageGeneratingBlocks *generators, const QString &relativePathToImagesDirectory,
                        bool isPrinting)
{
    qint64 points = integerAfterTrimmingLetters(name);
    if (points <= 0)
        points = 64;
    // Cover files are named after the item; only a canonical UUID is a safe file name.
    const QString uuid = medium.uuidString();
    // Parsing alone would also accept a UUID in braces, so the parsed value is printed back and
    // compared. Uppercase passes, the null UUID does not, and a failing item gets no cover at all.
    if (QUuid::fromString(uuid).isNull() || QUuid::fromString(uuid).toString(QUuid::WithoutBraces) != uuid.toLower())
        return {};
    // The size is part of the name, so one item shown at 64 and at 128 points gets two files,
    // while repeats at one size share a file.
    const QString filename = QStringLiteral("%1-%2.png").arg(medium.uuidString()).arg(points);
    const TWCoverImageGeneratingBlock generator = coverGenerator(medium, points);
    if (generators)
        generators->insert(filename, generator);

    qint64 width = points;
    qint64 height = points;
    if (const auto &sizeFunction = realWorldSizeFunction()) {
        const QSizeF real = sizeFunction(medium);
        // Zero, negative or non-finite sizes are ignored and the cover stays points by points.
        if (real.width() > 0 && real.height() > 0 && std::isfinite(real.width()) && std::isfinite(real.height())) {
            const QRectF fitted =
                TWAspectFitRect(real.width(), real.height(), QRectF(0, 0, double(points), double(points)));
            width = qint64(std::nearbyint(fitted.width()));
            height = qint64(std::nearbyint(fitted.height()));
        }
    }
    if (!isPrinting) {
        return QStringLiteral("<img class='coverimage' src='%1' width='%2' height='%3' />")
            .arg(joinPath(relativePathToImagesDirectory, filename))
            .arg(width)
            .arg(height);
    }
    // The factor is held between 2 and 6: a factor of 1 renders 64 points at 128 pixels, and 10 is
    // treated as 6. At 6, a cover of 3000 points would need 18000 pixels, which the block refuses,
    // so the variable becomes empty.
    const double scale = std::min(6.0, std::max(2.0, printingResolutionFactor()));
    const QByteArray png = generator(scale);
    if (png.isEmpty())
        return {};
    return QStringLiteral("<img class='coverimage' src='data:%1;base64,%2' width='%3' height='%4' />")
        .arg(QStringLiteral("image/png"), QString::fromLatin1(png.toBase64()))
        .arg(width)
        .arg(height);
}

// Each branch returns a value, so no variable survives the item pass. Computed names are tested
// before the attribute dictionary and win over an attribute of the same name.
std::optional<QString> itemValue(const TWManagedAbstractMedium &medium, const QString &name,
                                 TWCoverImageGeneratingBlocks *generators, const QString &relativePathToImagesDirectory,
                                 bool isPrinting, const TWAttributeDictionary &attributes)
{
    if (name == QLatin1String("rating"))
        return starsForRating(medium.rating(), relativePathToImagesDirectory, isPrinting);
    if (name == QLatin1String("publishYearString") || name == QLatin1String("publishYearInParenthesisString")) {
        const std::optional<int> year = yearOfMedium(medium);
        if (!year)
            return QString();
        return name == QLatin1String("publishYearString") ? QString::number(*year) : QStringLiteral("(%1)").arg(*year);
    }
    // Matched by prefix because the size follows in the same name, as in "coverImage128".
    if (name.startsWith(QLatin1String("coverImage")))
        return coverImageValue(medium, name, generators, relativePathToImagesDirectory, isPrinting);
    if (name == QLatin1String("amazonURL")) {
        const QString asin = medium.valueForKey(QStringLiteral("asin")).toString();
        if (asin.isEmpty())
            return QString();
        return storeLink(TWAmazonFetchOperation::urlToViewMediumOnAmazonWithASIN(
            asin, medium.valueForKey(QStringLiteral("countryCode")).toString()));
    }
    if (name == QLatin1String("amazonAuthorURL")) {
        const QString creators = medium.valueForKey(QStringLiteral("creatorsCompositeString")).toString();
        if (creators.isEmpty())
            return QString();
        return storeLink(TWAmazonFetchOperation::urlToViewMediaInMediaTypeOnAmazonWithCreator(
            medium.valueForKey(QStringLiteral("type")).toString(), creators,
            medium.valueForKey(QStringLiteral("countryCode")).toString()));
    }
    if (name == QLatin1String("primaryDescriptionString")) {
        // Only a conceptual medium has this description; for another kind the variable becomes
        // empty.
        const auto *conceptual = dynamic_cast<const TWManagedConceptualMedium *>(&medium);
        return formattedAttributeValue(conceptual ? QVariant(conceptual->primaryDescriptionString()) : QVariant(),
                                       false);
    }
    return formattedAttributeValue(attributes.value(name), name == QLatin1String("creatorsCompositeString"));
}

QImage genericUserImage(int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so the corners outside the disc must be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = pixels;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xb8, 0xbc, 0xc2));
    painter.drawEllipse(QRectF(0, 0, s, s));
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, s, s));
    // The shoulders' ellipse reaches down to 1.2 times the side, and the clip cuts it off at the
    // disc's edge.
    painter.setClipPath(clip);
    painter.setBrush(QColor(0xf4, 0xf5, 0xf7));
    painter.drawEllipse(QRectF(s * 0.32, s * 0.18, s * 0.36, s * 0.36));
    painter.drawEllipse(QRectF(s * 0.14, s * 0.6, s * 0.72, s * 0.6));
    return image;
}

// The mutex guards both the flag and the name, which change together.
struct AddressBookImageName {
    QMutex mutex;
    bool made = false;
    QString baseName;
};

AddressBookImageName &addressBookImageName()
{
    static AddressBookImageName name;
    return name;
}

} // namespace

namespace TW {

QString stringByEscapingXML(const QString &string)
{
    QString escaped;
    escaped.reserve(string.size() + string.size() / 8);
    // Each character of the input is looked at once, so the "&" of an entity just written is not
    // escaped again: "a<b" becomes "a&lt;b".
    for (const QChar c : string) {
        switch (c.unicode()) {
        case '&':
            escaped += QStringLiteral("&amp;");
            break;
        case '<':
            escaped += QStringLiteral("&lt;");
            break;
        case '>':
            escaped += QStringLiteral("&gt;");
            break;
        case '"':
            escaped += QStringLiteral("&quot;");
            break;
        case '\'':
            escaped += QStringLiteral("&apos;");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Passing an empty function brings back square covers. It affects text filled in afterwards, not
// tags already written.
void setMediumRealWorldSizeFunction(MediumRealWorldSizeFunction function)
{
    realWorldSizeFunction() = std::move(function);
}

void setPrintingResolutionFactor(double factor)
{
    // Zero, negative and non-finite factors become 1.0, which the cover code then raises to its
    // minimum of 2.
    printingResolutionFactor() = factor > 0 && std::isfinite(factor) ? factor : 1.0;
}

// The name is worked out on the first call and kept, so page links and the generated file agree
// until it is reset.
QString addressBookImageBaseName()
{
    AddressBookImageName &name = addressBookImageName();
    QMutexLocker lock(&name.mutex);
    if (!name.made) {
        // Set before the lookup, so the generic name is kept too when there is no address book,
        // person or identifier. The mutex stays locked during the lookup and is not recursive, so
        // the address book must not call back into this function.
        name.made = true;
        name.baseName = QStringLiteral("genericAddressBookPicture");
        const auto book = addressbook::AddressBook::shared();
        const std::optional<addressbook::Person> me = book ? book->me() : std::nullopt;
        // The whole identifier is hashed: vCard UIDs such as "urn:uuid:…" share their first part.
        if (me && !me->uniqueId.isEmpty())
            name.baseName =
                QStringLiteral("addressBookPicture-") +
                QString::fromLatin1(
                    QCryptographicHash::hash(me->uniqueId.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    }
    return name.baseName;
}

// Only the flag is cleared; the next request looks the person up again and overwrites the old
// name.
void resetAddressBookImageBaseName()
{
    AddressBookImageName &name = addressBookImageName();
    QMutexLocker lock(&name.mutex);
    name.made = false;
}

void fillInPropertyVariablesFromMedium(QString &string, const TWManagedAbstractMedium &medium,
                                       TWCoverImageGeneratingBlocks *generatedCoverImageFilenamesToGeneratingBlocks,
                                       const QString &relativePathToImagesDirectory, bool isPrinting)
{
    std::optional<TWAttributeDictionary> attributes;
    replaceVariables(string, [&](const QString &name) -> std::optional<QString> {
        // The dictionary is fetched at the first variable and reused for the others, so text
        // without variables does not ask the item at all.
        if (!attributes)
            attributes = medium.attributeDictionary();
        return itemValue(medium, name, generatedCoverImageFilenamesToGeneratingBlocks, relativePathToImagesDirectory,
                         isPrinting, *attributes);
    });
}

void fillInWithPageReplacementDictionary(QString &string, const QVariantMap &pageReplacementDictionary,
                                         TWGeneratedPageImages *generatedPageImages,
                                         const QString &relativePathToImagesDirectory, bool isPrinting)
{
    replaceVariables(string, [&](const QString &name) -> std::optional<QString> {
        // Tested before the dictionary, in any letter case and anywhere in the name, so a page
        // entry with such a name is not consulted.
        if (name.contains(QLatin1String("addressBookImage"), Qt::CaseInsensitive)) {
            const QString filename = addressBookImageBaseName() + QStringLiteral(".png");
            // The file name carries no size, so the picture is made once, sized by the first
            // variable handled. Replacement runs backwards, so that is the last one in the text.
            if (generatedPageImages && !generatedPageImages->contains(filename)) {
                const qint64 n = integerAfterTrimmingLetters(name);
                // The picture is twice the size asked for: 64 gives 128 points and so 256 pixels.
                // No number also gives 128 points, and the upper limit of 4096 points means 8192
                // pixels.
                const qint64 points = n == 0 ? 128 : std::clamp<qint64>(2 * n, 1, 4096);
                // Encoded at 144 dots per inch: two pixels per point.
                generatedPageImages->insert(filename,
                                            BK::pngDataWithDPI(genericUserImage(int(points * 2)), 144.0, true));
            }
            // The value is a bare address, not an image tag. Printing without a place to keep the
            // images falls through to the file path.
            if (isPrinting && generatedPageImages && generatedPageImages->contains(filename))
                return QStringLiteral("data:image/png;base64,%1")
                    .arg(QString::fromLatin1(generatedPageImages->value(filename).toBase64()));
            return joinPath(relativePathToImagesDirectory, filename);
        }
        const auto found = pageReplacementDictionary.constFind(name);
        // An unknown page variable stays in the text as written, unlike in the item pass.
        if (found == pageReplacementDictionary.constEnd())
            return std::nullopt;
        // Page values go in without the escaping that item values get, so markup in the dictionary
        // stays markup.
        return textOfValue(*found);
    });
}

} // namespace TW
