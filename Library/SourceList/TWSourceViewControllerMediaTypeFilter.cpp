// The media-type filter of a source: the types its items have, which filters are valid, and the matrix of type
// buttons in its view (column 0 shows every type).
#include "TWSourceViewController.h"

#include "BKStringExtensions.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObservationToken.h"
#include "Predicate.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWExpectImageNamed.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLayout>
#include <QtWidgets/QToolButton>

namespace {

// The dynamic property that carries a type button's media type. Column 0 is made without it, so
// reading it there gives an empty string.
const char *representedObjectProperty = "representedObject";
constexpr int filterImageSize = 16;

// The house image of the "all types" column, made once for the process.
const QIcon &houseIcon()
{
    // The lambda runs on the first call, and its result is kept even when the image is missing: a
    // null icon is not looked up again.
    static const QIcon icon = [] {
        const QImage image = TWExpectImageNamed::imageNamed(QStringLiteral("House Template"), true);
        return image.isNull() ? QIcon()
                              : QIcon(QPixmap::fromImage(image.scaled(filterImageSize, filterImageSize,
                                                                      Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }();
    return icon;
}

QIcon typeIcon(const QString &mediaType)
{
    // The type's own name forms the image name, so a type "X" looks for "X Template". A missing
    // image leaves the button with a null icon and its tooltip.
    const QImage image =
        TWExpectImageNamed::imageNamed(foundation::stringWithFormat(QStringLiteral("%@ Template"), mediaType), true);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// Native types first, in their order; the others (media-library kinds) after them, by name.
QStringList sortedMediaTypes(const QSet<QString> &types)
{
    const QStringList &native = TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes();
    QStringList sorted(types.begin(), types.end());
    std::sort(sorted.begin(), sorted.end(), [&](const QString &a, const QString &b) {
        const qsizetype ia = native.indexOf(a), ib = native.indexOf(b);
        // A type missing from the native list ranks just past its end: with three native types
        // these have ranks 0 to 2 and an unknown one has 3. Unknown types therefore tie with one
        // another and fall back to comparing names, which keeps the order strict, as std::sort
        // requires.
        const qsizetype ra = ia < 0 ? native.size() : ia, rb = ib < 0 ? native.size() : ib;
        return ra != rb ? ra < rb : a < b;
    });
    return sorted;
}

QWidget *matrixWidget(const QButtonGroup *matrix)
{
    // The container is the button group's parent. The result is null when there is no group or its
    // parent is not a widget, so callers test it.
    return matrix ? qobject_cast<QWidget *>(matrix->parent()) : nullptr;
}

} // namespace

// Null means "no filter", so callers must not evaluate the result for an empty type. Items without
// a type pass whatever type is chosen, because of the second half of the condition.
std::shared_ptr<const foundation::Predicate>
TWSourceViewController::filterPredicateForMediaType(const QString &mediaType)
{
    if (mediaType.isEmpty())
        return nullptr;
    return foundation::Predicate::predicateWithFormat(QStringLiteral("%K = %@ OR %K = NULL"),
                                                      {QStringLiteral("type"), mediaType, QStringLiteral("type")});
}

QSet<QString> TWSourceViewController::mediaTypesAvailable() const
{
    QList<std::shared_ptr<TWManagedAbstractMedium>> media;
    for (const auto &object : this->media())
        if (auto medium = std::dynamic_pointer_cast<TWManagedAbstractMedium>(object))
            media.append(std::move(medium));
    return TWManagedPhysicalMedium::mediaTypesRepresentedInMedia(media);
}

void TWSourceViewController::setFilterMediaType(const QString &mediaType)
{
    // A null and an empty QString compare equal in Qt, so nullness is compared as well; going from
    // one to the other still counts as a change and is announced.
    if (mediaType == m_filterMediaType && mediaType.isNull() == m_filterMediaType.isNull())
        return;
    changeValueForKey(QStringLiteral("filterMediaType"), [&] { m_filterMediaType = mediaType; });
}

bool TWSourceViewController::validateFilterMediaType(const QString &mediaType) const
{
    // With one shown type, that type is the valid filter and the empty one is not. With two or
    // more, the empty filter is valid too, and with none it is the sole valid one. The test uses
    // the types last put into the matrix, not freshly computed ones.
    if (m_shownMediaTypes.size() == 1)
        return !mediaType.isEmpty() && m_shownMediaTypes.contains(mediaType);
    return mediaType.isEmpty() || m_shownMediaTypes.contains(mediaType);
}

QString TWSourceViewController::mostInclusiveFilterMediaType() const
{
    // The widest filter is the type itself when just one is shown, and otherwise null, which lets
    // everything through.
    return m_shownMediaTypes.size() == 1 ? *m_shownMediaTypes.cbegin() : QString();
}

// Widens the filter when it would hide some of the given media. Media that are not on this source
// do not count, and an empty filter hides nothing, so both cases end early; the predicate below is
// therefore not null.
void TWSourceViewController::changeFilterMediaTypeToIncludeMedia(const TWMediaList &media)
{
    const TWMediaList onSource = mediaOnSourceInMedia(media);
    if (onSource.isEmpty() || m_filterMediaType.isEmpty())
        return;
    const auto predicate = filterPredicateForMediaType(m_filterMediaType);
    qsizetype passing = 0;
    for (const auto &medium : onSource)
        if (predicate->evaluateWithObject(foundation::objectValue(medium)))
            ++passing;
    // One hidden item is enough: with three on the source and two passing, 2 < 3 widens the
    // filter.
    if (passing < onSource.size())
        setFilterMediaType(mostInclusiveFilterMediaType());
}

int TWSourceViewController::mediaFilterSelectedIndex() const
{
    const QButtonGroup *matrix = m_mediaTypeFilterButtonMatrix;
    if (!matrix || matrix->buttons().size() <= 1)
        return 0;
    const int columns = int(matrix->buttons().size());
    // Button ids equal column numbers, as updateMediaTypeFilterButtonMatrix() assigns them. A
    // filter type without a button of its own falls through to column 0.
    for (int column = 1; column < columns; ++column)
        if (QAbstractButton *button = matrix->button(column);
            button && button->property(representedObjectProperty).toString() == m_filterMediaType &&
            !m_filterMediaType.isEmpty())
            return column;
    return 0;
}

void TWSourceViewController::setMediaFilterSelectedIndex(int index)
{
    // The clicked button is what counts; the index only says that the user chose.
    Q_UNUSED(index);
    const QButtonGroup *matrix = m_mediaTypeFilterButtonMatrix;
    if (!matrix)
        return;
    QAbstractButton *selected = matrix->checkedButton();
    const QString type =
        selected && matrix->id(selected) > 0 ? selected->property(representedObjectProperty).toString() : QString();
    setFilterMediaType(type);
}

bool TWSourceViewController::isDisplayedSource() const
{
    const LibraryDocument *document = libraryDocument();
    return document && document->displayedSource().get() == this;
}

void TWSourceViewController::setMediaTypeFilterButtonMatrix(QButtonGroup *matrix)
{
    m_mediaTypeFilterButtonMatrix = matrix;
    // The flag is set before the call and not reset when the matrix is taken away, so the
    // observers that preparation adds are registered once per controller.
    if (matrix && !m_mediaTypeFilterButtonMatrixPrepared) {
        m_mediaTypeFilterButtonMatrixPrepared = true;
        prepareMediaTypeFilterButtonMatrix();
    }
}

void TWSourceViewController::prepareMediaTypeFilterButtonMatrix()
{
    QButtonGroup *matrix = m_mediaTypeFilterButtonMatrix;
    // buttons() returns a separate list, so taking buttons out of the group does not disturb the
    // loop.
    for (QAbstractButton *button : matrix->buttons()) {
        matrix->removeButton(button);
        button->deleteLater();
    }
    matrix->setExclusive(true);
    m_ownObservers.append(
        observe(QStringLiteral("mediaTypesAvailable"), {}, [this](const foundation::KeyValueChange &) {
            // A source that is not displayed skips the rebuild; viewWillBecomeVisible() catches up
            // for it.
            if (isDisplayedSource())
                updateMediaTypeFilterButtonMatrix();
        }));
    // An item whose type was edited changes the available types without changing the media set.
    m_objectsDidChangeObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        coredata::ManagedObjectContextObjectsDidChangeNotification, nullptr,
        [weakSelf = QPointer<TWSourceViewController>(this)](const foundation::Notification &notification) {
            TWSourceViewController *self = weakSelf.data();
            if (!self || !self->isDisplayedSource() || notification.object != self->managedObjectContext())
                return;
            QSet<const void *> media;
            for (const auto &medium : self->media())
                media.insert(medium.get());
            // The set holds bare addresses, and one object can have different addresses through
            // different base classes. Hence each element is looked up both as it comes and as a
            // ManagedObject.
            const auto touches = [&](const QString &key) {
                for (const QVariant &value : foundation::collectionElements(notification.userInfo.value(key)))
                    if (media.contains(foundation::objectInValue(value)) ||
                        media.contains(dynamic_cast<coredata::ManagedObject *>(foundation::objectInValue(value))))
                        return true;
                return false;
            };
            if (touches(coredata::UpdatedObjectsKey) || touches(coredata::InsertedObjectsKey))
                self->updateMediaTypeFilterButtonMatrix();
        });
}

void TWSourceViewController::updateMediaTypeFilterButtonMatrix()
{
    // Must be read before m_shownMediaTypes is replaced. Suppose the one shown type A is the
    // filter and B arrives: A was the widest choice, so the filter moves on to null and B is
    // visible too. If A was picked while B was already shown and C arrives, A stays.
    const QString mostInclusiveBefore = mostInclusiveFilterMediaType();
    const bool wasMostInclusive =
        m_filterMediaType.isEmpty() ? mostInclusiveBefore.isEmpty() : m_filterMediaType == mostInclusiveBefore;
    const QSet<QString> available = mediaTypesAvailable();
    QButtonGroup *matrix = m_mediaTypeFilterButtonMatrix;
    if (available != m_shownMediaTypes) {
        // The announcement spans both the new type set and the new buttons, so an observer told at
        // the end finds the finished matrix.
        willChangeValueForKey(QStringLiteral("mediaFilterSelectedIndex"));
        m_shownMediaTypes = available;
        if (matrix) {
            QWidget *container = matrixWidget(matrix);
            // The old buttons are deleted at once, which also takes them out of the container's
            // layout before the new ones are added.
            for (QAbstractButton *button : matrix->buttons()) {
                matrix->removeButton(button);
                delete button;
            }
            auto addColumn = [&](int column, const QIcon &icon, const QString &toolTip, const QString &type) {
                auto *button = new QToolButton(container);
                button->setCheckable(true);
                button->setAutoRaise(true);
                button->setIcon(icon);
                button->setIconSize(QSize(filterImageSize, filterImageSize));
                button->setToolTip(toolTip);
                button->setAccessibleName(toolTip);
                if (!type.isEmpty())
                    button->setProperty(representedObjectProperty, type);
                matrix->addButton(button, column);
                if (container && container->layout())
                    container->layout()->addWidget(button);
            };
            addColumn(0, houseIcon(), foundation::localizedString(QStringLiteral("All item types")), {});
            // Type columns make sense from two types on. Two types give ids 1 and 2 beside the
            // house button, three buttons in total; with fewer types the container is hidden
            // below.
            if (available.size() >= 2) {
                int column = 1;
                for (const QString &type : sortedMediaTypes(available))
                    addColumn(column++, typeIcon(type),
                              BK::iCapitalizedString(TWManagedPhysicalMedium::localizedPluralNameForMediaType(type)),
                              type);
            }
            if (container) {
                container->updateGeometry();
                container->setVisible(available.size() >= 2);
            }
        }
        didChangeValueForKey(QStringLiteral("mediaFilterSelectedIndex"));
    }
    // A narrower filter that the user chose survives while its type is still shown. In the other
    // cases the filter follows the widest choice, and setFilterMediaType() ignores an unchanged
    // value.
    if (!wasMostInclusive && validateFilterMediaType(m_filterMediaType))
        return;
    const QString mostInclusive = mostInclusiveFilterMediaType();
    setFilterMediaType(mostInclusive);
}

void TWSourceViewController::viewWillBecomeVisible()
{
    QButtonGroup *matrix = m_mediaTypeFilterButtonMatrix;
    if (!matrix)
        return;
    // Comes before the selection is shown, since types may have changed while this source was not
    // displayed and the button to check may not exist yet.
    updateMediaTypeFilterButtonMatrix();
    // The matrix follows the filter, and a click chooses it, only while the source is displayed.
    const auto showSelection = [this] {
        // The matrix is read anew on each run because it may have gone since. setChecked() does
        // not emit idClicked, so showing the selection does not come back as a user's choice.
        if (QButtonGroup *matrix = m_mediaTypeFilterButtonMatrix.data())
            if (QAbstractButton *button = matrix->button(mediaFilterSelectedIndex()))
                button->setChecked(true);
    };
    showSelection();
    // Ends the observer of an earlier call, so becoming visible twice in a row does not leave two;
    // the click connection below is treated the same way.
    if (m_mediaTypeFilterSelectionObserver)
        m_mediaTypeFilterSelectionObserver->invalidate();
    m_mediaTypeFilterSelectionObserver =
        observe(QStringLiteral("mediaFilterSelectedIndex"), {},
                [showSelection](const foundation::KeyValueChange &) { showSelection(); });
    disconnect(m_mediaTypeFilterClickConnection);
    m_mediaTypeFilterClickConnection =
        connect(matrix, &QButtonGroup::idClicked, this, [this](int id) { setMediaFilterSelectedIndex(id); });
}

void TWSourceViewController::viewDidResignVisible()
{
    disconnect(m_mediaTypeFilterClickConnection);
    if (m_mediaTypeFilterSelectionObserver)
        std::exchange(m_mediaTypeFilterSelectionObserver, nullptr)->invalidate();
}
