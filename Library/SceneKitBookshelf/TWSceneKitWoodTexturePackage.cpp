/*
 * Finds the wood finishes in a folder and gives each its names, shelf measures, picture and
 * materials. A folder is scanned once, under a lock, and its record then serves lookups and menus.
 * Building a package reads the shared settings, then the finish's own, then the picture.
 * Materials, average lightness and dark variants are made when first asked for and kept. The lock
 * guards the registry and the dark tables, not the values a package fills in later.
 */
#include "TWSceneKitWoodTexturePackage.h"

#include "TWNormalMap.h"

#include "BKConformsToUTType.h"
#include "BKSafePlistReader.h"
#include "Bundle.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "ResponderChain.h"
#include "UniformType.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMetaMethod>
#include <QtCore/QMutex>
#include <QtCore/QRegularExpression>
#include <QtGui/QAction>
#include <QtGui/QColor>
#include <QtGui/QIconEngine>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

Q_LOGGING_CATEGORY(lcWood, "brambly.bookshelf.wood")

const QString woodFolderName = QStringLiteral("Wood Textures");
// A path relative to the wood folder, as persistent names are. It has to match the names on disk
// exactly, long dashes included, or the fallback lookup misses it.
const QString defaultPersistentName = QStringLiteral("Flat—Off-white/Flat—Off-white.png");
const QString diffuseSuffix = QStringLiteral("_d");

// The finishes of one wood folder: found once, never changed; the dark variants are added as they are asked for.
struct WoodFolder {
    TWSceneKitWoodTexturePackage::Table packages;
    QStringList namesInMenuOrder;
    // Unlike the two members above, this one changes after the scan, so it is read and written
    // under registryLock().
    TWSceneKitWoodTexturePackage::Table darkPackages;
};

QMutex &registryLock()
{
    static QMutex lock;
    return lock;
}

std::map<QString, std::unique_ptr<WoodFolder>> &registry()
{
    static std::map<QString, std::unique_ptr<WoodFolder>> folders;
    return folders;
}

// An empty argument means the bundled folder. Cleaning the path lets "Wood/" and "Wood" share one
// record, and removes the trailing slash that the constructor's prefix test adds itself.
QString woodDirectoryPath(const QString &woodDirectory)
{
    return QDir::cleanPath(woodDirectory.isEmpty() ? TWSceneKitWoodTexturePackage::woodDirectoryURL().toLocalFile()
                                                   : woodDirectory);
}

// Companions are the bump (_b), reflectivity (_r) and normal (_n) pictures that accompany a
// finish; they must not be taken for the finish's main picture.
bool isCompanionName(const QString &baseName)
{
    return baseName.endsWith(QLatin1String("_b")) || baseName.endsWith(QLatin1String("_r")) ||
           baseName.endsWith(QLatin1String("_n"));
}

// Visible entries of a folder sorted by name, so that "the last one" does not depend on the file system's order.
QFileInfoList visibleEntries(const QString &folder, QDir::Filters kinds)
{
    return QDir(folder).entryInfoList(kinds | QDir::NoDotAndDotDot, QDir::Name);
}

// Makes at most one finish from each direct subfolder. Subfolders with neither a usable picture
// nor a property list are skipped.
TWSceneKitWoodTexturePackage::Table scanWoodFolder(const QString &folder)
{
    TWSceneKitWoodTexturePackage::Table packages;
    for (const QFileInfo &child : visibleEntries(folder, QDir::Dirs)) {
        QString image, propertyList;
        for (const QFileInfo &file : visibleEntries(child.filePath(), QDir::Files)) {
            const QUrl url = QUrl::fromLocalFile(file.filePath());
            if (BK::conformsToUTType(url, foundation::kUTTypeImage)) {
                // The last picture in name order wins. With oak_d.png and oak_n.png, the second is
                // a companion, so oak_d.png stays.
                if (!isCompanionName(file.completeBaseName()))
                    image = file.filePath();
            } else if (BK::conformsToUTType(url, foundation::kUTTypePropertyList)) {
                propertyList = file.filePath();
            }
        }
        QString woodImagePath = image;
        // A finish may consist of settings alone, such as a flat colour. The picture path made
        // here need not exist; it still gives the finish its name and leads back to the property
        // list.
        if (woodImagePath.isEmpty() && !propertyList.isEmpty()) {
            const QFileInfo plist(propertyList);
            woodImagePath = plist.path() + QLatin1Char('/') + plist.completeBaseName() + QStringLiteral(".png");
        }
        if (woodImagePath.isEmpty())
            continue;
        auto package = std::make_shared<TWSceneKitWoodTexturePackage>(QUrl::fromLocalFile(woodImagePath), folder);
        // std::move only casts here; the pointer is emptied by the assignment itself, after the
        // key has been read from it.
        packages[package->persistentName()] = std::move(package);
    }
    return packages;
}

// Puts names starting with "Flat" first, then "Paint", then the remaining woods, and sorts by
// localized name within each group. The groups are told apart by persistent name, which starts
// with the subfolder's name.
bool comesBeforeInMenu(const TWSceneKitWoodTexturePackage &a, const TWSceneKitWoodTexturePackage &b)
{
    const bool aIsFlat = a.persistentName().startsWith(QLatin1String("Flat"));
    const bool bIsFlat = b.persistentName().startsWith(QLatin1String("Flat"));
    if (aIsFlat != bIsFlat)
        return aIsFlat;
    if (!aIsFlat) {
        const bool aIsPaint = a.persistentName().startsWith(QLatin1String("Paint"));
        const bool bIsPaint = b.persistentName().startsWith(QLatin1String("Paint"));
        if (aIsPaint != bIsPaint)
            return aIsPaint;
    }
    return a.localizedName().compare(b.localizedName(), Qt::CaseInsensitive) < 0;
}

// The folder's record, scanned on first use. Records are never removed, so references stay valid.
WoodFolder &woodFolder(const QString &woodDirectory)
{
    const QString path = woodDirectoryPath(woodDirectory);
    // Held through the whole scan, so two threads cannot scan the same folder. The mutex is not
    // recursive, so nothing the package constructor calls may come back to woodFolder().
    const QMutexLocker locker(&registryLock());
    std::unique_ptr<WoodFolder> &folder = registry()[path];
    if (!folder) {
        folder = std::make_unique<WoodFolder>();
        folder->packages = scanWoodFolder(path);
        std::vector<const TWSceneKitWoodTexturePackage *> ordered;
        for (const auto &entry : folder->packages)
            ordered.push_back(entry.second.get());
        // Finishes with equal menu names keep the table's order by persistent name.
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto *a, const auto *b) { return comesBeforeInMenu(*a, *b); });
        for (const auto *package : ordered)
            folder->namesInMenuOrder.append(package->persistentName());
    }
    return *folder;
}

QString capitalized(const QString &text)
{
    QStringList words = text.split(QLatin1Char(' '));
    for (QString &word : words) {
        word = word.toLower();
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
    }
    return words.join(QLatin1Char(' '));
}

// Takes "wood-012_oak-light-1-matte_d" apart: group 1 is the base name "wood-012_oak-light-1",
// group 3 the words "oak-light" and group 5 the optional surface "matte".
const QRegularExpression &woodFileNameExpression()
{
    static const QRegularExpression expression(
        QStringLiteral("((arroway-textures_)?wood-[[:digit:]]{3}_([a-z\\-]+)\\-[[:digit:]])(-([a-z]+))?_d"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    return expression;
}

// Whether the image carries its own resolution: Qt gives images without one the default of a new image.
bool hasOwnResolution(const QImage &image)
{
    // Measured once from a new image rather than assumed. A picture whose stored resolution
    // happens to equal this default counts as having none.
    static const int defaultDotsPerMeter = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX();
    return image.dotsPerMeterX() > 0 && image.dotsPerMeterX() != defaultDotsPerMeter;
}

// Gives a null image for an empty path, a missing file or an unreadable one, without a warning,
// because companion pictures are optional. Callers test isNull().
QImage readImage(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    QImageReader reader(path);
    return reader.read();
}

// Draws a finish's swatch when a menu asks for the item's icon, at the size and scale the menu wants.
class WoodSwatchIconEngine : public QIconEngine {
public:
    // Sharing ownership keeps the finish alive as long as an icon or one of its clones may still
    // draw it.
    WoodSwatchIconEngine(std::shared_ptr<TWSceneKitWoodTexturePackage> package, QSizeF size)
        : m_package(std::move(package)), m_size(size)
    {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        const QImage swatch = m_package->swatchImage(m_size, painter->device()->devicePixelRatioF());
        if (!swatch.isNull())
            painter->drawImage(QRectF(rect), swatch);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // Fits the swatch's shape into the requested size: a 40 by 20 swatch asked for at 16 by 16
        // reports 16 by 8.
        return m_size.toSize().scaled(size, Qt::KeepAspectRatio);
    }

    QIconEngine *clone() const override { return new WoodSwatchIconEngine(m_package, m_size); }

private:
    std::shared_ptr<TWSceneKitWoodTexturePackage> m_package;
    QSizeF m_size;
};

// Asks an object of unknown type for its current finish through Qt's meta-object: first an
// invokable method, then a property of the same name. Null means that no menu item gets a check
// mark.
std::shared_ptr<TWSceneKitWoodTexturePackage> currentPackageOfSource(QObject *source)
{
    using Package = std::shared_ptr<TWSceneKitWoodTexturePackage>;
    if (!source)
        return nullptr;
    const QMetaObject *meta = source->metaObject();
    const int method = meta->indexOfMethod("woodTexturePackage()");
    // The return type has to match exactly, because the call writes its result straight into a
    // variable of that type.
    if (method >= 0 && meta->method(method).returnMetaType() == QMetaType::fromType<Package>()) {
        Package current;
        // A direct call runs before invoke() returns, so the result is ready on the next line.
        meta->method(method).invoke(source, Qt::DirectConnection,
                                    Q_RETURN_ARG(std::shared_ptr<TWSceneKitWoodTexturePackage>, current));
        return current;
    }
    const QVariant property = source->property("woodTexturePackage");
    return property.canConvert<Package>() ? property.value<Package>() : nullptr;
}

} // namespace

// Maps property-list keys to the fields they fill. Being nested, the table can name the package's
// own fields. The pointers are to double, so counts such as the minimum number of shelves are held
// as doubles too, and a new measure needs a field and a row here.
struct TWSceneKitWoodTexturePackage::Keys {
    struct Number {
        const char *key;
        double TWSceneKitWoodTexturePackage::*field;
    };
    static constexpr Number numbers[] = {
        {"frameChamferInInches", &TWSceneKitWoodTexturePackage::m_frameChamferInInches},
        {"frameSideDepthInInches", &TWSceneKitWoodTexturePackage::m_frameSideDepthInInches},
        {"frameSideWidthInInches", &TWSceneKitWoodTexturePackage::m_frameSideWidthInInches},
        {"frameTopHeightInInches", &TWSceneKitWoodTexturePackage::m_frameTopHeightInInches},
        {"frameBottomHeightInInches", &TWSceneKitWoodTexturePackage::m_frameBottomHeightInInches},
        {"frameBottomInsetInInches", &TWSceneKitWoodTexturePackage::m_frameBottomInsetInInches},
        {"plankChamferInInches", &TWSceneKitWoodTexturePackage::m_plankChamferInInches},
        {"plankDepthInInches", &TWSceneKitWoodTexturePackage::m_plankDepthInInches},
        {"plankFrontInsetFromFrameInInches", &TWSceneKitWoodTexturePackage::m_plankFrontInsetFromFrameInInches},
        {"plankHeightInInches", &TWSceneKitWoodTexturePackage::m_plankHeightInInches},
        {"sideInsetInInches", &TWSceneKitWoodTexturePackage::m_sideInsetInInches},
        {"booksMarginToSidesInInches", &TWSceneKitWoodTexturePackage::m_booksMarginToSidesInInches},
        {"booksFrontOffsetFromBackInInches", &TWSceneKitWoodTexturePackage::m_booksFrontOffsetFromBackInInches},
        {"minimumNumberOfShelves", &TWSceneKitWoodTexturePackage::m_minimumNumberOfShelves},
        {"minimumShelfHeightWithoutPlank", &TWSceneKitWoodTexturePackage::m_minimumShelfHeightWithoutPlank},
        {"minimumShelfHeadroomOverBooks", &TWSceneKitWoodTexturePackage::m_minimumShelfHeadroomOverBooks},
        {"emptyShelfHeightWithoutPlank", &TWSceneKitWoodTexturePackage::m_emptyShelfHeightWithoutPlank},
        {"snapToEveryShelfHeightWithoutPlank", &TWSceneKitWoodTexturePackage::m_snapToEveryShelfHeightWithoutPlank},
        {"wallDistanceFromBackPlaneInInches", &TWSceneKitWoodTexturePackage::m_wallDistanceFromBackPlaneInInches},
        {"flatRed", &TWSceneKitWoodTexturePackage::m_flatRed},
        {"flatGreen", &TWSceneKitWoodTexturePackage::m_flatGreen},
        {"flatBlue", &TWSceneKitWoodTexturePackage::m_flatBlue},
    };
};

QUrl TWSceneKitWoodTexturePackage::woodDirectoryURL()
{
    return QUrl::fromLocalFile(foundation::Bundle::main().resourcePath() + QLatin1Char('/') + woodFolderName);
}

const TWSceneKitWoodTexturePackage::Table &
TWSceneKitWoodTexturePackage::persistentNamesToWoodTexturePackages(const QString &woodDirectory)
{
    // Returned by reference and without the lock: the record is never removed and this table does
    // not change after the scan.
    return woodFolder(woodDirectory).packages;
}

std::shared_ptr<TWSceneKitWoodTexturePackage>
TWSceneKitWoodTexturePackage::woodTexturePackageWithPersistentName(const QString &persistentName,
                                                                   const QString &woodDirectory)
{
    const Table &packages = persistentNamesToWoodTexturePackages(woodDirectory);
    // Tries the requested name, then the default finish, then the last one by name, so a saved
    // name whose finish is gone still gives some wood. Null is returned when the folder holds no
    // finishes.
    if (!persistentName.isNull()) {
        if (const auto found = packages.find(persistentName); found != packages.end())
            return found->second;
    }
    if (const auto fallback = packages.find(defaultPersistentName); fallback != packages.end())
        return fallback->second;
    return packages.empty() ? nullptr : packages.rbegin()->second;
}

QStringList
TWSceneKitWoodTexturePackage::woodTexturePackagePersistentNamesSortedByLocalizedName(const QString &woodDirectory)
{
    return woodFolder(woodDirectory).namesInMenuOrder;
}

TWSceneKitWoodTexturePackage::Table
TWSceneKitWoodTexturePackage::persistentNamesToDarkAquaWoodTexturePackages(const QString &woodDirectory)
{
    WoodFolder &folder = woodFolder(woodDirectory);
    // Copies the table under the lock, since another thread may add a dark variant at any time
    // after it is released.
    const QMutexLocker locker(&registryLock());
    return folder.darkPackages;
}

void TWSceneKitWoodTexturePackage::addWoodMenuItemsToMenu(QMenu *menu, QObject *displayedSource, double woodImageHeight,
                                                          const QString &woodDirectory)
{
    if (!menu)
        return;
    const auto current = currentPackageOfSource(displayedSource);
    const Table &packages = persistentNamesToWoodTexturePackages(woodDirectory);
    // In points. At ten points to the inch, a swatch 40 wide and 20 high shows 4 by 2 inches of
    // wood.
    const QSizeF swatchSize(40.0, woodImageHeight);
    for (const QString &name : woodTexturePackagePersistentNamesSortedByLocalizedName(woodDirectory)) {
        const auto &package = packages.at(name);
        QAction *item = menu->addAction(package->localizedName());
        // The item carries its finish along, for the receiver to read back with
        // woodTexturePackageFromMenuItemData().
        item->setData(QVariant::fromValue(package));
        item->setShortcut(QKeySequence());
        item->setIcon(QIcon(new WoodSwatchIconEngine(package, swatchSize)));
        // Compared by identity: the mark goes to the item whose finish is the very object the
        // source returned.
        if (package == current) {
            item->setCheckable(true);
            item->setChecked(true);
        }
        // The item is also the connection's context, so the connection ends with it and the
        // captured pointer is not used afterwards. No target is given, so the receiver has to
        // answer to this exact action name.
        QObject::connect(item, &QAction::triggered, item, [item] {
            appkit::ResponderChain::sendAction("setWoodTexturePackageFromMenuItem:", nullptr, item);
        });
    }
}

std::shared_ptr<TWSceneKitWoodTexturePackage>
TWSceneKitWoodTexturePackage::woodTexturePackageFromMenuItemData(const QVariant &data)
{
    // Data of another type gives a null pointer.
    return data.value<std::shared_ptr<TWSceneKitWoodTexturePackage>>();
}

QImage TWSceneKitWoodTexturePackage::swatchImage(QSizeF size, qreal devicePixelRatio) const
{
    // The size is in points: 40 by 20 at a ratio of 2 makes 80 by 40 pixels. A size that rounds to
    // nothing returns a null image before a painter is opened on it.
    const QSize pixels = (size * devicePixelRatio).toSize();
    if (pixels.isEmpty())
        return {};
    QImage swatch(pixels, QImage::Format_ARGB32_Premultiplied);
    swatch.setDevicePixelRatio(devicePixelRatio);
    swatch.fill(Qt::transparent);
    if (!m_woodImage.isNull()) {
        // Ten points of swatch show one inch of wood.
        const QRectF source(QPointF(0.0, 0.0), size / 10.0 * m_pixelsPerInch);
        QPainter painter(&swatch);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0.0, 0.0), size), m_woodImage, source);
    }
    return swatch;
}

TWSceneKitWoodTexturePackage::TWSceneKitWoodTexturePackage(const QUrl &woodImageURL, const QString &woodDirectory)
    : m_woodImageURL(woodImageURL), m_woodDirectory(woodDirectoryPath(woodDirectory))
{
    const QString imagePath = woodImageURL.toLocalFile();
    const QString prefix = m_woodDirectory + QLatin1Char('/');
    // The path below the wood folder, such as "Oak/oak.png", so the name does not change when the
    // folder moves. A picture from elsewhere keeps its full path.
    m_persistentName = imagePath.startsWith(prefix) ? imagePath.mid(prefix.size()) : imagePath;
    const QFileInfo imageFile(imagePath);
    m_woodImageFileName = imageFile.completeBaseName();
    // Stays the whole file name unless the pattern below matches; property list and companions are
    // looked up by it.
    m_baseFileName = m_woodImageFileName;
    m_localizedName = m_woodImageFileName;

    if (m_woodImageFileName.endsWith(diffuseSuffix)) {
        // Anchored at the start, so the pattern cannot match from the middle of a longer name.
        const QRegularExpressionMatch match = woodFileNameExpression().match(
            m_woodImageFileName, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (match.hasMatch()) {
            m_baseFileName = match.captured(1);
            QStringList parts = match.captured(3).split(QLatin1Char('-'));
            if (parts.size() > 1)
                parts.prepend(parts.takeLast());
            m_localizedName = capitalized(parts.join(QLatin1Char(' ')));
            if (const QString finish = match.captured(5); !finish.isEmpty())
                m_localizedName += QStringLiteral(" (") + capitalized(finish) + QLatin1Char(')');
        }
    }

    // The order matters. Shared settings come first so that the finish's own can replace them, and
    // the picture comes after both because loadWoodImage() needs to know whether the finish is a
    // flat colour.
    readPropertyList(foundation::Bundle::main().pathForResource(QStringLiteral("TWSceneKitWoodTexturePackage"),
                                                                QStringLiteral("plist")));
    readPropertyList(imageFile.path() + QLatin1Char('/') + m_baseFileName + QStringLiteral(".plist"));
    loadWoodImage();
    m_planksAreVisible = m_plankHeightInInches > 0.0 ? 1.0 : 0.0;
}

TWSceneKitWoodTexturePackage::~TWSceneKitWoodTexturePackage() = default;

// Lays one file's settings over what is already there. A missing file changes nothing, so a finish
// without its own list keeps the shared measures, including the derived ones.
void TWSceneKitWoodTexturePackage::readPropertyList(const QString &path)
{
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const std::optional<BKSafePlistReader> reader = BKSafePlistReader::initWithPlistData(file.readAll());
    if (!reader) {
        qCWarning(lcWood) << "Skipping wood finish settings that are not a dictionary:" << path;
        return;
    }
    // Tells whether this very file gives the key, not whether an earlier file did.
    const auto supplies = [&](const char *key) { return reader->numberForKey(QLatin1String(key)).isValid(); };
    for (const Keys::Number &number : Keys::numbers) {
        const QVariant value = reader->numberForKey(QLatin1String(number.key));
        if (value.isValid())
            this->*number.field = value.toDouble();
    }
    if (const QVariant flat = reader->numberForKey(QStringLiteral("useFlatRGB")); flat.isValid())
        m_useFlatRGB = flat.toDouble() != 0.0;
    if (const auto lighting = reader->stringForKey(QStringLiteral("lightingAndAppearanceParametersFile")))
        m_lightingAndAppearanceParametersFile = *lighting;

    // Giving any colour component is enough to make the finish flat, even where this file sets
    // useFlatRGB to zero.
    m_useFlatRGB = m_useFlatRGB || supplies("flatRed") || supplies("flatGreen") || supplies("flatBlue");
    // Derived values follow this file's own measures unless it gives them too.
    if (!supplies("frameChamferInInches"))
        m_frameChamferInInches = m_frameSideDepthInInches * 0.25;
    if (!supplies("plankChamferInInches"))
        m_plankChamferInInches = m_plankHeightInInches * 0.25;
    if (!supplies("plankFrontInsetFromFrameInInches"))
        m_plankFrontInsetFromFrameInInches = m_frameSideDepthInInches * 0.5;
    // Has to follow the plank chamfer, which it uses. A plank 10 deep and 1 high gets a chamfer of
    // 0.25 and a book offset of (10 - 0.25) * 2 / 3 = 6.5 inches.
    if (!supplies("booksFrontOffsetFromBackInInches"))
        m_booksFrontOffsetFromBackInInches = (m_plankDepthInInches - m_plankChamferInInches) * 2.0 / 3.0;
    // Two snapping steps above the minimum: 9 inches with steps of 0.5 gives 10.
    if (!supplies("emptyShelfHeightWithoutPlank"))
        m_emptyShelfHeightWithoutPlank = m_minimumShelfHeightWithoutPlank + 2.0 * m_snapToEveryShelfHeightWithoutPlank;
}

void TWSceneKitWoodTexturePackage::loadWoodImage()
{
    // Flat finishes keep these values, so sizes and scales stay non-zero for them.
    m_pixelsPerInch = 1.0;
    m_woodImageSizeInInches = QSizeF(1.0, 1.0);
    if (m_useFlatRGB)
        return;
    const QString path = m_woodImageURL.toLocalFile();
    m_woodImage = readImage(path);
    if (m_woodImage.isNull()) {
        // A finish whose picture is gone shows as plain grey rather than as nothing at all.
        qCWarning(lcWood) << "Wood image missing or unreadable, showing a grey finish instead:" << path;
        // From here on the finish is handled like any flat colour, so the material code never
        // meets a null wood picture.
        m_useFlatRGB = true;
        m_flatRed = m_flatGreen = m_flatBlue = 0.5;
        return;
    }
    // Converts dots per metre to dots per inch: 11811 gives about 300. Without a resolution of its
    // own, the picture counts as 72.
    const double dotsPerInch = hasOwnResolution(m_woodImage) ? m_woodImage.dotsPerMeterX() * 0.0254 : 72.0;
    m_pixelsPerInch = dotsPerInch;
    // These pictures get a fixed scale in place of the one stored in the file: 2540 pixels then
    // span about 100 inches. The word may stand anywhere in the path, folder names included.
    if (m_woodImageFileName.endsWith(diffuseSuffix) && path.contains(QLatin1String("arroway"), Qt::CaseInsensitive))
        m_pixelsPerInch = 25.399999832360006;
    m_woodImageSizeInInches = QSizeF(m_woodImage.width() / m_pixelsPerInch, m_woodImage.height() / m_pixelsPerInch);
}

// Builds the path without checking that the file exists. The surface name is dropped, so
// "wood-012_oak-light-1-matte_d.jpg" with "_n" leads to "wood-012_oak-light-1_n.jpg". Null means
// that the finish has no companions by its naming, which callers tell apart from a missing file.
QString TWSceneKitWoodTexturePackage::companionImagePath(const QString &suffix) const
{
    if (!m_woodImageFileName.endsWith(diffuseSuffix))
        return {};
    const QFileInfo image(m_woodImageURL.toLocalFile());
    return image.path() + QLatin1Char('/') + m_baseFileName + suffix + QLatin1Char('.') + image.suffix();
}

std::shared_ptr<TWSceneKitWoodTexturePackage>
TWSceneKitWoodTexturePackage::packageForAppearance(const QPalette &appearance)
{
    // A window colour darker than half lightness counts as dark mode.
    return appearance.color(QPalette::Window).lightnessF() < 0.5 ? darkAquaPackage() : aquaPackage();
}

std::shared_ptr<TWSceneKitWoodTexturePackage> TWSceneKitWoodTexturePackage::aquaPackage()
{
    if (!m_isDarkAppearance)
        return shared_from_this();
    // A dark variant is built from the same picture path and folder, so it has its light
    // counterpart's persistent name and finds it here. A package that is not in the table returns
    // itself.
    const Table &packages = persistentNamesToWoodTexturePackages(m_woodDirectory);
    const auto light = packages.find(m_persistentName);
    return light != packages.end() ? light->second : shared_from_this();
}

std::shared_ptr<TWSceneKitWoodTexturePackage> TWSceneKitWoodTexturePackage::darkAquaPackage()
{
    if (m_isDarkAppearance)
        return shared_from_this();
    WoodFolder &folder = woodFolder(m_woodDirectory);
    {
        // The inner block ends the lock before the variant is built. The mutex is taken again
        // below, and locking it twice on one thread would hang.
        const QMutexLocker locker(&registryLock());
        if (const auto found = folder.darkPackages.find(m_persistentName); found != folder.darkPackages.end())
            return found->second;
    }
    auto dark = std::make_shared<TWSceneKitWoodTexturePackage>(m_woodImageURL, m_woodDirectory);
    // The new package has no materials yet, so changing its colours here still reaches them; once
    // built, a material keeps the colour it was given.
    if (dark->m_useFlatRGB) {
        const QColor light = QColor::fromRgbF(float(m_flatRed), float(m_flatGreen), float(m_flatBlue), 1.0f);
        // Light paints become dark ones of the same hue, a little more saturated.
        const QColor darkColour = QColor::fromHsvF(light.hsvHueF(), std::min(1.0f, light.hsvSaturationF() * 1.2f),
                                                   std::min(1.0f, 1.1f - light.valueF()), 1.0f);
        dark->m_flatRed = darkColour.redF();
        dark->m_flatGreen = darkColour.greenF();
        dark->m_flatBlue = darkColour.blueF();
    } else {
        // Pictures are darkened by multiplying rather than repainted. This builds and keeps the
        // variant's basic material, from which shelfSharedMaterial() later makes its copy.
        dark->shelfNoBumpsSharedMaterial()->multiply().setNumber(0.5f);
    }
    // Set before the package enters the table, so whoever finds it there already sees a dark one.
    dark->m_isDarkAppearance = true;
    const QMutexLocker locker(&registryLock());
    folder.darkPackages[m_persistentName] = dark;
    return dark;
}

// Builds the material on the first call and hands out the same object afterwards, so a change made
// to it shows on all parts that use it.
std::shared_ptr<scenegraph::Material> TWSceneKitWoodTexturePackage::shelfNoBumpsSharedMaterial()
{
    if (m_shelfNoBumpsSharedMaterial)
        return m_shelfNoBumpsSharedMaterial;
    auto material = std::make_shared<scenegraph::Material>();
    material->setLocksAmbientWithDiffuse(true);
    if (m_useFlatRGB) {
        material->diffuse().setColor(QColor::fromRgbF(float(m_flatRed), float(m_flatGreen), float(m_flatBlue), 1.0f));
    } else {
        scenegraph::MaterialProperty &diffuse = material->diffuse();
        diffuse.setImage(m_woodImage);
        // Mirrored copies meet along equal edges, so the grain runs on without a seam when a part
        // is larger than the picture.
        diffuse.setWrapS(scenegraph::WrapMode::Mirror);
        diffuse.setWrapT(scenegraph::WrapMode::Mirror);
        diffuse.setMipFilter(scenegraph::FilterMode::Linear);
        scenegraph::MaterialProperty &specular = material->specular();
        // Three cases: a finish without companions uses its wood picture for the highlights too,
        // one with a readable _r picture uses that, and one whose _r picture is missing gets no
        // specular contents.
        const QString reflectivity = companionImagePath(QStringLiteral("_r"));
        if (reflectivity.isNull())
            specular.setImage(m_woodImage);
        else if (const QImage image = readImage(reflectivity); !image.isNull())
            specular.setImage(image);
        else
            specular.clearContents();
        // Same placement as the diffuse picture, so highlights stay on the grain they belong to.
        specular.setContentsTransform(diffuse.contentsTransform());
        specular.setWrapS(diffuse.wrapS());
        specular.setWrapT(diffuse.wrapT());
    }
    material->setShininess(1.0f);
    m_shelfNoBumpsSharedMaterial = std::move(material);
    return m_shelfNoBumpsSharedMaterial;
}

std::shared_ptr<scenegraph::Material> TWSceneKitWoodTexturePackage::shelfSharedMaterial()
{
    // A flat colour has no picture to take bumps from, so both kinds of shelf material are one
    // object.
    if (m_useFlatRGB)
        return shelfNoBumpsSharedMaterial();
    if (m_shelfSharedMaterial)
        return m_shelfSharedMaterial;
    // A copy, because adding the normal map to the original would give bumps to the faces that
    // should have none.
    auto material = shelfNoBumpsSharedMaterial()->copy();
    QImage normals = readImage(companionImagePath(QStringLiteral("_n")));
    // Falls back in steps: a ready normal map, else one calculated from the bump picture, else one
    // calculated from the wood picture itself.
    if (normals.isNull()) {
        const QImage bumps = readImage(companionImagePath(QStringLiteral("_b")));
        normals = TW::normalMapImageRepFromImage(bumps.isNull() ? m_woodImage : bumps, 0.5);
    }
    scenegraph::MaterialProperty &normal = material->normal();
    const scenegraph::MaterialProperty &diffuse = material->diffuse();
    normal.setImage(normals);
    normal.setContentsTransform(diffuse.contentsTransform());
    normal.setWrapS(diffuse.wrapS());
    normal.setWrapT(diffuse.wrapT());
    normal.setMipFilter(scenegraph::FilterMode::Linear);
    m_shelfSharedMaterial = std::move(material);
    return m_shelfSharedMaterial;
}

std::shared_ptr<scenegraph::Material> TWSceneKitWoodTexturePackage::shelfUnseenSharedMaterial()
{
    // One empty material serves all finishes, so it must not be changed for the sake of one of
    // them.
    static const auto unseen = std::make_shared<scenegraph::Material>();
    return unseen;
}

double TWSceneKitWoodTexturePackage::averageLightnessOfWood()
{
    // Weights the components by how bright they look. The weights add up to 1, so the fallback
    // grey of 0.5 gives 0.5.
    if (m_useFlatRGB)
        return 0.2126 * m_flatRed + 0.7152 * m_flatGreen + 0.0722 * m_flatBlue;
    // Calculated once. A result that is not a number is kept as well.
    if (!m_averageLightnessOfWood) {
        const QImage grey = TW::createGrayscaleBitmapGraphicsContextFromImage(m_woodImage);
        const qint64 width = grey.width();
        const qint64 count = width * grey.height();
        // About 97 samples spread over the pixels in memory order, instead of every pixel.
        const qint64 step = std::max<qint64>(count / 97, 1);
        double sum = 0.0;
        qint64 samples = 0;
        for (qint64 offset = 0; offset < count; offset += step, ++samples)
            sum += grey.constScanLine(int(offset / width))[offset % width];
        m_averageLightnessOfWood =
            samples == 0 ? std::numeric_limits<double>::quiet_NaN() : sum / (double(samples) * 255.0);
    }
    return *m_averageLightnessOfWood;
}
