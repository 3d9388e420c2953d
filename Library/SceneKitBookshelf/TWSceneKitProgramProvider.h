#pragma once

#include "KeyValueObject.h"

#include <QtCore/QUrl>

#include <memory>

namespace foundation {
class ObservationToken;
}
class TWSceneKitShaderSourceFile;

// The shader texts of one basename ("<basename>.vs" and "<basename>.fs" in the shader folder), republished as
// "validatedVertexShaderString" and "validatedFragmentShaderString" (both observable) only once the pair compiles
// and links, so a broken edit leaves the last good pair in force. One shared provider per basename, alive while
// some program controller holds it. Main thread only (validation makes a GL context of its own).
class TWSceneKitProgramProvider : public foundation::KeyValueObject {
public:
    // The live provider of the basename, made when there is none; null when its files cannot be read.
    static std::shared_ptr<TWSceneKitProgramProvider> sharedProgramProviderWithBasename(const QString &basename);
    // A new provider; null for an empty basename or when either file cannot be read.
    static std::shared_ptr<TWSceneKitProgramProvider> initWithShaderBasename(const QString &basename);
    ~TWSceneKitProgramProvider() override;

    // The folder of the shader files: the resources' "Shaders/Bookshelf" folder, or the copies built into the
    // program when the resources have none.
    static QUrl enclosingShaderDirectoryURL();

    QString shaderBasename() const { return m_shaderBasename; }
    // Null until a pair has compiled and linked.
    QString validatedVertexShaderString() const { return m_validatedVertexShaderString; }
    QString validatedFragmentShaderString() const { return m_validatedFragmentShaderString; }

    // Compiles and links the files' current texts on a throw-away context; when they build, publishes them (both
    // stored before observers of either are told). Failures are logged with the compiler's log.
    void updateValidatedShaderStrings();

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override;

private:
    TWSceneKitProgramProvider() = default;

    QString m_shaderBasename;
    std::shared_ptr<TWSceneKitShaderSourceFile> m_vertexShaderSourceFile;
    std::shared_ptr<TWSceneKitShaderSourceFile> m_fragmentShaderSourceFile;
    QString m_validatedVertexShaderString;
    QString m_validatedFragmentShaderString;
    // Last, so they end before the files they watch.
    std::shared_ptr<foundation::ObservationToken> m_vertexObservation;
    std::shared_ptr<foundation::ObservationToken> m_fragmentObservation;
};
