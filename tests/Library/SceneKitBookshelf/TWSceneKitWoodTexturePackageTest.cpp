/*
 * Builds wood finishes from small folders written on the spot and checks what the package class
 * reads from them: names, settings, scale, lightness, materials, dark variants, menu items and
 * swatches. Tests reach a finish in two ways. The static look-ups go through a table that is kept
 * per folder, so the folder must be filled before the first look-up; constructing a package
 * directly reads the files again, which lets a test rewrite them and build once more. The last
 * test runs on the finishes that come with the application and on the default settings in the main
 * bundle.
 */
#include "TWSceneKitWoodTexturePackage.h"

#include "QtWarningGuard.h"
#include "WoodTestSupport.h"

#include "Bundle.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "TWNormalMap.h"

#include <QtGui/QAction>
#include <QtGui/QPalette>
#include <QtWidgets/QMenu>
#include <gtest/gtest.h>

#include <cmath>

using Package = std::shared_ptr<TWSceneKitWoodTexturePackage>;
using wood_test_support::WoodFolder;

namespace {

// A persistent name is the folder, a slash and a picture file name. It ends in ".png" even for a
// finish that has only a settings file, as the flat ones here do.
const QString offWhite = QStringLiteral("Flat—Off-white/Flat—Off-white.png");

// Components run from 0 to 1. The keys are those of a finish's own settings file, so the map can
// be written out as it stands.
QVariantMap flatColour(double red, double green, double blue)
{
    return {{QStringLiteral("flatRed"), red}, {QStringLiteral("flatGreen"), green}, {QStringLiteral("flatBlue"), blue}};
}

// Reads the same defaults that the package falls back on, so that expected values follow the
// property list instead of being repeated here. An unreadable file gives an empty map, which
// callers have to rule out first: a missing key would read as 0 or as an empty string.
QVariantMap defaultSettings()
{
    const QString path = foundation::Bundle::main().pathForResource(QStringLiteral("TWSceneKitWoodTexturePackage"),
                                                                    QStringLiteral("plist"));
    return foundation::PropertyListSerialization::propertyListWithContentsOfFile(path).toMap();
}

// A displayed source that answers its current finish the way a shelf does.
class FakeShelfSource : public QObject {
    Q_OBJECT
public:
    // Set by the test before it builds a menu.
    Package current;
    // Q_INVOKABLE puts the method in the meta-object, where it can be found by name on a plain
    // QObject pointer. As the class is declared in a source file, the moc output has to be
    // included at the end of it.
    Q_INVOKABLE std::shared_ptr<TWSceneKitWoodTexturePackage> woodTexturePackage() const { return current; }
};

} // namespace

TEST(TWSceneKitWoodTexturePackage, ScanKeepsOneFinishPerFolder)
{
    // The off-white folder holds settings and no picture, yet must still give a finish under a
    // picture name.
    WoodFolder folder;
    folder.writePropertyList(QStringLiteral("Flat—Off-white/Flat—Off-white.plist"), flatColour(0.9, 0.9, 0.85));
    // The last picture in name order wins; companions and hidden files never do.
    folder.writeGreyImage(QStringLiteral("Oak/a-oak.png"), {8, 8}, 100);
    // This is the expected winner: a-oak sorts before it, c-oak_n is a companion and .d-oak is
    // hidden, so of the two real candidates b-oak comes last.
    folder.writeGreyImage(QStringLiteral("Oak/b-oak.png"), {8, 8}, 100);
    folder.writeGreyImage(QStringLiteral("Oak/c-oak_n.png"), {8, 8}, 100);
    folder.writeGreyImage(QStringLiteral("Oak/.d-oak.png"), {8, 8}, 100);
    folder.writePropertyList(QStringLiteral("Oak/b-oak.plist"), QVariantMap());
    // A picture outranks a settings file; a folder with neither gives nothing; loose files and deeper folders
    // are not looked at.
    folder.writeBytes(QStringLiteral("Empty/readme.txt"), "nothing here");
    folder.writeGreyImage(QStringLiteral("loose.png"), {8, 8}, 100);
    folder.writeGreyImage(QStringLiteral("Deep/inner/deep.png"), {8, 8}, 100);
    folder.writeGreyImage(QStringLiteral(".Hidden/hidden.png"), {8, 8}, 100);

    // Held by reference, because the last check compares addresses; a copy would have an address
    // of its own.
    const auto &table = TWSceneKitWoodTexturePackage::persistentNamesToWoodTexturePackages(folder.path());
    QStringList names;
    for (const auto &entry : table)
        names.append(entry.first);
    // Compares order as well as content, so walking the table must give the flat finish before the
    // oak.
    EXPECT_EQ(names, QStringList({offWhite, QStringLiteral("Oak/b-oak.png")}));

    const Package flat = table.at(offWhite);
    // A colour in the settings makes the finish flat: there is no image, and its size is a nominal
    // one inch square, so code that divides by the size does not meet zero.
    EXPECT_TRUE(flat->useFlatRGB());
    EXPECT_TRUE(flat->woodImage().isNull());
    EXPECT_EQ(flat->woodImageSizeInInches(), QSizeF(1.0, 1.0));
    EXPECT_EQ(flat->localizedName(), QStringLiteral("Flat—Off-white"));
    // The table is made once per folder.
    EXPECT_EQ(&TWSceneKitWoodTexturePackage::persistentNamesToWoodTexturePackages(folder.path()), &table);
}

TEST(TWSceneKitWoodTexturePackage, LookUpFallsBackToOffWhiteThenToAnyFinish)
{
    // Three separate folders are used, since a folder's table is kept once made and later files
    // would go unnoticed.
    WoodFolder withOffWhite;
    withOffWhite.writePropertyList(QStringLiteral("Flat—Off-white/Flat—Off-white.plist"), flatColour(1, 1, 1));
    withOffWhite.writeGreyImage(QStringLiteral("Oak/oak.png"), {8, 8}, 100);
    // Turns a null result into text, so that a failed look-up shows up as a readable mismatch
    // instead of a null dereference.
    const auto find = [](const QString &name, const WoodFolder &folder) {
        const Package package = TWSceneKitWoodTexturePackage::woodTexturePackageWithPersistentName(name, folder.path());
        return package ? package->persistentName() : QStringLiteral("(none)");
    };
    EXPECT_EQ(find(QStringLiteral("Oak/oak.png"), withOffWhite), QStringLiteral("Oak/oak.png"));
    // A null name and an unknown name take the same way out: the off-white finish, as long as the
    // folder has one.
    EXPECT_EQ(find(QString(), withOffWhite), offWhite);
    EXPECT_EQ(find(QStringLiteral("Gone/gone.png"), withOffWhite), offWhite);

    WoodFolder withoutOffWhite;
    withoutOffWhite.writeGreyImage(QStringLiteral("Ash/ash.png"), {8, 8}, 100);
    withoutOffWhite.writeGreyImage(QStringLiteral("Oak/oak.png"), {8, 8}, 100);
    // With no off-white to fall back on, the later of the two names is given, oak and not ash.
    EXPECT_EQ(find(QStringLiteral("Gone/gone.png"), withoutOffWhite), QStringLiteral("Oak/oak.png"));

    WoodFolder empty;
    // Asking for off-white by name does not conjure it up: an empty folder gives null, so callers
    // have to be ready for that.
    EXPECT_EQ(find(offWhite, empty), QStringLiteral("(none)"));
    EXPECT_TRUE(TWSceneKitWoodTexturePackage::persistentNamesToWoodTexturePackages(empty.path()).empty());
}

TEST(TWSceneKitWoodTexturePackage, MenuOrderPutsFlatThenPaintThenNamesAnyCase)
{
    WoodFolder folder;
    // Written in mixed order and mixed case. A plain character sort would put "Birch" before
    // "apple", because capitals have lower codes; the expected list has them the other way round.
    for (const QString &name :
         {QStringLiteral("zebrano"), QStringLiteral("Paint—Red"), QStringLiteral("apple"), QStringLiteral("Flat—White"),
          QStringLiteral("Birch"), QStringLiteral("Paint—Blue"), QStringLiteral("Flat—Black")})
        folder.writeGreyImage(name + QLatin1Char('/') + name + QStringLiteral(".png"), {4, 4}, 90);

    QStringList displayed;
    // Keeps the part before the slash, so "apple/apple.png" is compared as "apple".
    for (const QString &name :
         TWSceneKitWoodTexturePackage::woodTexturePackagePersistentNamesSortedByLocalizedName(folder.path()))
        displayed.append(name.section(QLatin1Char('/'), 0, 0));
    EXPECT_EQ(displayed,
              QStringList({"Flat—Black", "Flat—White", "Paint—Blue", "Paint—Red", "apple", "Birch", "zebrano"}));
}

TEST(TWSceneKitWoodTexturePackage, DisplayNamesAndBaseNamesFollowTheFileName)
{
    // One file name with the two things derived from it: the title shown to the user and the name
    // of a companion picture.
    struct Case {
        QString file;
        QString displayName;
        QString normalCompanion; // file name of the "_n" companion, empty when there is none
    };
    // In the first row the "_d" and the treatment "-oiled" come off and "_n" goes on, giving
    // "wood-012_walnut-american-1_n.png". For the title the last word moves to the front, the
    // number goes and the treatment is put in brackets. The third row shows that this is a move
    // and not a reversal: "Cherry-Black-Wild" becomes "Wild Cherry Black". "wood-12" has two
    // digits, so the rule does not apply: the title stays whole and "_n" is added to the full base
    // name. Without "_d" there is no companion.
    const Case cases[] = {
        {"wood-012_walnut-american-1-oiled_d.png", "American Walnut (Oiled)", "wood-012_walnut-american-1_n.png"},
        {"arroway-textures_wood-003_oak-2_d.png", "Oak", "arroway-textures_wood-003_oak-2_n.png"},
        {"WOOD-100_Cherry-Black-Wild-3-WAXED_d.png", "Wild Cherry Black (Waxed)", "WOOD-100_Cherry-Black-Wild-3_n.png"},
        {"pine_d.png", "pine_d", "pine_d_n.png"},
        {"wood-12_oak-1_d.png", "wood-12_oak-1_d", "wood-12_oak-1_d_n.png"},
        {"wood-012_walnut-american-1-oiled.png", "wood-012_walnut-american-1-oiled", ""},
        {"Paint—Sage.png", "Paint—Sage", ""},
    };
    WoodFolder folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // The cases share one folder, which is fine because the packages are constructed from
        // their own URL and do not go through the one-finish-per-folder scan.
        const QString path = folder.writeGreyImage(QStringLiteral("Finish/") + c.file, {4, 4}, 90);
        const TWSceneKitWoodTexturePackage package(QUrl::fromLocalFile(path), folder.path());
        EXPECT_EQ(package.localizedName(), c.displayName);
        EXPECT_EQ(package.persistentName(), QStringLiteral("Finish/") + c.file);
        // No companion file is written here, so a path that comes back says where the companion
        // would be, not that it exists. Null means that the file name allows none.
        const QString companion = package.companionImagePath(QStringLiteral("_n"));
        EXPECT_EQ(companion.isNull() ? QString() : QFileInfo(companion).fileName(), c.normalCompanion);
    }
}

TEST(TWSceneKitWoodTexturePackage, SettingsComeFromTheDefaultsThenTheFinishWithDerivedValues)
{
    // Without this the comparisons below could pass by matching zeros and empty strings against
    // each other.
    const QVariantMap defaults = defaultSettings();
    ASSERT_FALSE(defaults.isEmpty());
    WoodFolder folder;
    // Overwrites the same two files and constructs a new package, going round the table, which
    // would keep handing out the first one. The settings file goes by the base name, without the
    // "_d" of the picture.
    const auto build = [&](const QVariantMap &own) {
        folder.writePropertyList(QStringLiteral("Oak/wood-001_oak-1.plist"), own);
        const QString image = folder.writeGreyImage(QStringLiteral("Oak/wood-001_oak-1_d.png"), {8, 8}, 90);
        return std::make_shared<TWSceneKitWoodTexturePackage>(QUrl::fromLocalFile(image), folder.path());
    };

    // An empty settings map leaves the defaults in force, which makes this package the yardstick
    // for the ones below.
    const Package plain = build({});
    EXPECT_EQ(plain->frameSideDepthInInches(), defaults.value("frameSideDepthInInches").toDouble());
    EXPECT_EQ(plain->lightingAndAppearanceParametersFile(),
              defaults.value("lightingAndAppearanceParametersFile").toString());
    // Derived measures are checked against the package's own getters, so the rule is tested
    // whatever the defaults are: the chamfer is a quarter of the frame depth and the plank inset
    // is half of it.
    EXPECT_DOUBLE_EQ(plain->frameChamferInInches(), plain->frameSideDepthInInches() * 0.25);
    EXPECT_DOUBLE_EQ(plain->plankFrontInsetFromFrameInInches(), plain->frameSideDepthInInches() * 0.5);
    // Two thirds of the plank depth that is left after the chamfer: a depth of 9.1 and a chamfer
    // of 0.1 would give 6.
    EXPECT_DOUBLE_EQ(plain->booksFrontOffsetFromBackInInches(),
                     (plain->plankDepthInInches() - plain->plankChamferInInches()) * 2.0 / 3.0);
    // An empty shelf is two snap steps taller than the minimum: a minimum of 10 with steps of 1
    // would give 12.
    EXPECT_DOUBLE_EQ(plain->emptyShelfHeightWithoutPlank(),
                     plain->minimumShelfHeightWithoutPlank() + 2.0 * plain->snapToEveryShelfHeightWithoutPlank());
    // Visibility is a number, 1.0 or 0.0, and not a bool.
    EXPECT_EQ(plain->planksAreVisible(), 1.0);
    EXPECT_FALSE(plain->useFlatRGB());

    // A deeper frame brings its own chamfer; a given chamfer stays as given; wrong kinds count as absent.
    const Package deeper = build({{"frameSideDepthInInches", 20.0},
                                  {"plankChamferInInches", 0.1},
                                  {"plankDepthInInches", "deep"},
                                  {"lightingAndAppearanceParametersFile", 7},
                                  {"minimumNumberOfShelves", qint64(5)}});
    // 20 × 0.25 = 5 and 20 × 0.5 = 10: derived values follow the finish's own depth and not the
    // default one, so they have to be worked out after the two sets of settings are merged.
    EXPECT_DOUBLE_EQ(deeper->frameChamferInInches(), 5.0);
    EXPECT_DOUBLE_EQ(deeper->plankFrontInsetFromFrameInInches(), 10.0);
    EXPECT_DOUBLE_EQ(deeper->plankChamferInInches(), 0.1);
    // The text "deep" is no number, and below the number 7 is no file name; both fall back to the
    // default instead of turning into 0 or "7".
    EXPECT_EQ(deeper->plankDepthInInches(), plain->plankDepthInInches());
    EXPECT_EQ(deeper->lightingAndAppearanceParametersFile(), plain->lightingAndAppearanceParametersFile());
    // An integer in the property list counts as a number, so it is taken and read back as a
    // double.
    EXPECT_EQ(deeper->minimumNumberOfShelves(), 5.0);

    // A plank height of zero hides the planks and takes their chamfer to zero. One colour
    // component is enough to make the finish flat, and it wins over the picture that build() has
    // just written.
    const Package flat = build({{"plankHeightInInches", 0.0}, {"flatGreen", 0.5}});
    EXPECT_EQ(flat->planksAreVisible(), 0.0);
    EXPECT_EQ(flat->plankChamferInInches(), 0.0);
    EXPECT_TRUE(flat->useFlatRGB());
    EXPECT_TRUE(flat->woodImage().isNull());
    EXPECT_EQ(flat->flatGreen(), 0.5);

    // A settings file that cannot be read leaves the defaults, and says so.
    const testing_support::ExpectQtWarning unreadable(QStringLiteral("Skipping wood finish settings"));
    // The list is cut off in the middle of a key, so parsing fails while the file itself is there.
    folder.writeBytes(QStringLiteral("Oak/wood-001_oak-1.plist"), "<plist><dict><key>broken");
    // Constructed by hand, because build() would write a valid settings file over the broken one.
    // The picture is still there from the earlier calls.
    const auto broken = std::make_shared<TWSceneKitWoodTexturePackage>(
        QUrl::fromLocalFile(folder.filePath(QStringLiteral("Oak/wood-001_oak-1_d.png"))), folder.path());
    EXPECT_EQ(broken->frameSideDepthInInches(), plain->frameSideDepthInInches());
}

TEST(TWSceneKitWoodTexturePackage, PictureScaleComesFromTheImageResolution)
{
    WoodFolder folder;
    // Every picture has the same pixels, so a difference in the result can only come from its
    // folder or file name.
    const auto sizeOf = [&](const QString &relative) {
        const QString path = folder.writeGreyImage(relative, {254, 127}, 90);
        return TWSceneKitWoodTexturePackage(QUrl::fromLocalFile(path), folder.path()).woodImageSizeInInches();
    };
    // The pictures carry 127 pixels per inch, which is 5000 per metre: 254 / 127 = 2 inches wide
    // and 127 / 127 = 1 inch high.
    const QSizeF own = sizeOf(QStringLiteral("Oak/wood-001_oak-1_d.png"));
    EXPECT_NEAR(own.width(), 2.0, 1e-9);
    EXPECT_NEAR(own.height(), 1.0, 1e-9);
    // The file name is the same as before, so the folder name makes the difference. The image's
    // own resolution is set aside for 25.4 pixels per inch, one pixel per millimetre, and 254
    // pixels come to 10 inches.
    const QSizeF fixed = sizeOf(QStringLiteral("Arroway Oak/wood-001_oak-1_d.png"));
    EXPECT_NEAR(fixed.width(), 254 / 25.4, 1e-6);
    // Only "_d" pictures take the fixed scale.
    EXPECT_NEAR(sizeOf(QStringLiteral("Arroway Pine/pine.png")).width(), 2.0, 1e-9);
}

TEST(TWSceneKitWoodTexturePackage, MissingPictureShowsAsPlainGrey)
{
    // Has to exist before the package is constructed, so that the warning comes within its
    // lifetime.
    const testing_support::ExpectQtWarning missing(QStringLiteral("Wood image missing or unreadable"));
    WoodFolder folder;
    // The picture is never written. Construction still succeeds and gives a usable flat finish in
    // middle grey, with the nominal size that flat finishes have.
    const TWSceneKitWoodTexturePackage package(QUrl::fromLocalFile(folder.filePath(QStringLiteral("Oak/oak.png"))),
                                               folder.path());
    EXPECT_TRUE(package.useFlatRGB());
    EXPECT_EQ(package.woodImageSizeInInches(), QSizeF(1.0, 1.0));
    EXPECT_EQ(package.flatRed(), 0.5);
}

TEST(TWSceneKitWoodTexturePackage, DarkVariantOfAFlatColourIsDarkAndCached)
{
    WoodFolder folder;
    // Hue 0.6, saturation 0.9, brightness 0.95.
    const QColor light = QColor::fromHsvF(0.6f, 0.9f, 0.95f);
    folder.writePropertyList(QStringLiteral("Flat—Blue/Flat—Blue.plist"),
                             flatColour(light.redF(), light.greenF(), light.blueF()));
    // Taken from the table, so that the identity checks below compare with the object that other
    // callers get too.
    const Package package = TWSceneKitWoodTexturePackage::woodTexturePackageWithPersistentName(
        QStringLiteral("Flat—Blue/Flat—Blue.png"), folder.path());
    ASSERT_TRUE(package);

    const Package dark = package->darkAquaPackage();
    EXPECT_TRUE(dark->isDarkAppearance());
    EXPECT_FALSE(package->isDarkAppearance());
    // The dark colour is compared by hue, saturation and brightness, because the rule is about
    // these: brightness falls from 0.95 to 0.15, saturation rises from 0.9 to full and the hue
    // stays. The tolerances leave room for rounding on the way through RGB.
    const QColor darkColour = QColor::fromRgbF(dark->flatRed(), dark->flatGreen(), dark->flatBlue());
    EXPECT_NEAR(darkColour.valueF(), 0.15, 0.002);
    EXPECT_NEAR(darkColour.hsvSaturationF(), 1.0, 0.002);
    EXPECT_NEAR(darkColour.hsvHueF(), 0.6, 0.01);
    // The lightness of a flat finish follows its own colour, so the dark variant has another one.
    // A picture's dark variant keeps the lightness of the light one.
    EXPECT_NE(dark->averageLightnessOfWood(), package->averageLightnessOfWood());

    // These compare pointers. Asking twice gives the same dark object, asking a variant for its
    // own kind gives itself, and the way back from dark leads to the original light package.
    EXPECT_EQ(package->darkAquaPackage(), dark);
    EXPECT_EQ(dark->darkAquaPackage(), dark);
    EXPECT_EQ(dark->aquaPackage(), package);
    EXPECT_EQ(package->aquaPackage(), package);
    // The dark table uses the names of the light one and holds the very objects that
    // darkAquaPackage() returns, so either way in leads to the same variant.
    const auto darkTable = TWSceneKitWoodTexturePackage::persistentNamesToDarkAquaWoodTexturePackages(folder.path());
    EXPECT_EQ(darkTable.size(), 1u);
    EXPECT_EQ(darkTable.at(package->persistentName()), dark);

    // The palettes differ in the window colour alone, so that is what the choice of variant must
    // rest on.
    QPalette darkPalette;
    darkPalette.setColor(QPalette::Window, QColor(30, 30, 30));
    QPalette lightPalette;
    lightPalette.setColor(QPalette::Window, QColor(236, 236, 236));
    EXPECT_EQ(package->packageForAppearance(darkPalette), dark);
    EXPECT_EQ(dark->packageForAppearance(lightPalette), package);
}

TEST(TWSceneKitWoodTexturePackage, DarkVariantOfAPictureHalvesItsMaterial)
{
    WoodFolder folder;
    // 153 / 255 = 0.6, the lightness expected below.
    folder.writeGreyImage(QStringLiteral("Oak/oak.png"), {16, 16}, 153);
    const Package package = TWSceneKitWoodTexturePackage::woodTexturePackageWithPersistentName(
        QStringLiteral("Oak/oak.png"), folder.path());
    const Package dark = package->darkAquaPackage();
    // The dark variant keeps the picture and its measured lightness; the darkening lies in the
    // material, so the lightness does not tell how dark the shelf will look.
    EXPECT_EQ(dark->averageLightnessOfWood(), package->averageLightnessOfWood());
    EXPECT_NEAR(package->averageLightnessOfWood(), 0.6, 1e-9);

    // The contents are a variant. -1 stands for "no number set", which cannot be mistaken for a
    // real multiplier.
    const auto multiplier = [](const std::shared_ptr<scenegraph::Material> &material) {
        const auto *number = std::get_if<float>(&material->multiply().contents());
        return number ? *number : -1.0f;
    };
    EXPECT_EQ(multiplier(dark->shelfNoBumpsSharedMaterial()), 0.5f);
    EXPECT_EQ(multiplier(dark->shelfSharedMaterial()), 0.5f);
    EXPECT_EQ(multiplier(package->shelfNoBumpsSharedMaterial()), -1.0f);
}

TEST(TWSceneKitWoodTexturePackage, MaterialsOfAFlatFinish)
{
    WoodFolder folder;
    folder.writePropertyList(QStringLiteral("Flat—Red/Flat—Red.plist"), flatColour(1.0, 0.0, 0.0));
    const Package package = TWSceneKitWoodTexturePackage::woodTexturePackageWithPersistentName(
        QStringLiteral("Flat—Red/Flat—Red.png"), folder.path());
    const auto material = package->shelfNoBumpsSharedMaterial();
    // A flat finish has no picture to take bumps from, so both getters must give one and the same
    // material, and give it again on later calls.
    EXPECT_EQ(package->shelfSharedMaterial(), material);
    EXPECT_EQ(package->shelfNoBumpsSharedMaterial(), material);
    EXPECT_TRUE(material->locksAmbientWithDiffuse());
    EXPECT_EQ(material->shininess(), 1.0f);
    const auto *colour = std::get_if<QColor>(&material->diffuse().contents());
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->rgba(), qRgba(255, 0, 0, 255));
    // 0.2126 is the weight of red in Rec. 709 luminance; green and blue are 0 and add nothing.
    EXPECT_NEAR(package->averageLightnessOfWood(), 0.2126, 1e-12);
}

TEST(TWSceneKitWoodTexturePackage, MaterialsOfAPictureUseItsCompanions)
{
    WoodFolder folder;
    const QString base = QStringLiteral("Oak/wood-001_oak-1");
    folder.writeGreyImage(base + QStringLiteral("_d.png"), {8, 8}, 120);
    // Makes a new package after each change to the files. A package keeps its materials once made,
    // so an older one would not show a companion added later.
    const auto build = [&] {
        return std::make_shared<TWSceneKitWoodTexturePackage>(
            QUrl::fromLocalFile(folder.filePath(base + QStringLiteral("_d.png"))), folder.path());
    };
    // One pixel is enough because the grey pictures are uniform. -1 means there is no image, which
    // no grey level can be.
    const auto level = [](const scenegraph::MaterialProperty &property) {
        return property.hasImage() ? qRed(property.image().pixel(0, 0)) : -1;
    };

    // No companions: no specular for a "_d" picture, and normals made from the picture itself.
    const Package bare = build();
    const auto noBumps = bare->shelfNoBumpsSharedMaterial();
    EXPECT_EQ(level(noBumps->diffuse()), 120);
    // Mirrored tiles meet along equal edges, so the picture can repeat along a plank without a
    // hard seam.
    EXPECT_EQ(noBumps->diffuse().wrapS(), scenegraph::WrapMode::Mirror);
    EXPECT_EQ(noBumps->diffuse().wrapT(), scenegraph::WrapMode::Mirror);
    EXPECT_EQ(noBumps->diffuse().mipFilter(), scenegraph::FilterMode::Linear);
    EXPECT_FALSE(noBumps->specular().hasContents());
    const auto bumps = bare->shelfSharedMaterial();
    // Bumps need a material of their own; it is kept, so the second call returns the same object.
    EXPECT_NE(bumps, noBumps);
    EXPECT_EQ(bare->shelfSharedMaterial(), bumps);
    EXPECT_EQ(level(bumps->diffuse()), 120);
    // A uniform picture has no slopes, so its normals point straight out: (0, 0, 1) is stored as
    // (128, 128, 255).
    EXPECT_EQ(bumps->normal().image().pixel(0, 0), qRgba(128, 128, 255, 255));
    EXPECT_EQ(bumps->normal().wrapS(), scenegraph::WrapMode::Mirror);
    EXPECT_EQ(bumps->normal().mipFilter(), scenegraph::FilterMode::Linear);
    // Checked after the bumped material has been made, to show that making it did not add normals
    // to the plain one.
    EXPECT_FALSE(noBumps->normal().hasContents());

    // A height map is preferred to the picture, and a ready normal map to both.
    QImage ramp(8, 8, QImage::Format_Grayscale8);
    // Brightness rises by 30 a column, from 0 to 210. The slope gives normals that differ from
    // those of the uniform picture, so the source of the map can be told.
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
            ramp.setPixel(x, y, qRgb(x * 30, x * 30, x * 30));
    folder.writeImage(base + QStringLiteral("_b.png"), ramp);
    folder.writeGreyImage(base + QStringLiteral("_r.png"), {8, 8}, 40);
    const Package withHeights = build();
    EXPECT_EQ(level(withHeights->shelfNoBumpsSharedMaterial()->specular()), 40);
    // Compared with the map computed directly from the ramp, pixel for pixel; PNG keeps the levels
    // exactly, so no tolerance is needed.
    EXPECT_EQ(withHeights->shelfSharedMaterial()->normal().image(), TW::normalMapImageRepFromImage(ramp, 0.5));

    folder.writeGreyImage(base + QStringLiteral("_n.png"), {8, 8}, 77);
    // 77 is the level written to the "_n" file. It has to arrive unchanged, as a ready normal map
    // is used as it is and not converted again.
    EXPECT_EQ(level(build()->shelfSharedMaterial()->normal()), 77);

    // A picture outside the naming rule has no companions: its specular is the picture.
    const QString plain = folder.writeGreyImage(QStringLiteral("Pine/pine.png"), {8, 8}, 60);
    const auto pine = std::make_shared<TWSceneKitWoodTexturePackage>(QUrl::fromLocalFile(plain), folder.path());
    EXPECT_EQ(level(pine->shelfNoBumpsSharedMaterial()->specular()), 60);

    // Static and shared: separate calls must give the same material object, whatever the finish.
    EXPECT_EQ(TWSceneKitWoodTexturePackage::shelfUnseenSharedMaterial(),
              TWSceneKitWoodTexturePackage::shelfUnseenSharedMaterial());
}

TEST(TWSceneKitWoodTexturePackage, LightnessIsSampledEvenlyOverThePixels)
{
    WoodFolder folder;
    // Left half black, right half white: the samples fall on both.
    QImage halves(100, 10, QImage::Format_RGB32);
    halves.fill(Qt::black);
    // Columns 50 to 99 turn white in every row. With 100 pixels a row and a step of 10, a row is
    // sampled at x = 0, 10, ..., 90, five times on each side.
    for (int y = 0; y < 10; ++y)
        for (int x = 50; x < 100; ++x)
            halves.setPixel(x, y, qRgb(255, 255, 255));
    const QString path = folder.writeImage(QStringLiteral("Halves/halves.png"), halves);
    TWSceneKitWoodTexturePackage package(QUrl::fromLocalFile(path), folder.path());
    // 1000 pixels, step 10: offsets 0, 10, ..., 990 are 100 samples, 50 of them white.
    EXPECT_DOUBLE_EQ(package.averageLightnessOfWood(), 0.5);
}

TEST(TWSceneKitWoodTexturePackage, WoodMenuListsFinishesWithSwatches)
{
    WoodFolder folder;
    folder.writePropertyList(QStringLiteral("Flat—Off-white/Flat—Off-white.plist"), flatColour(1, 1, 1));
    folder.writeGreyImage(QStringLiteral("Oak/oak.png"), {254, 254}, 90);
    folder.writeGreyImage(QStringLiteral("Ash/ash.png"), {254, 254}, 200);
    // This copies the table, but the entries are shared pointers, so they still compare equal to
    // the packages that the menu items carry.
    const auto packages = TWSceneKitWoodTexturePackage::persistentNamesToWoodTexturePackages(folder.path());

    FakeShelfSource source;
    // Has to be set before the menu is filled, since the check marks are asked for right
    // afterwards without the menu being opened.
    source.current = packages.at(QStringLiteral("Oak/oak.png"));
    QMenu menu;
    TWSceneKitWoodTexturePackage::addWoodMenuItemsToMenu(&menu, &source, 20.0, folder.path());
    const QList<QAction *> items = menu.actions();
    ASSERT_EQ(items.size(), 3);
    QStringList titles;
    for (QAction *item : items)
        titles.append(item->text());
    // The items stand in menu order, flat finishes first, which fixes the indexes used below: 0 is
    // off-white, 1 is ash and 2 is oak.
    EXPECT_EQ(titles, QStringList({"Flat—Off-white", "ash", "oak"}));
    // The item's data leads back to the package itself, not to an equal one.
    EXPECT_EQ(TWSceneKitWoodTexturePackage::woodTexturePackageFromMenuItemData(items[2]->data()), source.current);
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_FALSE(items[1]->isChecked());
    EXPECT_TRUE(items[2]->isChecked());
    EXPECT_TRUE(items[2]->shortcut().isEmpty());
    EXPECT_FALSE(items[2]->icon().isNull());

    // The shelf shows the dark variant: the menu holds the light finishes, so none is on.
    source.current = source.current->darkAquaPackage();
    // A fresh menu for the new state, so that no item or check mark is left over from the first
    // one.
    QMenu darkMenu;
    TWSceneKitWoodTexturePackage::addWoodMenuItemsToMenu(&darkMenu, &source, 20.0, folder.path());
    for (QAction *item : darkMenu.actions())
        EXPECT_FALSE(item->isChecked()) << item->text().toStdString();

    // Any other source has no current finish.
    QObject stranger;
    QMenu otherMenu;
    // A plain QObject has no woodTexturePackage() to call. The finishes must still be listed, with
    // none checked.
    TWSceneKitWoodTexturePackage::addWoodMenuItemsToMenu(&otherMenu, &stranger, 20.0, folder.path());
    EXPECT_EQ(otherMenu.actions().size(), 3);
    for (QAction *item : otherMenu.actions())
        EXPECT_FALSE(item->isChecked());
}

TEST(TWSceneKitWoodTexturePackage, SwatchShowsTenPointsPerInchAndFlatFinishesNone)
{
    WoodFolder folder;
    // 127 px per inch: a white inch on the left, then black.
    QImage image(254, 127, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int y = 0; y < 127; ++y)
        for (int x = 0; x < 127; ++x)
            image.setPixel(x, y, qRgb(255, 255, 255));
    const QString path = folder.writeImage(QStringLiteral("Stripe/stripe.png"), image);
    const TWSceneKitWoodTexturePackage package(QUrl::fromLocalFile(path), folder.path());
    // Ten points per inch make 20 × 10 points show 2 × 1 inches, which is the whole picture. The
    // white inch covers x = 0 to 9 and the black one x = 10 to 19.
    const QImage swatch = package.swatchImage(QSizeF(20.0, 10.0));
    ASSERT_EQ(swatch.size(), QSize(20, 10));
    // The two points lie well away from the edge at x = 10, where scaling may blend black and
    // white.
    EXPECT_EQ(qRed(swatch.pixel(2, 5)), 255);
    EXPECT_EQ(qRed(swatch.pixel(17, 5)), 0);
    EXPECT_EQ(qAlpha(swatch.pixel(17, 5)), 255);

    folder.writePropertyList(QStringLiteral("Flat—Red/Flat—Red.plist"), flatColour(1, 0, 0));
    const TWSceneKitWoodTexturePackage flat(QUrl::fromLocalFile(folder.filePath("Flat—Red/Flat—Red.png")),
                                            folder.path());
    // A flat finish has no picture to draw, so the swatch stays transparent. Every seventh pixel
    // along the middle row is looked at.
    const QImage empty = flat.swatchImage(QSizeF(40.0, 16.0));
    for (int x = 0; x < empty.width(); x += 7)
        EXPECT_EQ(qAlpha(empty.pixel(x, 8)), 0);
}

TEST(TWSceneKitWoodTexturePackage, ShippedFinishesAllLoad)
{
    const auto &packages = TWSceneKitWoodTexturePackage::persistentNamesToWoodTexturePackages();
    // An assertion that stops the test, because the lines below use the entry and the fallback
    // without checking for null.
    ASSERT_TRUE(packages.count(offWhite));
    EXPECT_TRUE(packages.at(offWhite)->useFlatRGB());
    EXPECT_EQ(packages.at(offWhite)->planksAreVisible(), 0.0);
    EXPECT_EQ(TWSceneKitWoodTexturePackage::woodTexturePackageWithPersistentName({})->persistentName(), offWhite);
    int pictures = 0;
    for (const auto &[name, package] : packages) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(package->lightingAndAppearanceParametersFile().isEmpty());
        EXPECT_GT(package->minimumNumberOfShelves(), 0.0);
        // The remaining checks are about pictures, which a flat finish does not have.
        if (package->useFlatRGB())
            continue;
        ++pictures;
        EXPECT_FALSE(package->woodImage().isNull());
        // More than the nominal one inch, which is what a missing picture would give.
        EXPECT_GT(package->woodImageSizeInInches().width(), 6.0);
        EXPECT_EQ(package->planksAreVisible(), 1.0);
        // A title still ending in "_d" would mean that the file name does not fit the naming rule
        // and was shown raw.
        EXPECT_FALSE(package->localizedName().endsWith(QLatin1String("_d")));
        EXPECT_FALSE(package->shelfSharedMaterial()->normal().image().isNull());
        const double lightness = package->averageLightnessOfWood();
        // A picture that samples as nearly black or nearly white is unlikely to be wood that was
        // read properly.
        EXPECT_GT(lightness, 0.05);
        EXPECT_LT(lightness, 0.95);
    }
    // Keeps the loop honest: if every finish were flat, the picture checks would be skipped and
    // the test would pass without them.
    EXPECT_GE(pictures, 4);

    // The defaults give every measure that is not derived from others.
    const QVariantMap defaults = defaultSettings();
    // Measures such as the frame chamfer, the plank front inset and the books' front offset are
    // not in this list, because they are worked out from others when a finish does not give them.
    for (const char *key :
         {"frameSideDepthInInches", "frameSideWidthInInches", "frameTopHeightInInches", "frameBottomHeightInInches",
          "frameBottomInsetInInches", "plankDepthInInches", "plankHeightInInches", "sideInsetInInches",
          "booksMarginToSidesInInches", "minimumNumberOfShelves", "minimumShelfHeightWithoutPlank",
          "minimumShelfHeadroomOverBooks", "snapToEveryShelfHeightWithoutPlank", "wallDistanceFromBackPlaneInInches",
          "lightingAndAppearanceParametersFile"})
        EXPECT_TRUE(defaults.contains(QLatin1String(key))) << key;
}

#include "TWSceneKitWoodTexturePackageTest.moc"
