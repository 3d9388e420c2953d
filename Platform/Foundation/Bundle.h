#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace foundation {

// The application's resources folder and information dictionary. The application sets the information
// dictionary once at start, before any other thread runs.
class Bundle {
public:
    static Bundle &main();

    // $BRAMBLY_RESOURCES_DIR when set, else the share folder installed beside the program; empty when neither.
    QString resourcePath() const;
    void setResourcePath(const QString &path);

    // The path of "<name>.<type>" in the resources (or their subdirectory), or a null string when missing.
    QString pathForResource(const QString &name, const QString &type, const QString &subdirectory = {}) const;

    QVariantMap infoDictionary() const { return m_infoDictionary; }
    void setInfoDictionary(const QVariantMap &info) { m_infoDictionary = info; }
    QVariant objectForInfoDictionaryKey(const QString &key) const { return m_infoDictionary.value(key); }

private:
    QString m_resourcePath;
    QVariantMap m_infoDictionary;
};

} // namespace foundation
