/*
 * Lets a test feed parameter JSON through the main bundle and read back, in order, what was then
 * set on a shelf view. While a TemporaryResources lives, the shared main bundle looks in its
 * folder, so it has to exist before the code under test resolves a resource. RecordingShelfView
 * turns its setter overrides into text entries in one list, which shows both the values and their
 * order.
 */
#pragma once

#include "Bundle.h"
#include "TWSceneKitLightingAndAppearanceParametersShelfView.h"
#include "Transaction.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariantMap>

// Fixtures of the appearance parameters' tests: a resources folder of their own, and a bookshelf view that writes
// down what it is told.
namespace appearance_test_support {

// Points the bundle at a temporary resources folder while alive.
class TemporaryResources {
public:
    TemporaryResources() : m_previous(foundation::Bundle::main().resourcePath())
    {
        foundation::Bundle::main().setResourcePath(m_directory.path());
    }
    // The body runs before the members are destroyed, so the bundle stops pointing at the folder
    // before QTemporaryDir deletes it.
    ~TemporaryResources() { foundation::Bundle::main().setResourcePath(m_previous); }
    TemporaryResources(const TemporaryResources &) = delete;
    TemporaryResources &operator=(const TemporaryResources &) = delete;

    QString path() const { return m_directory.path(); }
    void write(const QString &fileName, const QByteArray &bytes) const
    {
        QFile file(m_directory.filePath(fileName));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    void writeJson(const QString &resourceName, const QVariantMap &values) const
    {
        write(resourceName + QStringLiteral(".json"), QJsonDocument(QJsonObject::fromVariantMap(values)).toJson());
    }

private:
    QTemporaryDir m_directory;
    QString m_previous;
};

// Records each call as "name=value", and whether the changes would animate.
class RecordingShelfView : public TWSceneKitLightingAndAppearanceParametersShelfView {
public:
    void setOmniLightVerticalOffsetFactor(double factor) override { record("omniLightVerticalOffsetFactor", factor); }
    void setOmniLightZFactor(double factor) override { record("omniLightZFactor", factor); }
    void setYFovConstant(double degrees) override { record("yFovConstant", degrees); }
    void setYFovMultiplier(double degreesPerInch) override { record("yFovMultiplier", degreesPerInch); }
    void setZDistanceMinimum(double inches) override { record("zDistanceMinimum", inches); }
    void setZDistanceMultiplier(double inches) override { record("zDistanceMultiplier", inches); }
    double normalizedZoom() const override { return zoom; }
    // Keeps the value as well as recording it, so a later normalizedZoom() returns what was set
    // last instead of the initial 0.8.
    void setNormalizedZoom(double value) override
    {
        zoom = value;
        record("normalizedZoom", value);
    }

    QStringList calls;
    bool everAnimated = false;
    double zoom = 0.8;

private:
    void record(const char *name, double value)
    {
        calls.append(QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(value));
        // A change counts as unanimated only inside an open transaction with actions disabled.
        // Nothing here resets the flag, so a single call outside such a transaction leaves it
        // true.
        if (!scenegraph::Transaction::disableActions() || scenegraph::Transaction::nestingLevel() == 0)
            everAnimated = true;
    }
};

} // namespace appearance_test_support
