/*
 * Holds the state of one source and its place in a tree. Setters change their member through the
 * change helpers of KeyValueObject under a named key, and several of these keys can also be read
 * or written through valueForKey and setValueForKey. Children are owned through shared pointers
 * while the parent is a bare back pointer, and the root and the document are found by walking up.
 * The view is loaded on first use through loadView, which subclasses override.
 */
#include "TWSourceViewController.h"

#include "TWRootSource.h"

#include <QtWidgets/QWidget>

TWSourceViewController::TWSourceViewController(QString title, QString persistentIdentifier)
    : m_title(std::move(title)), m_persistentIdentifier(std::move(persistentIdentifier))
{
}

TWSourceViewController::~TWSourceViewController()
{
    // A view no window took is the source's own.
    if (m_view && !m_view->parent())
        delete m_view;
}

void TWSourceViewController::setTitle(const QString &title)
{
    changeValueForKey(QStringLiteral("title"), [&] { m_title = title; });
}

void TWSourceViewController::setOperationInProgress(bool inProgress)
{
    changeValueForKey(QStringLiteral("hasOperationInProgress"), [&] { m_operationInProgress = inProgress; });
}

void TWSourceViewController::setNormalizedProgress(double progress)
{
    changeValueForKey(QStringLiteral("normalizedProgress"), [&] { m_normalizedProgress = progress; });
}

void TWSourceViewController::setFilterMediaType(const QString &mediaType)
{
    changeValueForKey(QStringLiteral("filterMediaType"), [&] { m_filterMediaType = mediaType; });
}

bool TWSourceViewController::validateFilterMediaType(const QString &mediaType, QString *errorText) const
{
    // An empty type, meaning no filter, passes, and so does any type when no list was set. With a
    // list of Book alone, Movie is refused and errorText, if given, gets the message.
    if (mediaType.isEmpty() || m_acceptedFilterMediaTypes.isEmpty() || m_acceptedFilterMediaTypes.contains(mediaType))
        return true;
    if (errorText)
        *errorText = QStringLiteral("This shelf can\u2019t show %1 items.").arg(mediaType);
    return false;
}

QString TWSourceViewController::mostInclusiveFilterMediaType() const
{
    return m_acceptedFilterMediaTypes.size() == 1 ? m_acceptedFilterMediaTypes.constFirst() : QString();
}

void TWSourceViewController::setLocalizedErrorString(const QString &text)
{
    changeValueForKey(QStringLiteral("localizedErrorString"), [&] { m_localizedErrorString = text; });
}

TWRootSource *TWSourceViewController::rootSource() const
{
    const TWSourceViewController *source = this;
    while (source->m_parentSource)
        source = source->m_parentSource;
    // A branch not yet attached under a root ends at an ordinary source, and the cast then gives
    // null, so callers must check the result.
    return dynamic_cast<TWRootSource *>(const_cast<TWSourceViewController *>(source));
}

LibraryDocument *TWSourceViewController::libraryDocument() const
{
    const TWRootSource *root = rootSource();
    return root ? root->libraryDocument() : nullptr;
}

void TWSourceViewController::addChildSource(std::shared_ptr<TWSourceViewController> source)
{
    if (!source)
        return;
    // The back pointer is unowned, and the source isn't taken out of a former parent here, so a
    // source belongs under a single parent.
    source->m_parentSource = this;
    m_childSources.append(std::move(source));
}

QList<TWSourceViewController *> TWSourceViewController::flattenedChildSources() const
{
    QList<TWSourceViewController *> sources;
    for (const auto &child : m_childSources) {
        // A child comes right before its own descendants: A with the child A1, followed by B,
        // gives A, A1, B.
        sources.append(child.get());
        sources.append(child->flattenedChildSources());
    }
    return sources;
}

QList<TWSourceViewController *> TWSourceViewController::flattenedVisibleChildSources() const
{
    const TWRootSource *root = rootSource();
    const bool editing = root && root->isEditing();
    QList<TWSourceViewController *> sources;
    for (const auto &child : m_childSources) {
        // Outside editing, a hidden child takes its whole branch out of the list.
        if (!editing && !child->wantsVisibilityWhenStatic())
            continue;
        sources.append(child.get());
        sources.append(child->flattenedVisibleChildSources());
    }
    return sources;
}

QWidget *TWSourceViewController::view()
{
    if (!m_viewLoaded) {
        // Set before loadView runs, so a call to view() from inside loadView gets null rather than
        // recursing, and a null result isn't tried again.
        m_viewLoaded = true;
        m_view = loadView();
    }
    return m_view;
}

void TWSourceViewController::setRightPaneViewControllerClass(const QString &className)
{
    changeValueIfDifferent(QStringLiteral("rightPaneViewControllerClass"), m_rightPaneViewControllerClass, className);
}

QVariant TWSourceViewController::valueForKey(const QString &key) const
{
    if (key == u"title")
        return m_title;
    if (key == u"titleForMenusAndUndo")
        return titleForMenusAndUndo();
    if (key == u"sourcePersistentIdentifier")
        return m_persistentIdentifier;
    if (key == u"normalizedProgress")
        return m_normalizedProgress;
    // Null and empty differ here: a null string reads as nil, an empty one as an empty string.
    if (key == u"filterMediaType")
        return m_filterMediaType.isNull() ? QVariant() : QVariant(m_filterMediaType);
    if (key == u"localizedErrorString")
        return m_localizedErrorString.isNull() ? QVariant() : QVariant(m_localizedErrorString);
    if (key == u"rightPaneViewControllerClass")
        return m_rightPaneViewControllerClass.isEmpty() ? QVariant() : QVariant(m_rightPaneViewControllerClass);
    // Scripting element keys: the items of the source, none until the source list serves them.
    if (key.endsWith(u"ForAppleScript"))
        return QVariantList();
    return KeyValueObject::valueForKey(key);
}

void TWSourceViewController::setValueForKey(const QVariant &value, const QString &key)
{
    // Nil becomes a null string for the filter and the error text, so reading the key back gives
    // nil again. Keys without a branch here go to the base class.
    if (key == u"title")
        setTitle(value.toString());
    else if (key == u"filterMediaType")
        setFilterMediaType(foundation::isNil(value) ? QString() : value.toString());
    else if (key == u"localizedErrorString")
        setLocalizedErrorString(foundation::isNil(value) ? QString() : value.toString());
    else
        KeyValueObject::setValueForKey(value, key);
}
