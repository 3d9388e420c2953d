/*
 * Shows the media of one type on a root shelf as a source, by handing the shelf source base class
 * a predicate on shelf and type. It asks for visibility only while it has media, and announces
 * that value again whenever the arranged media change.
 */
#include "TWAllMediaOfATypeShelfSourceViewController.h"

#include "ArrayController.h"
#include "KeyValueCoding.h"
#include "ObservationToken.h"
#include "Predicate.h"
#include "StringWithFormat.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedRootShelf.h"

// The base class is initialised before m_mediaType, so it reads mediaType before the move empties
// it.
TWAllMediaOfATypeShelfSourceViewController::TWAllMediaOfATypeShelfSourceViewController(
    TWSourceViewController *parentSource, std::shared_ptr<TWManagedRootShelf> rootShelf, QString mediaType)
    : TWShelfSourceViewController(
          parentSource, rootShelf, TWManagedPhysicalMedium::localizedPluralNameForMediaType(mediaType), QString(),
          TWMediumEntityName,
          foundation::Predicate::predicateWithFormat(QStringLiteral("rootShelf = %@ AND type = %@"),
                                                     {foundation::objectValue(rootShelf), mediaType}),
          rootShelf && rootShelf->isInUsersPersonalLibrary()),
      m_mediaType(std::move(mediaType))
{
    if (appkit::ArrayController *controller = mediaArrayController()) {
        m_mediaObserver = controller->observe(QStringLiteral("arrangedObjects"), {}, [this](const auto &) {
            // The value is computed on request, so this pair is what tells observers to ask again.
            willChangeValueForKey(QStringLiteral("wantsVisibilityWhenStatic"));
            didChangeValueForKey(QStringLiteral("wantsVisibilityWhenStatic"));
        });
    }
}

TWAllMediaOfATypeShelfSourceViewController::~TWAllMediaOfATypeShelfSourceViewController()
{
    // The observer's action captures this and must not outlive it.
    if (m_mediaObserver)
        m_mediaObserver->invalidate();
}

TWSourcePersistentIdentifier TWAllMediaOfATypeShelfSourceViewController::sourcePersistentIdentifier() const
{
    // A shelf identifier "A" and type "B" give "A/AllMediaOfAType/B".
    return foundation::stringWithFormat(QStringLiteral("%@/AllMediaOfAType/%@"), rootShelfIdentifier(), m_mediaType);
}

bool TWAllMediaOfATypeShelfSourceViewController::wantsVisibilityWhenStatic() const
{
    return !media().isEmpty();
}
