#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <map>
#include <memory>
#include <optional>

class QMenu;
class QObject;
class QPalette;

namespace scenegraph {
class Material;
}

// One finish of the 3-D bookshelf: a wood image (or a flat painted colour), the dimensions of a bookshelf built in
// it, the lighting file to use with it, and the shared materials made from it. Finishes are found once per wood
// folder by scanning its subfolders (the application's "Wood Textures" unless told otherwise) and are shared by
// every shelf, scene and menu that shows them; a finish never changes after it is built, except that its materials
// and lightness are made on first use. Tables are built under a lock; everything else is for the main thread.
class TWSceneKitWoodTexturePackage : public std::enable_shared_from_this<TWSceneKitWoodTexturePackage> {
public:
    using Table = std::map<QString, std::shared_ptr<TWSceneKitWoodTexturePackage>>;

    // The folder "Wood Textures" in the application's resources.
    static QUrl woodDirectoryURL();
    // Every finish of the wood folder by persistent name, scanned on the first call for that folder. An empty
    // folder argument means woodDirectoryURL().
    static const Table &persistentNamesToWoodTexturePackages(const QString &woodDirectory = {});
    // The finish of that name; for a null or unknown name "Flat—Off-white/Flat—Off-white.png", else the last finish
    // of the table; nullptr only when the folder has none.
    static std::shared_ptr<TWSceneKitWoodTexturePackage>
    woodTexturePackageWithPersistentName(const QString &persistentName, const QString &woodDirectory = {});
    // Persistent names in menu order: flat finishes, then paints, then the rest by display name (any case).
    static QStringList woodTexturePackagePersistentNamesSortedByLocalizedName(const QString &woodDirectory = {});
    // The dark variants made so far, by persistent name (a copy).
    static Table persistentNamesToDarkAquaWoodTexturePackages(const QString &woodDirectory = {});
    // Appends one item per finish in menu order: the display name, a 40-point swatch of the given height showing
    // the grain at 10 points per inch, the finish as the item's data (a std::shared_ptr of this class), checked
    // when it is the current finish. Triggering an item sends "setWoodTexturePackageFromMenuItem:" with the item
    // along the active window's responder chain. The current finish is the displayed source's
    // "woodTexturePackage" when the source answers one (an invokable method or property holding a
    // std::shared_ptr of this class), else none.
    static void addWoodMenuItemsToMenu(QMenu *menu, QObject *displayedSource, double woodImageHeight,
                                       const QString &woodDirectory = {});
    // The finish a menu item carries, or nullptr.
    static std::shared_ptr<TWSceneKitWoodTexturePackage> woodTexturePackageFromMenuItemData(const QVariant &data);
    // The swatch a menu item shows: `size` in points, 10 points per inch of wood, transparent for a flat finish.
    QImage swatchImage(QSizeF size, qreal devicePixelRatio = 1.0) const;

    // Builds a finish from its wood image (which may be missing for a flat finish described by a property list) in
    // a subfolder of the wood folder.
    explicit TWSceneKitWoodTexturePackage(const QUrl &woodImageURL, const QString &woodDirectory = {});
    ~TWSceneKitWoodTexturePackage();
    TWSceneKitWoodTexturePackage(const TWSceneKitWoodTexturePackage &) = delete;
    TWSceneKitWoodTexturePackage &operator=(const TWSceneKitWoodTexturePackage &) = delete;

    // The dark variant when the palette's window colour is dark, else the light finish.
    std::shared_ptr<TWSceneKitWoodTexturePackage> packageForAppearance(const QPalette &appearance);
    std::shared_ptr<TWSceneKitWoodTexturePackage> aquaPackage();
    std::shared_ptr<TWSceneKitWoodTexturePackage> darkAquaPackage();

    // Wood material with a normal map; a flat finish answers its no-bumps material. Callers copy it before
    // changing it.
    std::shared_ptr<scenegraph::Material> shelfSharedMaterial();
    std::shared_ptr<scenegraph::Material> shelfNoBumpsSharedMaterial();
    // One plain material for faces never seen, shared by every finish.
    static std::shared_ptr<scenegraph::Material> shelfUnseenSharedMaterial();
    // Mean lightness (0 to 1) of the finish; not-a-number for an empty image.
    double averageLightnessOfWood();

    // The wood image's path relative to the wood folder, e.g. "Flat—Off-white/Flat—Off-white.png".
    const QString &persistentName() const { return m_persistentName; }
    const QString &localizedName() const { return m_localizedName; }
    QSizeF woodImageSizeInInches() const { return m_woodImageSizeInInches; }
    double frameChamferInInches() const { return m_frameChamferInInches; }
    double frameSideDepthInInches() const { return m_frameSideDepthInInches; }
    double frameSideWidthInInches() const { return m_frameSideWidthInInches; }
    double frameTopHeightInInches() const { return m_frameTopHeightInInches; }
    double frameBottomHeightInInches() const { return m_frameBottomHeightInInches; }
    double frameBottomInsetInInches() const { return m_frameBottomInsetInInches; }
    double plankChamferInInches() const { return m_plankChamferInInches; }
    double plankDepthInInches() const { return m_plankDepthInInches; }
    double plankFrontInsetFromFrameInInches() const { return m_plankFrontInsetFromFrameInInches; }
    // 0 for a finish without visible planks.
    double plankHeightInInches() const { return m_plankHeightInInches; }
    // 1 when the planks have a height, else 0.
    double planksAreVisible() const { return m_planksAreVisible; }
    double sideInsetInInches() const { return m_sideInsetInInches; }
    double booksMarginToSidesInInches() const { return m_booksMarginToSidesInInches; }
    double booksFrontOffsetFromBackInInches() const { return m_booksFrontOffsetFromBackInInches; }
    double minimumNumberOfShelves() const { return m_minimumNumberOfShelves; }
    double minimumShelfHeightWithoutPlank() const { return m_minimumShelfHeightWithoutPlank; }
    double minimumShelfHeadroomOverBooks() const { return m_minimumShelfHeadroomOverBooks; }
    double emptyShelfHeightWithoutPlank() const { return m_emptyShelfHeightWithoutPlank; }
    double snapToEveryShelfHeightWithoutPlank() const { return m_snapToEveryShelfHeightWithoutPlank; }
    double wallDistanceFromBackPlaneInInches() const { return m_wallDistanceFromBackPlaneInInches; }
    bool useFlatRGB() const { return m_useFlatRGB; }
    double flatRed() const { return m_flatRed; }
    double flatGreen() const { return m_flatGreen; }
    double flatBlue() const { return m_flatBlue; }
    // Resource name (without ".json") of the scene's lighting and appearance parameters.
    const QString &lightingAndAppearanceParametersFile() const { return m_lightingAndAppearanceParametersFile; }
    bool isDarkAppearance() const { return m_isDarkAppearance; }

    // The wood image (null for a flat finish or a missing file) and its scale.
    const QImage &woodImage() const { return m_woodImage; }
    double pixelsPerInch() const { return m_pixelsPerInch; }
    // The path of a companion image ("_n" normal map, "_b" bump, "_r" specular) of a "_d" image; null otherwise.
    QString companionImagePath(const QString &suffix) const;

private:
    struct Keys;
    void readPropertyList(const QString &path);
    void loadWoodImage();

    QUrl m_woodImageURL;
    QString m_woodDirectory;
    QString m_woodImageFileName;
    QString m_baseFileName;
    QImage m_woodImage;
    double m_pixelsPerInch = 1.0;

    QString m_persistentName;
    QString m_localizedName;
    QSizeF m_woodImageSizeInInches{1.0, 1.0};
    double m_frameChamferInInches = 0.0;
    double m_frameSideDepthInInches = 0.0;
    double m_frameSideWidthInInches = 0.0;
    double m_frameTopHeightInInches = 0.0;
    double m_frameBottomHeightInInches = 0.0;
    double m_frameBottomInsetInInches = 0.0;
    double m_plankChamferInInches = 0.0;
    double m_plankDepthInInches = 0.0;
    double m_plankFrontInsetFromFrameInInches = 0.0;
    double m_plankHeightInInches = 0.0;
    double m_planksAreVisible = 0.0;
    double m_sideInsetInInches = 0.0;
    double m_booksMarginToSidesInInches = 0.0;
    double m_booksFrontOffsetFromBackInInches = 0.0;
    double m_minimumNumberOfShelves = 0.0;
    double m_minimumShelfHeightWithoutPlank = 0.0;
    double m_minimumShelfHeadroomOverBooks = 0.0;
    double m_emptyShelfHeightWithoutPlank = 0.0;
    double m_snapToEveryShelfHeightWithoutPlank = 0.0;
    double m_wallDistanceFromBackPlaneInInches = 0.0;
    bool m_useFlatRGB = false;
    double m_flatRed = 0.0;
    double m_flatGreen = 0.0;
    double m_flatBlue = 0.0;
    QString m_lightingAndAppearanceParametersFile;
    bool m_isDarkAppearance = false;

    std::shared_ptr<scenegraph::Material> m_shelfNoBumpsSharedMaterial;
    std::shared_ptr<scenegraph::Material> m_shelfSharedMaterial;
    std::optional<double> m_averageLightnessOfWood;
};

Q_DECLARE_METATYPE(std::shared_ptr<TWSceneKitWoodTexturePackage>)
