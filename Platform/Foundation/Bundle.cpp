/*
 * Locates the resources folder and builds paths to files in it. A folder given to
 * setResourcePath() takes precedence; while none is set, each lookup searches afresh, first the
 * environment and then beside the executable. pathForResource() builds on that result and answers
 * a null string when the folder, subdirectory or file is missing.
 */
#include "Bundle.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace foundation {

namespace {

QString findResourcePath()
{
    const QString fromEnvironment = qEnvironmentVariable("BRAMBLY_RESOURCES_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // applicationDirPath() needs the application object, so until one exists only the environment
    // variable can supply a folder.
    if (!QCoreApplication::instance())
        return {};
    const QString installed =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/brambly-library/Resources"));
    return QFileInfo(installed).isDir() ? QDir::cleanPath(installed) : QString();
}

} // namespace

Bundle &Bundle::main()
{
    static Bundle bundle;
    return bundle;
}

QString Bundle::resourcePath() const
{
    return m_resourcePath.isEmpty() ? findResourcePath() : m_resourcePath;
}

void Bundle::setResourcePath(const QString &path)
{
    m_resourcePath = path;
}

QString Bundle::pathForResource(const QString &name, const QString &type, const QString &subdirectory) const
{
    const QString resources = resourcePath();
    if (resources.isEmpty())
        return {};
    QDir folder(resources);
    if (!subdirectory.isEmpty() && !folder.cd(subdirectory))
        return {};
    const QString fileName = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    const QString path = folder.filePath(fileName);
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace foundation
