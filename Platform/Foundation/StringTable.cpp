/*
 * Looks up display texts in string tables, each read from the main bundle when first asked for and
 * then kept until the process ends. One mutex guards the shared cache and stays held while a table
 * loads, so two threads cannot load the same table at once.
 */
#include "StringTable.h"

#include "Bundle.h"
#include "Error.h"
#include "PropertyList.h"
#include "PropertyListOpenStepFormat.h"
#include "PropertyListSerialization.h"
#include "SystemLog.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMutex>

namespace foundation {

namespace {

// A table that cannot be read is logged and left empty, so its texts show as their keys.
QHash<QString, QString> readStringsFile(const QString &path)
{
    QHash<QString, QString> table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logToSystem(QStringLiteral("Cannot open the string table %1: %2").arg(path, file.errorString()));
        return table;
    }
    Error error;
    const QVariantMap entries = PropertyListOpenStepFormat::readStringsTable(file.readAll(), &error);
    // An error does not end the read: whatever entries the parser handed back still go through the
    // loop below.
    if (error) {
        logToSystem(QStringLiteral("Cannot read the string table %1: %2")
                        .arg(path, error.userInfo().value(DebugDescriptionErrorKey).toString()));
    }
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (const auto text = propertyListValue<QString>(it.value()))
            table.insert(it.key(), *text);
    }
    return table;
}

} // namespace

QString localizedString(const QString &key, const QString &table)
{
    static QMutex mutex;
    static QHash<QString, QHash<QString, QString>> tables;
    QMutexLocker lock(&mutex);
    auto found = tables.find(table);
    if (found == tables.end()) {
        const QString path =
            Bundle::main().pathForResource(table, QStringLiteral("strings"), QStringLiteral("en.lproj"));
        // A table without a path is stored as an empty one, so the bundle is not searched again at
        // the next lookup.
        found = tables.insert(table, path.isEmpty() ? QHash<QString, QString>() : readStringsFile(path));
    }
    return found->value(key, key);
}

} // namespace foundation
