/*
 * Follows named tuning numbers from JSON resources and property lists into a parameter record, and
 * from there onto shadow programs, lights, nodes and the shelf view. Values are grouped by the
 * prefix of their key, and each apply call passes one group to its target. The later tests use the
 * live record, which also remembers its targets and applies a group again when one of its values
 * changes by key. Many tests fill the record from one list of distinct numbers, so a value that
 * lands in the wrong place shows up by its number.
 */
#include "TWSceneKitLightingAndAppearanceParameters.h"
#include "AppearanceTestSupport.h"
#include "LogCapture.h"
#include "TWSceneKitLiveLightingAndAppearanceParameters.h"
#include "TWSceneKitShadowProgram.h"
#include "TWSceneKitWoodTexturePackage.h"

#include "Bundle.h"
#include "Exception.h"
#include "Light.h"
#include "Node.h"

#include <QtCore/QDir>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <gtest/gtest.h>

#include <cmath>

using appearance_test_support::RecordingShelfView;
using appearance_test_support::TemporaryResources;
using Parameters = TWSceneKitLightingAndAppearanceParameters;

namespace {

// The order matters: distinctValues numbers the names by position, and several tests have the
// results written in. A name added in the middle would shift each number after it, for example the
// 13.5 and 14.5 expected for the omni light's view factors.
const QStringList tuningNames = {
    "bookShadow_shadowMaxAlpha",
    "bookShadow_shadowGamma",
    "bookShadow_lightRadius",
    "bookAmbientShadow_shadowMaxAlpha",
    "bookAmbientShadow_shadowGamma",
    "bookAmbientShadow_lightRadius",
    "plankShadow_shadowMaxAlpha",
    "plankShadow_shadowGamma",
    "plankShadow_lightRadius",
    "ambientLight_intensity",
    "omniLight_intensity",
    "omniLight_hueVariance",
    "omniLightNodeShelfViewHack_verticalOffsetFactor",
    "omniLightNodeShelfViewHack_zFactor",
    "forwardLight_intensity",
    "forwardLight_hueVariance",
    "forwardLightNode_downwardAngle",
    "forwardLightNode_horizontalAngle",
    "shelfView_yFovConstant",
    "shelfView_yFovMultiplier",
    "shelfView_zDistanceMultiplier",
    "shelfView_zDistanceMinimum",
};

// Every tuning value set to a distinct number: 1.5, 2.5, ...
QVariantMap distinctValues()
{
    QVariantMap values;
    // Index 0, bookShadow_shadowMaxAlpha, gets 1.5; index 9, ambientLight_intensity, gets 10.5;
    // the last, index 21, gets 22.5. None is zero, so a value that was never set can't pass for
    // one of these.
    for (qsizetype i = 0; i < tuningNames.size(); ++i)
        values.insert(tuningNames.at(i), double(i) + 1.5);
    return values;
}

// Colours keep 16 bits a channel.
void expectColor(const QColor &color, double red, double green, double blue)
{
    // One step of a 16-bit channel is about 0.000015, so this margin absorbs the rounding but not
    // a real difference in colour.
    EXPECT_NEAR(color.redF(), red, 1e-4);
    EXPECT_NEAR(color.greenF(), green, 1e-4);
    EXPECT_NEAR(color.blueF(), blue, 1e-4);
    EXPECT_NEAR(color.alphaF(), 1.0, 1e-4);
}

// The rotation about y by `turn`, then about x by `tilt`, written out from the rotation formulas.
QMatrix4x4 turnThenTilt(double turn, double tilt)
{
    const float ct = float(std::cos(turn)), st = float(std::sin(turn));
    const float cx = float(std::cos(tilt)), sx = float(std::sin(tilt));
    // The constructor takes its sixteen values row by row, so these read like the matrices on
    // paper.
    const QMatrix4x4 aboutY(ct, 0, st, 0, 0, 1, 0, 0, -st, 0, ct, 0, 0, 0, 0, 1);
    const QMatrix4x4 aboutX(1, 0, 0, 0, 0, cx, -sx, 0, 0, sx, cx, 0, 0, 0, 0, 1);
    // On a column vector the right-hand factor acts first: a point is tilted about x and the
    // result is turned about y. Swapping the factors gives a different orientation as soon as both
    // angles are non-zero.
    return aboutY * aboutX;
}

void expectMatrixNear(const QMatrix4x4 &actual, const QMatrix4x4 &expected)
{
    // The matrices hold floats, and the two sides reach their values by different routes, so the
    // elements are compared with a margin.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(actual(row, column), expected(row, column), 1e-5) << row << "," << column;
}

} // namespace

TEST(TWSceneKitLightingAndAppearanceParameters, VocabularyIsTheTuningValuesAndResourceName)
{
    // The resource name belongs to the vocabulary though it isn't a number, which makes 23 names.
    // Comparing sets leaves the order open but catches both a missing and an extra name.
    QSet<QString> expected(tuningNames.begin(), tuningNames.end());
    expected.insert(QStringLiteral("resourceName"));
    EXPECT_EQ(Parameters::appearancePropertyNames(), expected);
}

TEST(TWSceneKitLightingAndAppearanceParameters, NewRecordIsAllZeroWithoutResourceName)
{
    const Parameters parameters;
    const QVariantMap list = parameters.propertyListRepresentation();
    // A missing key would also read as 0.0 in the loop below, so the size has to be checked as
    // well.
    EXPECT_EQ(list.size(), tuningNames.size());
    EXPECT_FALSE(list.contains(QStringLiteral("resourceName")));
    for (const QString &name : tuningNames)
        EXPECT_EQ(list.value(name).toDouble(), 0.0) << name.toStdString();
    EXPECT_TRUE(parameters.resourceName().isEmpty());
}

TEST(TWSceneKitLightingAndAppearanceParameters, EveryShippedResourceLoadsWithTheWholeVocabulary)
{
    // The default, the popover's, and whatever each finish names.
    QSet<QString> resources = {QStringLiteral("TWSceneKitLightingAndAppearanceParameters"),
                               QStringLiteral("TWSceneKitShelfEditingPopoverAppearanceParameters")};
    // Finishes may name the same file; the set makes sure that each resource is loaded once.
    for (const auto &[name, package] : TWSceneKitWoodTexturePackage::persistentNamesToWoodTexturePackages())
        resources.insert(package->lightingAndAppearanceParametersFile());
    for (const QString &resource : resources) {
        SCOPED_TRACE(resource.toStdString());
        const QString path = foundation::Bundle::main().pathForResource(resource, QStringLiteral("json"));
        ASSERT_FALSE(path.isEmpty()) << "missing from the resources";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        const QStringList keys = object.keys();
        // Fails for a key too many as well as for one too few. The files must not carry a
        // resourceName either, as the record takes that from the name it is asked to read.
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), QSet<QString>(tuningNames.begin(), tuningNames.end()));

        // Set up before the read so that it catches what the read logs. An unknown key or a value
        // of the wrong kind would leave a line here.
        const LogCapture log;
        // A new record for each resource: keys that a file lacks keep their earlier values, so a
        // shared record could hide a gap.
        Parameters parameters;
        EXPECT_TRUE(parameters.readParametersFromResourceName(resource));
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
        EXPECT_EQ(parameters.resourceName(), resource);
        for (const QString &name : tuningNames)
            EXPECT_EQ(parameters.valueForKey(name).toDouble(), object.value(name).toDouble()) << name.toStdString();
        // A usable camera: a positive field of view and distance at every zoom.
        EXPECT_GT(parameters.shelfView_yFovConstant(), 0.0);
        EXPECT_GT(parameters.shelfView_zDistanceMinimum(), 0.0);
    }
}

TEST(TWSceneKitLightingAndAppearanceParameters, ReadingTheSameNameAgainChangesNothing)
{
    // Kept in scope for the whole test, because the reads below look up the files written through
    // it.
    const TemporaryResources resources;
    resources.writeJson(QStringLiteral("TWSceneKitLightingAndAppearanceParameters"), distinctValues());
    resources.writeJson(QStringLiteral("Other"), {{QStringLiteral("ambientLight_intensity"), 0.25}});

    Parameters parameters;
    EXPECT_TRUE(parameters.readParametersFromResourceName());
    EXPECT_EQ(parameters.resourceName(), QStringLiteral("TWSceneKitLightingAndAppearanceParameters"));
    const auto values = distinctValues();
    EXPECT_EQ(parameters.ambientLight_intensity(), values.value(QStringLiteral("ambientLight_intensity")).toDouble());

    // A value that differs from the file's 10.5. If one of the next two calls read the file again,
    // it would be overwritten and the last check would fail.
    parameters.setAmbientLight_intensity(3.0);
    EXPECT_FALSE(
        parameters.readParametersFromResourceName(QStringLiteral("TWSceneKitLightingAndAppearanceParameters")));
    // Without an argument the default name is meant, and it counts as the same name as the one
    // spelled out above.
    EXPECT_FALSE(parameters.readParametersFromResourceName());
    EXPECT_EQ(parameters.ambientLight_intensity(), 3.0);

    // Another name applies, and keys it lacks keep their values.
    EXPECT_TRUE(parameters.readParametersFromResourceName(QStringLiteral("Other")));
    EXPECT_EQ(parameters.ambientLight_intensity(), 0.25);
    // "Other" holds just the ambient intensity, so the omni intensity is still the 11.5 of the
    // first file.
    EXPECT_EQ(parameters.omniLight_intensity(), values.value(QStringLiteral("omniLight_intensity")).toDouble());
    EXPECT_EQ(parameters.resourceName(), QStringLiteral("Other"));
}

TEST(TWSceneKitLightingAndAppearanceParameters, UnknownKeyIsLoggedAndTheRestApplies)
{
    const TemporaryResources resources;
    // The unknown key stands among good ones, and 30 is written as a whole number, which has to be
    // accepted as a double.
    resources.writeJson(QStringLiteral("Odd"), {{QStringLiteral("ambientLight_intensity"), 0.5},
                                                {QStringLiteral("ambientLight_colour"), 0.7},
                                                {QStringLiteral("shelfView_yFovConstant"), 30}});
    const LogCapture log;
    Parameters parameters;
    EXPECT_TRUE(parameters.readParametersFromResourceName(QStringLiteral("Odd")));
    EXPECT_TRUE(log.contains(QStringLiteral("setValuesForKeysWithPropertyList")));
    EXPECT_TRUE(log.contains(QStringLiteral(" unknown key: ambientLight_colour")));
    // Exactly one line: the two known keys are taken without a word.
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_EQ(parameters.ambientLight_intensity(), 0.5);
    EXPECT_EQ(parameters.shelfView_yFovConstant(), 30.0);
}

TEST(TWSceneKitLightingAndAppearanceParameters, ValueOfTheWrongKindIsLoggedPerKey)
{
    struct Case {
        const char *key;
        QVariant value;
    };
    const std::vector<Case> cases = {
        {"omniLight_intensity", QStringLiteral("bright")},
        {"omniLight_intensity", QVariantList{1, 2}},
        {"omniLight_intensity", QVariant()},
        {"omniLight_intensity", QVariantMap{{"a", 1}}},
        {"resourceName", 4},
    };
    for (const Case &c : cases) {
        // A null variant may have no type name, and a null pointer must not be streamed as text.
        SCOPED_TRACE(c.value.typeName() ? c.value.typeName() : "null");
        Parameters parameters;
        // Starts from a value other than 0, so that a failed conversion which still stored 0 would
        // be noticed.
        parameters.setOmniLight_intensity(0.4);
        const LogCapture log;
        // The good key travels in the same list, so the exception for its neighbour must be caught
        // per key and not end the whole call. Afterwards 0.4 is unchanged and 0.6 has arrived.
        parameters.setValuesForKeysWithPropertyList(
            {{QLatin1String(c.key), c.value}, {QStringLiteral("forwardLight_intensity"), 0.6}});
        EXPECT_TRUE(log.contains(QStringLiteral(": Exception! when setting key %1").arg(QLatin1String(c.key))))
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(parameters.omniLight_intensity(), 0.4);
        EXPECT_TRUE(parameters.resourceName().isEmpty());
        EXPECT_EQ(parameters.forwardLight_intensity(), 0.6);
    }
}

TEST(TWSceneKitLightingAndAppearanceParameters, PropertyListRoundTripKeepsResourceName)
{
    const TemporaryResources resources;
    resources.writeJson(QStringLiteral("Finish"), distinctValues());
    Parameters original;
    original.readParametersFromResourceName(QStringLiteral("Finish"));
    // Now that a resource has been read, the list carries its name; a new record leaves that key
    // out.
    const QVariantMap list = original.propertyListRepresentation();
    EXPECT_EQ(list.value(QStringLiteral("resourceName")).toString(), QStringLiteral("Finish"));

    // Through JSON text, as the tuning window saves and opens it.
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(list)).toJson();
    // Starts empty and gets everything from the list, including resourceName, which is set here
    // like any other key. No resource is read for it.
    Parameters copy;
    copy.setValuesForKeysWithPropertyList(QJsonDocument::fromJson(json).object().toVariantMap());
    // Exact comparison is fine, since numbers such as 1.5 and 22.5 have an exact binary form and
    // come back from JSON text unchanged.
    EXPECT_EQ(copy.propertyListRepresentation(), list);
    // The copy took the name from the file, so it will not read that resource again.
    EXPECT_FALSE(copy.readParametersFromResourceName(QStringLiteral("Finish")));
}

TEST(TWSceneKitLightingAndAppearanceParameters, BadFinishResourceFallsBackToTheDefault)
{
    const TemporaryResources resources;
    // The fallback. Its 0.3 is the sign that the default was read in place of the requested
    // resource.
    resources.writeJson(QStringLiteral("TWSceneKitLightingAndAppearanceParameters"),
                        {{QStringLiteral("ambientLight_intensity"), 0.3}});
    // One text that breaks off and can't be parsed, and one that parses but is an array and not an
    // object. The third name in the loop has no file at all.
    resources.write(QStringLiteral("Broken.json"), "{ \"ambientLight_intensity\": ");
    resources.write(QStringLiteral("List.json"), "[1, 2]");
    for (const QString &name : {QStringLiteral("Broken"), QStringLiteral("List"), QStringLiteral("Missing")}) {
        SCOPED_TRACE(name.toStdString());
        const LogCapture log;
        Parameters parameters;
        // Still true, because values were applied, though they came from the default. Each name
        // gets its own record and log, so that one case can't answer for another.
        EXPECT_TRUE(parameters.readParametersFromResourceName(name));
        EXPECT_EQ(parameters.ambientLight_intensity(), 0.3);
        EXPECT_TRUE(log.contains(QStringLiteral("\"%1\" unusable").arg(name)));
        // Not read again, so not logged again.
        EXPECT_FALSE(parameters.readParametersFromResourceName(name));
    }
}

TEST(TWSceneKitLightingAndAppearanceParameters, BadDefaultResourceRaises)
{
    // While this object exists, the shipped resources are not found, so at first there is no
    // default at all. The first two checks depend on nothing having been written yet.
    const TemporaryResources resources;
    const auto expectRaise = [](const QString &name) {
        Parameters parameters;
        try {
            parameters.readParametersFromResourceName(name);
            // Reached just when the read returns normally; a raised exception jumps past it.
            ADD_FAILURE() << "no exception for " << name.toStdString();
        } catch (const foundation::Exception &exception) {
            EXPECT_EQ(exception.name(), QStringLiteral("NSGenericException"));
            EXPECT_EQ(exception.reason(), QStringLiteral("Unable to load appearance from app bundle"));
        }
        // A failed read must not leave its name behind, or the next request for that name would be
        // taken as already done.
        EXPECT_TRUE(parameters.resourceName().isEmpty());
    };
    expectRaise({}); // missing
    // Fails twice over: the name has no file, and neither has the default it falls back to.
    expectRaise(QStringLiteral("Missing"));
    // Now the default exists but holds a bare string, which has no keys to read, so it is as
    // unusable as a missing file.
    resources.write(QStringLiteral("TWSceneKitLightingAndAppearanceParameters.json"), "\"just text\"");
    expectRaise({});
}

TEST(TWSceneKitLightingAndAppearanceParameters, ShadowGroupsSetTheirOwnProgram)
{
    Parameters parameters;
    parameters.setValuesForKeysWithPropertyList(distinctValues());
    // Pairs each apply method with the three numbers of its own group, so the same checks run for
    // all three groups.
    struct Case {
        void (Parameters::*apply)(const std::shared_ptr<TWSceneKitShadowProgram> &);
        double maxAlpha, gamma, radius;
    };
    // The numbers follow from the order in tuningNames: positions 0 to 2, 3 to 5 and 6 to 8, each
    // plus 1.5. No two are equal, so a mix-up between groups or between fields can't go unseen.
    const std::vector<Case> cases = {
        {&Parameters::applyToBookShadow, 1.5, 2.5, 3.5},
        {&Parameters::applyToBookAmbientShadow, 4.5, 5.5, 6.5},
        {&Parameters::applyToPlankShadow, 7.5, 8.5, 9.5},
    };
    for (const Case &c : cases) {
        // A new program for every case, so nothing remains from the group applied before.
        const auto program = TWSceneKitShadowProgram::init();
        ASSERT_TRUE(program);
        (parameters.*c.apply)(program);
        EXPECT_EQ(program->shadowMaxAlpha(), c.maxAlpha);
        EXPECT_EQ(program->shadowGamma(), c.gamma);
        EXPECT_EQ(program->lightRadius(), c.radius);
    }
}

TEST(TWSceneKitLightingAndAppearanceParameters, LightColoursFollowIntensityAndHue)
{
    struct Case {
        double ambient, omni, omniHue, forward, forwardHue;
    };
    // The first case has no hue variance and gives plain greys; the second shifts both coloured
    // lights.
    for (const Case &c : std::vector<Case>{{0.35, 0.75, 0.0, 0.5, 0.0}, {0.2, 0.6, 0.05, 0.9, 0.03}}) {
        Parameters parameters;
        parameters.setAmbientLight_intensity(c.ambient);
        parameters.setOmniLight_intensity(c.omni);
        parameters.setOmniLight_hueVariance(c.omniHue);
        parameters.setForwardLight_intensity(c.forward);
        parameters.setForwardLight_hueVariance(c.forwardHue);
        auto ambient = std::make_shared<scenegraph::Light>(scenegraph::LightType::Ambient);
        auto omni = std::make_shared<scenegraph::Light>(scenegraph::LightType::Omni);
        auto forward = std::make_shared<scenegraph::Light>(scenegraph::LightType::Directional);
        parameters.applyToAmbientLight(ambient);
        parameters.applyToOmniLight(omni);
        parameters.applyToForwardLight(forward);
        expectColor(ambient->color(), c.ambient, c.ambient, c.ambient);
        // The omni light leans to yellow: with 0.6 and 0.05, red and green become 0.65 and blue
        // 0.55.
        expectColor(omni->color(), c.omni + c.omniHue, c.omni + c.omniHue, c.omni - c.omniHue);
        // The forward intensity is divided by the square root of 2, and its hue leans the other
        // way, to blue. For 0.9 and 0.03 the level is about 0.636, so red and green are about
        // 0.606 and blue about 0.666.
        const double level = c.forward / std::sqrt(2.0);
        expectColor(forward->color(), level - c.forwardHue, level - c.forwardHue, level + c.forwardHue);
    }
}

TEST(TWSceneKitLightingAndAppearanceParameters, LeftForwardNodeAlwaysTurnsPositive)
{
    Parameters parameters;
    parameters.setForwardLightNode_horizontalAngle(0.4);
    parameters.setForwardLightNode_downwardAngle(0.3);
    auto left = std::make_shared<scenegraph::Node>();
    auto right = std::make_shared<scenegraph::Node>();
    // Several passes over the same pair: if the sign of the angle alternated from call to call,
    // the sides would be swapped on a later pass.
    for (int pass = 0; pass < 3; ++pass) {
        // One call sets both nodes. They share the downward angle, and the right one gets the
        // horizontal angle with its sign reversed.
        parameters.applyToForwardLightLeftNode(left, right);
        expectMatrixNear(left->transform(), turnThenTilt(0.4, 0.3));
        expectMatrixNear(right->transform(), turnThenTilt(-0.4, 0.3));
    }
    // A single node applied on its own between pairs does not shift the pairs that follow.
    parameters.applyPropertiesWithPrefix(QStringLiteral("forwardLightNode_"), right);
    parameters.applyToForwardLightLeftNode(left, right);
    expectMatrixNear(left->transform(), turnThenTilt(0.4, 0.3));
}

TEST(TWSceneKitLightingAndAppearanceParameters, ViewGroupsSetTheViewWithoutAnimation)
{
    Parameters parameters;
    parameters.setValuesForKeysWithPropertyList(distinctValues());
    RecordingShelfView view;
    parameters.applyToOmniLightNodeOfShelfView(&view);
    EXPECT_EQ(view.calls, QStringList({"omniLightVerticalOffsetFactor=13.5", "omniLightZFactor=14.5"}));
    // Starts a new record of calls, so the next comparison holds only what applyToShelfView does.
    view.calls.clear();
    // The view's own zoom, which is no tuning value. It must come back unchanged as the last call,
    // after the camera constants have been set.
    view.zoom = 0.25;
    parameters.applyToShelfView(&view);
    // The order of the calls is part of the check. The distance minimum is set before the
    // multiplier, though the names list them the other way round, hence 22.5 ahead of 21.5.
    EXPECT_EQ(view.calls, QStringList({"yFovConstant=19.5", "yFovMultiplier=20.5", "zDistanceMinimum=22.5",
                                       "zDistanceMultiplier=21.5", "normalizedZoom=0.25"}));
    EXPECT_FALSE(view.everAnimated);
    // Back at zero, so each transaction opened while applying has also been closed.
    EXPECT_EQ(scenegraph::Transaction::nestingLevel(), 0);
}

TEST(TWSceneKitLightingAndAppearanceParameters, TargetOfAnotherKindOrUnknownPrefixIsLeftAlone)
{
    Parameters parameters;
    parameters.setValuesForKeysWithPropertyList(distinctValues());
    auto light = std::make_shared<scenegraph::Light>(scenegraph::LightType::Omni);
    // A marker colour. With the values loaded above, an omni group that did reach the light would
    // replace it.
    light->setColor(Qt::red);
    auto node = std::make_shared<scenegraph::Node>();
    // Four ways to miss: a shadow group on a light, a prefix no group has, a light group on a
    // node, and a view that is null. None may raise or change its target.
    parameters.applyPropertiesWithPrefix(QStringLiteral("bookShadow_"), light);
    parameters.applyPropertiesWithPrefix(QStringLiteral("somethingElse_"), light);
    parameters.applyPropertiesWithPrefix(QStringLiteral("omniLight_"), node);
    // The cast gives the null pointer the view's type, so the call takes the same way as one with
    // a real view.
    parameters.applyPropertiesWithPrefix(QStringLiteral("shelfView_"),
                                         static_cast<TWSceneKitLightingAndAppearanceParametersShelfView *>(nullptr));
    EXPECT_EQ(light->color(), QColor(Qt::red));
    EXPECT_TRUE(node->transform().isIdentity());
}

TEST(TWSceneKitLiveLightingAndAppearanceParameters, ChangeByKeyReachesEveryLiveTargetOfItsGroup)
{
    auto parameters = std::make_shared<TWSceneKitLiveLightingAndAppearanceParameters>();
    parameters->setValuesForKeysWithPropertyList(distinctValues());
    auto first = std::make_shared<scenegraph::Light>(scenegraph::LightType::Omni);
    auto second = std::make_shared<scenegraph::Light>(scenegraph::LightType::Omni);
    auto ambient = std::make_shared<scenegraph::Light>(scenegraph::LightType::Ambient);
    parameters->applyToOmniLight(first);
    parameters->applyToOmniLight(second);
    // Applying the same target again must not add it a second time.
    parameters->applyToOmniLight(first); // remembered once
    parameters->applyToAmbientLight(ambient);
    // Held by a pointer of its own so that it can be destroyed halfway through the test.
    auto view = std::make_unique<RecordingShelfView>();
    parameters->applyToShelfView(view.get());
    parameters->applyToOmniLightNodeOfShelfView(view.get());
    // Drops the calls from the first application, so that later entries can come only from a
    // change by key.
    view->calls.clear();

    // Two keys of one group in a single list. Both lights end at 0.5 + 0.1 for red and green and
    // 0.5 - 0.1 for blue.
    parameters->setValuesForKeysWithPropertyList(
        {{QStringLiteral("omniLight_intensity"), 0.5}, {QStringLiteral("omniLight_hueVariance"), 0.1}});
    expectColor(first->color(), 0.6, 0.6, 0.4);
    expectColor(second->color(), 0.6, 0.6, 0.4);
    expectColor(ambient->color(), 10.5, 10.5, 10.5); // another group: untouched
    // "omniLight_" is not a prefix of the view's "omniLightNodeShelfViewHack_" values, and the reverse holds too.
    EXPECT_TRUE(view->calls.isEmpty());

    parameters->setValueForKey(0.75, QStringLiteral("omniLightNodeShelfViewHack_zFactor"));
    // One changed key sends its whole group again: the offset factor is still 13.5 and only the z
    // factor is new.
    EXPECT_EQ(view->calls, QStringList({"omniLightVerticalOffsetFactor=13.5", "omniLightZFactor=0.75"}));
    expectColor(first->color(), 0.6, 0.6, 0.4);

    // Gone targets are skipped.
    second.reset();
    view.reset();
    // The group's one target, the view, no longer exists, so this change must pass without
    // touching it.
    parameters->setValueForKey(0.25, QStringLiteral("shelfView_yFovConstant"));
    parameters->setValueForKey(0.3, QStringLiteral("omniLight_intensity"));
    // The light that remains still follows: 0.3 plus and minus the hue variance of 0.1 set
    // earlier.
    expectColor(first->color(), 0.4, 0.4, 0.2);
}

TEST(TWSceneKitLiveLightingAndAppearanceParameters, ForwardNodesKeepTheirSidesWhenTuned)
{
    auto parameters = std::make_shared<TWSceneKitLiveLightingAndAppearanceParameters>();
    parameters->setForwardLightNode_horizontalAngle(0.4);
    auto left = std::make_shared<scenegraph::Node>();
    auto right = std::make_shared<scenegraph::Node>();
    parameters->applyToForwardLightLeftNode(left, right);
    // The pair is applied twice on purpose. Remembering it again must neither swap the sides nor
    // turn the nodes twice on a later change.
    parameters->applyToForwardLightLeftNode(left, right);
    // Each change by key sets both nodes anew from the current angles. After the second one they
    // stand at 0.2 downward and 0.5 to either side.
    parameters->setValueForKey(0.2, QStringLiteral("forwardLightNode_downwardAngle"));
    parameters->setValueForKey(0.5, QStringLiteral("forwardLightNode_horizontalAngle"));
    expectMatrixNear(left->transform(), turnThenTilt(0.5, 0.2));
    expectMatrixNear(right->transform(), turnThenTilt(-0.5, 0.2));
}

TEST(TWSceneKitLiveLightingAndAppearanceParameters, ShadowProgramsFollowTuning)
{
    auto parameters = std::make_shared<TWSceneKitLiveLightingAndAppearanceParameters>();
    const auto book = TWSceneKitShadowProgram::init();
    const auto plank = TWSceneKitShadowProgram::init();
    ASSERT_TRUE(book && plank);
    parameters->applyToBookShadow(book);
    parameters->applyToPlankShadow(plank);
    parameters->setValueForKey(0.45, QStringLiteral("bookShadow_shadowMaxAlpha"));
    EXPECT_EQ(book->shadowMaxAlpha(), 0.45);
    // The new record is all zero, and that is what the plank program was given. A change to the
    // book group must leave it there.
    EXPECT_EQ(plank->shadowMaxAlpha(), 0.0);
}
