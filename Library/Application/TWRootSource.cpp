#include "TWRootSource.h"

#include "TWLibraryHeaderSource.h"

TWRootSource::TWRootSource(LibraryDocument *libraryDocument)
    : m_libraryDocument(libraryDocument), m_libraryHeaderSource(std::make_shared<TWLibraryHeaderSource>()),
      m_userShelvesHeaderSource(std::make_shared<TWSourceViewController>(QStringLiteral("Shelves"))),
      m_publishHeaderSource(std::make_shared<TWSourceViewController>(QStringLiteral("Publish"))),
      m_friendsHeaderSource(std::make_shared<TWSourceViewController>(QStringLiteral("Friends")))
{
    addChildSource(m_libraryHeaderSource);
    addChildSource(m_userShelvesHeaderSource);
    addChildSource(m_publishHeaderSource);
    addChildSource(m_friendsHeaderSource);
}

TWRootSource::~TWRootSource() = default;

QVariant TWRootSource::valueForKey(const QString &key) const
{
    if (key == u"libraryHeaderSource")
        return foundation::objectValue(std::static_pointer_cast<TWSourceViewController>(m_libraryHeaderSource));
    if (key == u"userShelvesHeaderSource")
        return foundation::objectValue(m_userShelvesHeaderSource);
    if (key == u"publishHeaderSource")
        return foundation::objectValue(m_publishHeaderSource);
    if (key == u"friendsHeaderSource")
        return foundation::objectValue(m_friendsHeaderSource);
    return TWSourceViewController::valueForKey(key);
}
