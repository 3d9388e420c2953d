#include "BookshelfShaderResources.h"

#include <QtCore/QFile>

// Resources of a static library register only when asked to, from outside any namespace.
static void registerBookshelfShaders()
{
    Q_INIT_RESOURCE(BookshelfShaders);
}

namespace bookshelf {

QString builtInShaderFolder()
{
    static const bool registered = (registerBookshelfShaders(), true);
    (void)registered;
    return QStringLiteral(":/bookshelf/shaders");
}

QString builtInShaderSource(const QString &fileName)
{
    QFile file(builtInShaderFolder() + QLatin1Char('/') + fileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace bookshelf
