#include "StringTable.h"

#include "Bundle.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMutex>

namespace foundation {

namespace {

// Reads the "key" = "value"; pairs of a strings file; comments and anything malformed are skipped.
QHash<QString, QString> readStringsFile(const QString &path)
{
    QHash<QString, QString> table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QString text = QString::fromUtf8(file.readAll());
    qsizetype i = 0;
    const auto skipSpaceAndComments = [&] {
        while (i < text.size()) {
            if (text.at(i).isSpace()) {
                ++i;
            } else if (text.mid(i, 2) == u"//") {
                const qsizetype end = text.indexOf(u'\n', i);
                i = end < 0 ? text.size() : end + 1;
            } else if (text.mid(i, 2) == u"/*") {
                const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
                i = end < 0 ? text.size() : end + 2;
            } else {
                return;
            }
        }
    };
    const auto readQuoted = [&](QString &out) {
        if (i >= text.size() || text.at(i) != u'"')
            return false;
        for (++i; i < text.size(); ++i) {
            QChar c = text.at(i);
            if (c == u'"') {
                ++i;
                return true;
            }
            if (c == u'\\' && i + 1 < text.size()) {
                c = text.at(++i);
                if (c == u'n')
                    c = u'\n';
                else if (c == u't')
                    c = u'\t';
            }
            out += c;
        }
        return false;
    };
    while (true) {
        skipSpaceAndComments();
        QString key, value;
        if (!readQuoted(key))
            break;
        skipSpaceAndComments();
        if (i >= text.size() || text.at(i++) != u'=')
            break;
        skipSpaceAndComments();
        if (!readQuoted(value))
            break;
        skipSpaceAndComments();
        if (i < text.size() && text.at(i) == u';')
            ++i;
        table.insert(key, value);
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
        const QString path = Bundle::main().pathForResource(table, QStringLiteral("strings"), QStringLiteral("en.lproj"));
        found = tables.insert(table, path.isEmpty() ? QHash<QString, QString>() : readStringsFile(path));
    }
    return found->value(key, key);
}

} // namespace foundation
