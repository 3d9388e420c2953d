/*
 * Draws and maintains the cover of an item on the shelf, and answers format questions from the
 * shared format table and rules. A change in the item first refreshes the crop rectangle and the
 * two edge colours; a cover image applied afterwards is cropped to that rectangle, flattened onto
 * white and set on the cover material. Without a usable image, a placeholder is drawn instead and
 * two observers redraw it when the item's title or creators change, until a real cover stops them.
 * The node reaches its item only through a weak reference to the item node, so the instance
 * methods allow for either being gone. The format queries are static and work from tables and sets
 * built once.
 */
#include "TWSceneKitMediumGeometryNode.h"

#include "BKKeyValueObserver.h"
#include "BKMemoize.h"
#include "BKStringExtensions.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "TWImageHelpers.h"
#include "TWImageHolder.h"
#include "TWManagedAbstractMedium.h"
#include "TWPhysicalFormatRule.h"
#include "TWPhysicalFormatTable.h"
#include "TWSceneKitMediumNode.h"
#include "TWSharedReflectiveContentsBinding.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <map>

namespace {

Q_LOGGING_CATEGORY(lcGeometry, "brambly.bookshelf.geometry", QtInfoMsg)

using scenegraph::FilterMode;
using scenegraph::Material;

// Placeholder covers are drawn at this many points per displayed inch.
constexpr double placeholderPointsPerInch = 64.0;

// Holds the class's memoised values for the life of the process.
class MemoStorage : public foundation::LifetimeOwner {};

foundation::LifetimeOwner &memoStorage()
{
    static const auto storage = foundation::makeOwned<MemoStorage>();
    return *storage;
}

const TWPhysicalFormatTable &formatTable()
{
    return TWPhysicalFormatTable::sharedTable();
}

// The shared settings every cover material starts from.
const Material &templateCoverMaterial()
{
    // Built once, on the first call. The constructor takes a copy() of it for each node, so the
    // images a node later sets go to its own material and not to this template.
    static const std::shared_ptr<Material> material = [] {
        auto cover = std::make_shared<Material>();
        cover->setLocksAmbientWithDiffuse(true);
        cover->diffuse().setMipFilter(FilterMode::Linear);
        cover->specular().setMipFilter(FilterMode::Linear);
        cover->normal().setMipFilter(FilterMode::Linear);
        cover->setShininess(1.0f);
        return cover;
    }();
    return *material;
}

std::shared_ptr<Material> plainColorMaterial()
{
    auto material = std::make_shared<Material>();
    material->setLocksAmbientWithDiffuse(true);
    return material;
}

// The darkening grows with brightness: the HSV value less 0.3, limited to 0 to 0.5, is the share
// taken off each channel. White loses half and becomes mid grey; a value of 0.5 gives a level of
// 0.2, so the channels are multiplied by 0.8; at 0.3 or below the colour stays as it is. The
// placeholder grey, at 0.2, therefore gets the same colour for both edge materials. Alpha is kept.
QColor darkerCoverColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    const double level = std::clamp(rgb.valueF() - 0.3, 0.0, 0.5);
    return QColor::fromRgbF(float(rgb.redF() * (1.0 - level)), float(rgb.greenF() * (1.0 - level)),
                            float(rgb.blueF() * (1.0 - level)), rgb.alphaF());
}

// Measuring and drawing happen on images at 72 dots per inch, so that a point is a pixel.
void makePointsPixels(QImage &image)
{
    // 72 dots per inch over 0.0254 metres per inch is 2834.6, rounded to 2835, because QImage
    // stores its resolution as whole dots per metre.
    const int dotsPerMeter = qRound(72.0 / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
}

const QPaintDevice &measuringDevice()
{
    // Font metrics take only the resolution from the device, so a single pixel is enough. It must
    // match that of the placeholder image, or text measured here would come out at another size
    // when drawn there.
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        makePointsPixels(image);
        return image;
    }();
    return device;
}

QFont fontOfSize(const QFont &font, double pointSize)
{
    QFont sized = font;
    sized.setPointSizeF(pointSize);
    return sized;
}

// The word wrap flag is left out and the box is far larger than any cover, so lines break only
// where the string itself holds a line break.
QSizeF unlimitedSizeOfString(const QString &string, const QFont &font)
{
    const QFontMetricsF metrics(font, &measuringDevice());
    return metrics.boundingRect(QRectF(0, 0, 1e7, 1e7), Qt::AlignLeft | Qt::AlignTop, string).size();
}

// The height of the string wrapped at word boundaries into `width`.
double wrappedHeightOfString(const QString &string, const QFont &font, double width)
{
    const QFontMetricsF metrics(font, &measuringDevice());
    return metrics.boundingRect(QRectF(0, 0, width, 1e7), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, string)
        .height();
}

// The widest piece of the string that a line cannot be broken in, measured in the default font.
QString widestUnbreakableSegment(const QString &string)
{
    // Walks backwards over the places where a line may break, so "War and Peace" is measured as
    // "Peace", "and" and "War". Trimming drops the space that stays attached to a piece, which
    // would not count at the end of a line.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, string);
    QString widest;
    // Below any real width, so that the first piece measured is taken even if its width is zero.
    double widestWidth = -1.0;
    qsizetype end = string.size();
    finder.toEnd();
    while (end > 0) {
        // toPreviousBoundary() returns -1 when there is no boundary left; raising that to 0 takes
        // the rest of the string as the last piece and ends the loop.
        const qsizetype start = std::max<qsizetype>(0, finder.toPreviousBoundary());
        const QString segment = string.mid(start, end - start).trimmed();
        const double width = unlimitedSizeOfString(segment, QFont()).width();
        if (width > widestWidth) {
            widest = segment;
            widestWidth = width;
        }
        end = start;
    }
    return widest;
}

// Draws the text from the top of the rectangle, centred and wrapped at words; the last line that fits ends in an
// ellipsis when text remains.
void drawTextInRect(QPainter &painter, const QString &text,
                    const TWSceneKitMediumGeometryNode::TextAttributes &attributes, const QRectF &rect)
{
    if (text.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
        return;
    // The text is laid out first and drawn afterwards, because which line is the last, and so
    // needs the ellipsis, is known only once the height has run out.
    QTextLayout layout(text, attributes.font, painter.device());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    struct Line {
        qsizetype start, length;
        double y;
    };
    std::vector<Line> lines;
    double y = 0.0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(rect.width());
        // The first line is kept even if it is taller than the rectangle, so some text is drawn
        // whenever there is any. With a height of 100 and lines of 40, lines start at 0 and 40; a
        // third would end at 120 and is dropped.
        if (!lines.empty() && y + line.height() > rect.height())
            break;
        lines.push_back({line.textStart(), line.textLength(), y});
        y += line.height();
    }
    layout.endLayout();

    const QFontMetricsF metrics(attributes.font, painter.device());
    painter.setFont(attributes.font);
    painter.setPen(attributes.color);
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        // The last line is given all the remaining text and not just its own piece: elidedText()
        // then shortens it with an ellipsis if more was to come, and leaves it alone if it fits.
        QString lineText = last ? text.mid(lines[i].start) : text.mid(lines[i].start, lines[i].length);
        lineText = lineText.trimmed();
        // simplified() turns line breaks within the remaining text into spaces, since it is now
        // drawn as a single line.
        if (last)
            lineText = metrics.elidedText(lineText.simplified(), Qt::ElideRight, rect.width());
        painter.drawText(QRectF(rect.left(), rect.top() + lines[i].y, rect.width(), metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, lineText);
    }
}

const TWSceneKitMediumGeometryNode::TextAttributes &titleAttributes()
{
    // The 36 points do not reach the cover: placeholderCoverImage() passes these through
    // modifiedAttributesToFitString(), which sets a size of its own. The application font is read
    // on the first call only, so a later change of it has no effect here.
    static const TWSceneKitMediumGeometryNode::TextAttributes attributes{
        fontOfSize(QGuiApplication::font(), 36.0), QColor(255, 255, 255)};
    return attributes;
}

const TWSceneKitMediumGeometryNode::TextAttributes &creatorsAttributes()
{
    static const TWSceneKitMediumGeometryNode::TextAttributes attributes{
        fontOfSize(QGuiApplication::font(), 36.0), QColor::fromRgbF(1, 1, 1, 0.8f)};
    return attributes;
}

// The format-affecting names must all be stored attributes of the abstract medium; checked once.
void validatePhysicalFormatRules()
{
    // The static makes the check run once, even with several threads calling. Should it throw, the
    // static stays uninitialised and the next call checks again.
    static const bool validated = [] {
        TWPhysicalFormatRule::validateRules(TWPhysicalFormatRule::sharedRulesByMediaType());
        return true;
    }();
    Q_UNUSED(validated);
}

} // namespace

// ---- Class objects and set-up ------------------------------------------------------------------------------------

const TWSceneKitMediumGeometryNodeClass &TWSceneKitMediumGeometryNode::classObject()
{
    static const TWSceneKitMediumGeometryNodeClass baseClass(
        QStringLiteral("TWSceneKitMediumGeometryNode"), nullptr,
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitMediumGeometryNode>());
    return baseClass;
}

// The item node must already be held by a shared_ptr. Otherwise weak_from_this() is empty,
// mediumNode() stays null for the life of this node, and no item can be reached through it.
TWSceneKitMediumGeometryNode::TWSceneKitMediumGeometryNode(TWSceneKitMediumNode &mediumNode)
    : m_mediumNode(std::static_pointer_cast<TWSceneKitMediumNode>(mediumNode.weak_from_this().lock())),
      m_coverMaterial(templateCoverMaterial().copy()), m_constantCoverColorMaterial(plainColorMaterial()),
      m_constantCoverDarkerColorMaterial(plainColorMaterial())
{}

// The observers' callback casts its owner back to this class and redraws, so they are stopped
// while the materials and the rest of the node still exist.
TWSceneKitMediumGeometryNode::~TWSceneKitMediumGeometryNode()
{
    stopFollowingPlaceholderTexts();
}

const TWSceneKitMediumGeometryNodeClass &TWSceneKitMediumGeometryNode::geometryClass() const
{
    return m_geometryClass ? *m_geometryClass : classObject();
}

std::shared_ptr<TWSceneKitMediumNode> TWSceneKitMediumGeometryNode::mediumNode() const
{
    return m_mediumNode.lock();
}

std::shared_ptr<TWManagedAbstractMedium> TWSceneKitMediumGeometryNode::abstractMedium() const
{
    const auto node = mediumNode();
    return node ? node->abstractMedium() : nullptr;
}

QString TWSceneKitMediumGeometryNode::physicalFormat() const
{
    const auto node = mediumNode();
    return node ? node->cachedPhysicalFormat() : QString();
}

// ---- Instance operations -----------------------------------------------------------------------------------------

void TWSceneKitMediumGeometryNode::handleChangeInMedium()
{
    // This has to happen before applyPlainCoverImage(): the rectangle starts out null, and an
    // empty rectangle makes that method show the placeholder even when it is given an image.
    setAtomicNormalizedCoverImageCropRect(calculateNormalizedCoverImageCropRect());

    // The dominant edge colour is used only when the item holds a cover image. Otherwise the edges
    // take the placeholder's background colour, so that they match the front that is drawn.
    const auto medium = abstractMedium();
    const QColor coverColor = medium && medium->coverImageDataHolder() ? medium->coverImageEdgeDominantColor()
                                                                       : placeholderCoverConstantColor();
    m_constantCoverColorMaterial->diffuse().setColor(coverColor);
    m_constantCoverDarkerColorMaterial->diffuse().setColor(darkerCoverColor(coverColor));
}

QRectF TWSceneKitMediumGeometryNode::calculateNormalizedCoverImageCropRect() const
{
    if (!shouldCropWhiteAroundCoverImageForPhysicalFormat(physicalFormat()))
        return QRectF(0, 0, 1, 1);
    // Without an item the empty rectangle is returned, which applyPlainCoverImage() treats as an
    // image that cannot be cropped.
    const auto medium = abstractMedium();
    return medium ? medium->coverImageNormalizedAreaOfInterest() : QRectF();
}

// redrawPlaceholderCover() multiplies the displayed size by this, so a subclass whose image covers
// only part of the front also gets a placeholder of that shape.
QSizeF TWSceneKitMediumGeometryNode::coverImageProportionOfXYDimensions() const
{
    return QSizeF(1.0, 1.0);
}

QRectF TWSceneKitMediumGeometryNode::normalizedRectForCoverDecorations() const
{
    return QRectF(0, 0, 1, 1);
}

double TWSceneKitMediumGeometryNode::shadowInsetFromFace() const
{
    return 0.0;
}

unsigned TWSceneKitMediumGeometryNode::coverReflectiveContentsIntensity() const
{
    return 0;
}

// A rectangle is four numbers, so reading it without the lock could mix old and new values while
// the main thread sets it. The copy is made before the lock is released.
QRectF TWSceneKitMediumGeometryNode::atomicNormalizedCoverImageCropRect() const
{
    const QMutexLocker locker(&m_cropRectLock);
    return m_atomicNormalizedCoverImageCropRect;
}

void TWSceneKitMediumGeometryNode::setAtomicNormalizedCoverImageCropRect(const QRectF &rect)
{
    const QMutexLocker locker(&m_cropRectLock);
    m_atomicNormalizedCoverImageCropRect = rect;
}

void TWSceneKitMediumGeometryNode::applyPlainCoverImage(const graphics::ImageRef &image, bool useBestInterpolation)
{
    // Stays null without an image, with an empty crop rectangle or when cropping gives nothing;
    // all three lead to the placeholder below.
    graphics::ImageRef cover;
    if (image) {
        const QRectF cropRect = atomicNormalizedCoverImageCropRect();
        if (!cropRect.isEmpty())
            cover = opaqueCoverImage(TWCreateCGImageCroppedToUnitRect(image, cropRect));
    }
    if (cover) {
        // Stopped before the image is set, as a later change of title or creators would otherwise
        // draw the placeholder over the real cover.
        stopFollowingPlaceholderTexts();
        const FilterMode mipFilter = useBestInterpolation ? FilterMode::Linear : FilterMode::None;
        for (scenegraph::MaterialProperty *property : {&m_coverMaterial->specular(), &m_coverMaterial->diffuse()}) {
            property->setImage(cover->qImage());
            property->setMipFilter(mipFilter);
        }
    } else {
        // May be reached again and again while no image is there: observers that already exist are
        // kept, and the placeholder is redrawn at the current display size.
        startFollowingPlaceholderTexts();
        redrawPlaceholderCover();
    }
    TW::bindMaterialToSharedReflectiveContents(m_coverMaterial, coverReflectiveContentsIntensity());
}

bool TWSceneKitMediumGeometryNode::isFollowingPlaceholderTexts() const
{
    return m_placeholderTitleObserver || m_placeholderCreatorsObserver;
}

void TWSceneKitMediumGeometryNode::startFollowingPlaceholderTexts()
{
    // Without an item there is nothing to observe; the caller still draws a placeholder, which
    // then has no text.
    const auto medium = abstractMedium();
    if (!medium)
        return;
    // The lambda captures nothing and gets the node back as the owner passed at registration. The
    // cast is valid because that owner is this object in both calls below.
    const auto redraw = [](const foundation::KeyValueChange *, foundation::LifetimeOwner *owner, BKKeyValueObserver &) {
        static_cast<TWSceneKitMediumGeometryNode *>(owner)->redrawPlaceholderCover();
    };
    if (!m_placeholderTitleObserver)
        m_placeholderTitleObserver =
            BKKeyValueObserver::observerWithKeyPath(QStringLiteral("bestKnownTitle"), *medium, *this, redraw);
    if (!m_placeholderCreatorsObserver)
        m_placeholderCreatorsObserver =
            BKKeyValueObserver::observerWithKeyPath(QStringLiteral("creatorsCompositeString"), *medium, *this, redraw);
}

void TWSceneKitMediumGeometryNode::stopFollowingPlaceholderTexts()
{
    for (std::shared_ptr<BKKeyValueObserver> *observer :
         {&m_placeholderTitleObserver, &m_placeholderCreatorsObserver}) {
        // Dropping the pointer gives up only this reference, so the observer is told to stop
        // first. Calling this with no observers is harmless, and the empty pointers let
        // startFollowingPlaceholderTexts() make new ones.
        if (*observer)
            (*observer)->invalidate();
        observer->reset();
    }
}

void TWSceneKitMediumGeometryNode::redrawPlaceholderCover()
{
    const auto node = mediumNode();
    const QVector3D display = node ? node->displayDimensions() : QVector3D();
    const QSizeF proportion = coverImageProportionOfXYDimensions();
    // A front displayed at 6 by 9 inches and fully covered gives 384 by 576 points. With the item
    // node gone the dimensions are zero and the placeholder is a null image.
    const QSizeF size(proportion.width() * display.x() * placeholderPointsPerInch,
                      proportion.height() * display.y() * placeholderPointsPerInch);
    // The temporary shared_ptr lives until the end of this statement, which keeps the item alive
    // while it is being drawn.
    const QImage placeholder = placeholderCoverImage(abstractMedium().get(), size);
    for (scenegraph::MaterialProperty *property : {&m_coverMaterial->specular(), &m_coverMaterial->diffuse()}) {
        property->setImage(placeholder);
        // Set each time, because an earlier cover applied without best interpolation will have
        // left the filter at None.
        property->setMipFilter(FilterMode::Linear);
    }
}

// ---- Placeholder cover -------------------------------------------------------------------------------------------

QColor TWSceneKitMediumGeometryNode::placeholderCoverConstantColor()
{
    return QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f);
}

QImage TWSceneKitMediumGeometryNode::placeholderCoverImage(const TWManagedAbstractMedium *medium,
                                                           const QSizeF &sizeInPoints)
{
    // Rounding can turn a side of less than half a point into zero; such a size counts as empty
    // and gives a null image, on which no painter could be opened.
    const QSize pixels(qRound(sizeInPoints.width()), qRound(sizeInPoints.height()));
    if (pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    makePointsPixels(image);
    image.fill(placeholderCoverConstantColor());

    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const QRectF bounds(QPointF(0, 0), QSizeF(pixels));
    if (const auto holder =
            TWManagedAbstractMedium::placeholderCoverImageHolderForType(medium ? medium->type() : QString()))
        if (const auto artwork = holder->CGImage())
            painter.drawImage(TWAspectFitRect(artwork->width(), artwork->height(), bounds), artwork->qImage());
    // Without an item the result is the background, plus the artwork if there is any.
    if (!medium)
        return image;

    // The margin is a twentieth of the shorter side, at most 32 points: 19.2 for a cover of 384 by
    // 576, and 32 once the shorter side reaches 640.
    const double inset = std::min(0.05 * std::min(bounds.width(), bounds.height()), 32.0);
    const QRectF inner = bounds.adjusted(inset, inset, -inset, -inset);
    // Top down: the title takes the upper 70 % less one inset, the creators the rest.
    const QRectF titleRect(inner.left(), inner.top(), inner.width(), 0.7 * inner.height() - inset);
    // For 384 by 576 the inner height is 537.6. The title runs from 19.2 to 376.32 and the
    // creators from 395.52 to 556.8, which leaves a gap of one inset, 19.2, between them.
    const QRectF creatorsRect(inner.left(), inner.top() + 0.7 * inner.height(), inner.width(), 0.3 * inner.height());
    const int options = UsesLineFragmentOrigin | TruncatesLastVisibleLine;

    const QString title = medium->bestKnownTitle();
    if (const auto fitted = modifiedAttributesToFitString(title, titleAttributes(), options, 24, 64, titleRect.size()))
        drawTextInRect(painter, title, *fitted, titleRect);
    // Only the first component of the creators string is drawn, with a lower upper limit than the
    // title: 48 points against 64.
    const QString creator = BK::firstCompositeStringComponent(medium->creatorsCompositeString());
    if (const auto fitted =
            modifiedAttributesToFitString(creator, creatorsAttributes(), options, 24, 48, creatorsRect.size()))
        drawTextInRect(painter, creator, *fitted, creatorsRect);
    return image;
}

std::optional<TWSceneKitMediumGeometryNode::TextAttributes>
TWSceneKitMediumGeometryNode::modifiedAttributesToFitString(const QString &string, const TextAttributes &attributes,
                                                            int, double minFontSize, double maxFontSize,
                                                            const QSizeF &toFitInSize)
{
    // Written as a negated comparison so that a width or height that is not a number is refused
    // too. The caller then draws nothing.
    if (string.isEmpty() || !(toFitInSize.width() > 0) || !(toFitInSize.height() > 0))
        return std::nullopt;
    TextAttributes fitted = attributes;
    if (!(maxFontSize - minFontSize > 2.0))
        return fitted;

    // Found once, before the search, because it does not depend on the size being tried; only its
    // width is measured again at each step.
    const QString widestSegment = widestUnbreakableSegment(string);
    double lo = minFontSize;
    double hi = maxFontSize;
    double size = maxFontSize;
    // Halves the range until it is 2 points wide or less, trying the maximum first. Between 24 and
    // 64, if 64 is too big, 44 fits, 54 is too big, 49 fits, 51.5 is too big and 50.25 fits, the
    // search ends at 50.25. If 64 fits, the range closes at once. Text too long for every size
    // tried ends at 25.25, and drawTextInRect() cuts it with an ellipsis.
    while (true) {
        fitted.font = fontOfSize(attributes.font, size);
        const double segmentWidth = unlimitedSizeOfString(widestSegment, fitted.font).width();
        const double height = wrappedHeightOfString(string, fitted.font, toFitInSize.width());
        // The height alone is not enough: word wrapping cannot break inside a long word, so the
        // text could be low enough while one word juts out at the sides.
        if (height > toFitInSize.height() || segmentWidth > toFitInSize.width())
            hi = size;
        else if (height < toFitInSize.height())
            lo = size;
        else
            break;
        if (!(hi - lo > 2.0))
            break;
        size = lo + (hi - lo) / 2.0;
    }
    return fitted;
}

graphics::ImageRef TWSceneKitMediumGeometryNode::opaqueCoverImage(const graphics::ImageRef &image)
{
    if (!image || !image->qImage().hasAlphaChannel())
        return image;

    // Copies remembered by the image they flatten; an entry lives as long as both are in use.
    struct Entry {
        std::weak_ptr<const graphics::Image> source;
        std::weak_ptr<const graphics::Image> opaque;
    };
    // Held while flattening as well as while looking up, so two threads asking for the same image
    // share one copy; the cost is that requests for other images wait meanwhile.
    static QMutex lock;
    static std::map<const graphics::Image *, Entry> copies;

    const QMutexLocker locker(&lock);
    const auto found = copies.find(image.get());
    // The key is a bare address, which a new image may take over once the old one is freed.
    // Comparing the locked source with the image shows that the entry really belongs to it.
    if (found != copies.end() && found->second.source.lock() == image)
        if (auto opaque = found->second.opaque.lock())
            return opaque;

    QImage flattened(image->size(), QImage::Format_RGB32);
    flattened.fill(Qt::white);
    {
        // The inner scope ends the painter before the image it draws on is moved away.
        QPainter painter(&flattened);
        painter.drawImage(0, 0, image->qImage());
    }
    auto opaque = graphics::Image::create(std::move(flattened));
    // Cleared out only when a new copy is made, which keeps the map from growing with images that
    // are gone. An entry whose source lives on but whose copy has gone is replaced by the next
    // statement.
    std::erase_if(copies, [](const auto &entry) { return entry.second.source.expired(); });
    copies[image.get()] = Entry{image, opaque};
    return opaque;
}

// ---- Physical formats --------------------------------------------------------------------------------------------

QSet<QString> TWSceneKitMediumGeometryNode::availablePhysicalFormats()
{
    static const QSet<QString> formats = formatTable().physicalFormats();
    return formats;
}

// The format's name is returned as it is, without translation.
QString TWSceneKitMediumGeometryNode::localizedNameForPhysicalFormat(const QString &physicalFormat)
{
    return physicalFormat;
}

const TWSceneKitMediumGeometryNodeClass *
TWSceneKitMediumGeometryNode::mediumGeometryNodeSubclassForPhysicalFormat(const QString &physicalFormat)
{
    const TWPhysicalFormatDescription *description = formatTable().descriptionForPhysicalFormat(physicalFormat);
    return description ? description->mediumGeometryNodeClass : nullptr;
}

QVector3D
TWSceneKitMediumGeometryNode::defaultRealWorldDimensionsInInchesForPhysicalFormat(const QString &physicalFormat)
{
    static int token;
    const QVariant size = BKMemoize::cachedValueForKey(physicalFormat, memoStorage(), &token, [&physicalFormat] {
        const QVector3D dimensions = formatTable().defaultDimensionsForPhysicalFormat(physicalFormat);
        // Negated comparisons catch values that are not a number as well as zero and negative
        // ones. The warning does not change the result: the dimensions are returned and remembered
        // as they are, so callers can receive zeros.
        if (!(dimensions.x() > 0) || !(dimensions.y() > 0) || !(dimensions.z() > 0))
            qCWarning(lcGeometry).noquote()
                << QStringLiteral("Unable to parse three non-zero dimensions from physical format '%1'")
                       .arg(physicalFormat);
        return QVariant::fromValue(dimensions);
    });
    return size.value<QVector3D>();
}

bool TWSceneKitMediumGeometryNode::shouldCropWhiteAroundCoverImageForPhysicalFormat(const QString &physicalFormat)
{
    const TWPhysicalFormatDescription *description = formatTable().descriptionForPhysicalFormat(physicalFormat);
    return description && description->cropWhiteAroundCoverImage;
}

bool TWSceneKitMediumGeometryNode::shouldCropCoverImageBasedOnCornersForPhysicalFormat(const QString &physicalFormat)
{
    const TWPhysicalFormatDescription *description = formatTable().descriptionForPhysicalFormat(physicalFormat);
    return description && description->cropCoverImageBasedOnCorners;
}

QVariantMap TWSceneKitMediumGeometryNode::localizedPhysicalFormatRulesByMediaType()
{
    return TWPhysicalFormatRule::sharedRulesByMediaType();
}

QString TWSceneKitMediumGeometryNode::evaluatePhysicalFormatRulesWithMedium(const TWManagedAbstractMedium *medium)
{
    // There is nothing to test the rules against without an item, so the default format is the
    // answer.
    if (!medium)
        return TWPhysicalFormatTable::defaultPhysicalFormat;
    // Rules are checked the first time they are needed; an explicit format does not need them.
    if (medium->valueForKey(QStringLiteral("explicitPhysicalFormat")).toString().isEmpty())
        validatePhysicalFormatRules();
    return TWPhysicalFormatRule::physicalFormatForMedium(*medium, TWPhysicalFormatRule::sharedRulesByMediaType(),
                                                         formatTable());
}

QSet<QString> TWSceneKitMediumGeometryNode::abstractMediumKeysAffectingGeometry()
{
    // These are looked up by name at run time, so the spelling must match the item's keys. When
    // geometry code starts to depend on another key of the item, it belongs in this list, from
    // which the modeled property names below are derived.
    static const QSet<QString> keys{
        QStringLiteral("boxHeightInInches"),
        QStringLiteral("boxLengthInInches"),
        QStringLiteral("boxWidthInInches"),
        QStringLiteral("coverImageDataHolder"),
        QStringLiteral("coverImageNormalizedAreaOfInterest"),
        QStringLiteral("coverImageEdgeDominantColor"),
        QStringLiteral("coverImageLargestWidthInPixels"),
        QStringLiteral("coverImageLargestHeightInPixels"),
        QStringLiteral("explicitPhysicalFormat"),
        QStringLiteral("pages"),
        QStringLiteral("bestKnownTitle"),
        QStringLiteral("creatorsCompositeString"),
    };
    return keys;
}

QSet<QString> TWSceneKitMediumGeometryNode::abstractMediumModeledPropertyNamesAffectingGeometry()
{
    // Each key is replaced by the modeled properties its value depends on, and the set merges
    // those shared by several keys. This is worked out once, so the dependencies must not change
    // while the process runs.
    static const QSet<QString> names = [] {
        QSet<QString> union_;
        for (const QString &key : abstractMediumKeysAffectingGeometry())
            union_.unite(TWManagedAbstractMedium::classObject().modeledPropertyNamesAffectingValuesForKey(key));
        return union_;
    }();
    return names;
}

QSet<QString> TWSceneKitMediumGeometryNode::abstractMediumModeledPropertyNamesAffectingPhysicalFormat()
{
    // Taken from the rules themselves, so a rule that tests another property extends this set
    // without a change here. Like the set above, it is computed on the first call and then kept.
    static const QSet<QString> names = TWPhysicalFormatRule::modeledPropertyNamesAffectingPhysicalFormat(
        TWPhysicalFormatRule::sharedRulesByMediaType());
    return names;
}
