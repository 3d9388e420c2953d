#include "TWSourceViewController.h"

TWSourceViewController::TWSourceViewController(QString title) : m_title(std::move(title)) {}

TWSourceViewController::~TWSourceViewController() = default;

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
    if (mediaType.isEmpty() || m_acceptedFilterMediaTypes.isEmpty() || m_acceptedFilterMediaTypes.contains(mediaType))
        return true;
    if (errorText)
        *errorText = QStringLiteral("This shelf can\u2019t show %1 items.").arg(mediaType);
    return false;
}

void TWSourceViewController::setLocalizedErrorString(const QString &text)
{
    changeValueForKey(QStringLiteral("localizedErrorString"), [&] { m_localizedErrorString = text; });
}

void TWSourceViewController::addChildSource(std::shared_ptr<TWSourceViewController> source)
{
    if (source)
        m_childSources.append(std::move(source));
}

QList<TWSourceViewController *> TWSourceViewController::flattenedChildSources() const
{
    QList<TWSourceViewController *> sources;
    for (const auto &child : m_childSources) {
        sources.append(child.get());
        sources.append(child->flattenedChildSources());
    }
    return sources;
}

QVariant TWSourceViewController::valueForKey(const QString &key) const
{
    if (key == u"title")
        return m_title;
    if (key == u"titleForMenusAndUndo")
        return titleForMenusAndUndo();
    if (key == u"normalizedProgress")
        return m_normalizedProgress;
    if (key == u"filterMediaType")
        return m_filterMediaType.isNull() ? QVariant() : QVariant(m_filterMediaType);
    if (key == u"localizedErrorString")
        return m_localizedErrorString.isNull() ? QVariant() : QVariant(m_localizedErrorString);
    // Scripting element keys: the items of the source, none until the source list serves them.
    if (key.endsWith(u"ForAppleScript"))
        return QVariantList();
    return KeyValueObject::valueForKey(key);
}

void TWSourceViewController::setValueForKey(const QVariant &value, const QString &key)
{
    if (key == u"title")
        setTitle(value.toString());
    else if (key == u"filterMediaType")
        setFilterMediaType(foundation::isNil(value) ? QString() : value.toString());
    else if (key == u"localizedErrorString")
        setLocalizedErrorString(foundation::isNil(value) ? QString() : value.toString());
    else
        KeyValueObject::setValueForKey(value, key);
}
