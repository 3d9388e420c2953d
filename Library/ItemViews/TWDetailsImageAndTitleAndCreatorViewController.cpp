/*
 * Builds the header view and keeps it in step with the selection along two routes. loadView
 * creates the controls and ends in awakeFromNib, which binds both text fields to the media array
 * controller and observes the loan's borrower and due date there. The borrower is stored through
 * setBorrower, and from it friendSourceForBorrower finds the source that jumpToLoan selects. The
 * section title and the cover are read from the inspector's selectedMedia instead:
 * setDetailsViewController observes it for the title, and reset refreshes both. The observers hold
 * the controller by QPointer, so a late notification does nothing.
 */
#include "TWDetailsImageAndTitleAndCreatorViewController.h"

#include "ArrayController.h"
#include "BKNameAndNameAndNameFormatter.h"
#include "KeyValueBinding.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "ObservationToken.h"
#include "SelectionMarker.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWCoverImageView.h"
#include "TWDetailsViewController.h"
#include "TWFriendsHeaderSource.h"
#include "TWManagedFriend.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWOutBadgeView.h"
#include "TWRootSource.h"

#include <QtCore/QLocale>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

QLineEdit *makeHeaderField(QWidget *parent, int pointSize, bool bold, const QString &accessibleName)
{
    auto *field = new QLineEdit(parent);
    field->setFrame(false);
    QFont font = field->font();
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    field->setFont(font);
    field->setAccessibleName(accessibleName);
    // A long title shown, not edited, reads from its start.
    QObject::connect(field, &QLineEdit::textChanged, field, [field] {
        // While the user types, the cursor has to stay where it is; without this test each
        // keystroke would send it back to the start. Passing the field as context object also ends
        // the connection with the field.
        if (!field->hasFocus())
            field->setCursorPosition(0);
    });
    return field;
}

} // namespace

TWDetailsImageAndTitleAndCreatorViewController::TWDetailsImageAndTitleAndCreatorViewController(QObject *parent)
    : TWDetailsCommonSectionViewController(parent)
{}

TWDetailsImageAndTitleAndCreatorViewController::~TWDetailsImageAndTitleAndCreatorViewController()
{
    // The bindings end before the controls they feed.
    m_borrowerBinding.reset();
    m_dueDateBinding.reset();
    m_selectionObserver.reset();
}

QWidget *TWDetailsImageAndTitleAndCreatorViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("pictureAndTitleView"));
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    m_coverImageView = new TWCoverImageView(view);
    m_coverImageView->setFixedSize(72, 72);
    m_coverImageView->setAccessibleName(foundation::localizedString(QStringLiteral("Cover")));
    layout->addWidget(m_coverImageView, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_titleTextField = makeHeaderField(view, 13, true, foundation::localizedString(QStringLiteral("Title")));
    m_creatorsTextField = makeHeaderField(view, 11, false, foundation::localizedString(QStringLiteral("Creators")));
    texts->addWidget(m_titleTextField);
    texts->addWidget(m_creatorsTextField);
    texts->addStretch(1);
    layout->addLayout(texts, 1);
    m_outBadgeView = new TWOutBadgeView(view);
    m_outBadgeView->setFixedSize(40, 40);
    m_outBadgeView->setAccessibleName(foundation::localizedString(QStringLiteral("Loan")));
    // A click on the badge goes to the borrower.
    auto *jump = new QToolButton(m_outBadgeView);
    // The button sits in no layout, so this rectangle must match the badge's fixed 40 by 40 size
    // for the whole badge to be clickable. As the badge's child, it is also hidden along with it.
    jump->setGeometry(0, 0, 40, 40);
    jump->setAutoRaise(true);
    jump->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
    jump->setFocusPolicy(Qt::NoFocus);
    jump->setAccessibleName(foundation::localizedString(QStringLiteral("Show Borrower")));
    connect(jump, &QToolButton::clicked, this, [this] { jumpToLoan(this); });
    layout->addWidget(m_outBadgeView, 0, Qt::AlignTop);
    // This has to come last: it hands out the two text fields, and its observers run once at
    // registration, when the due date one already writes to the badge.
    awakeFromNib();
    return view;
}

// Connects the finished controls to the inspector and the array controller. mediaArrayController()
// must already return a controller when the view loads; with none, the method leaves after setting
// the delegates, and no binding or loan observer is made.
void TWDetailsImageAndTitleAndCreatorViewController::awakeFromNib()
{
    if (TWDetailsViewController *inspector = detailsViewController()) {
        TWDetailsViewController::setTextFieldDelegate(m_titleTextField, inspector);
        TWDetailsViewController::setTextFieldDelegate(m_creatorsTextField, inspector);
    }
    appkit::ArrayController *controller = mediaArrayController();
    if (!controller)
        return;
    appkit::KeyValueBinding::Options options;
    options.nullPlaceholder = foundation::localizedString(QStringLiteral("none"));
    options.multipleValuesPlaceholder = foundation::localizedString(QStringLiteral("differing values"));
    options.noSelectionPlaceholder = QString();
    options.conditionallySetsEditable = true;
    appkit::KeyValueBinding::bind(m_titleTextField, "text", controller, QStringLiteral("selection.undoProxy.title"),
                                  options);
    // The formatter joins the options only after the title's binding call, so the title is bound
    // without one, while the creators field shares all the placeholders and adds it.
    options.formatter = std::make_shared<BKNameAndNameAndNameFormatter>();
    appkit::KeyValueBinding::bind(m_creatorsTextField, "text", controller,
                                  QStringLiteral("selection.undoProxy.creatorsCompositeString"), options);

    const QPointer<TWDetailsImageAndTitleAndCreatorViewController> self(this);
    // The Initial option runs the callback during registration, so a loan that is already selected
    // shows up without waiting for a change.
    m_borrowerBinding =
        controller->observe(QStringLiteral("selection.loan.borrower"), foundation::KeyValueObservingOption::Initial,
                            [self](const foundation::KeyValueChange &) {
                                if (!self || !self->mediaArrayController())
                                    return;
                                // The value is read afresh from the controller, as the change
                                // argument is ignored. A selection marker stands in for an object
                                // when there is no single value to give, so it must be sorted out
                                // before the cast and becomes a null borrower.
                                const QVariant value = self->mediaArrayController()->valueForKeyPath(
                                    QStringLiteral("selection.loan.borrower"));
                                self->setBorrower(appkit::selectionMarkerInValue(value)
                                                      ? nullptr
                                                      : foundation::sharedObjectInValueAs<TWManagedLibrary>(value));
                            });
    m_dueDateBinding = controller->observe(
        QStringLiteral("selection.loan.dueDate"), foundation::KeyValueObservingOption::Initial,
        [self](const foundation::KeyValueChange &) {
            if (!self || !self->mediaArrayController() || !self->m_outBadgeView)
                return;
            const QVariant value =
                self->mediaArrayController()->valueForKeyPath(QStringLiteral("selection.loan.dueDate"));
            self->m_outBadgeView->setDueDate(appkit::selectionMarkerInValue(value) ? QVariant() : value);
            // Visibility follows the date the badge now holds: a marker was turned into an empty
            // QVariant on the line before, so without a single due date the badge disappears, and
            // the jump button with it.
            self->m_outBadgeView->setVisible(!foundation::isNil(self->m_outBadgeView->dueDate()));
        });
}

// Compares by pointer, so setting the same library object again notifies nobody. The will and did
// calls must enclose the assignment for observers of "borrower" to see the change, and
// "friendSourceForBorrower" is declared to depend on that key.
void TWDetailsImageAndTitleAndCreatorViewController::setBorrower(std::shared_ptr<TWManagedLibrary> borrower)
{
    if (m_borrower == borrower)
        return;
    willChangeValueForKey(QStringLiteral("borrower"));
    m_borrower = std::move(borrower);
    didChangeValueForKey(QStringLiteral("borrower"));
}

// Computed from the inspector's selection on each call and never cached. With one item named
// "Book" it gives "BOOK"; with three items it gives "3 " followed by the plural names. No
// inspector and an empty selection both give an empty string.
QString TWDetailsImageAndTitleAndCreatorViewController::title() const
{
    const TWDetailsViewController *inspector = detailsViewController();
    if (!inspector || inspector->selectedMedia().isEmpty())
        return QString();
    const auto &media = inspector->selectedMedia();
    if (media.size() == 1)
        return QLocale().toUpper(TWManagedPhysicalMedium::localizedNameForMediaType(media.constFirst()->type()));
    // A QList of one shared_ptr type does not convert to a QList of another, so the pointers are
    // converted one by one into the list type that the naming function takes.
    QList<std::shared_ptr<TWManagedAbstractMedium>> abstract;
    for (const auto &item : media)
        abstract.append(item);
    return foundation::stringWithFormat(
        foundation::localizedString(QStringLiteral("%ld %@")), qlonglong(media.size()),
        TWManagedPhysicalMedium::localizedPluralNamesForMediaTypesRepresentedInMedia(abstract, 4));
}

// Moves the fields' delegate and the selection observer from the old inspector to the new one. The
// old inspector must be fetched before the base class call replaces it, because only fields still
// delegating to it are redirected; a field with some other delegate keeps it. Before the view is
// loaded the fields are null and are skipped, and awakeFromNib sets their delegate later.
void TWDetailsImageAndTitleAndCreatorViewController::setDetailsViewController(
    TWDetailsViewController *detailsViewController)
{
    TWDetailsViewController *old = this->detailsViewController();
    for (QLineEdit *field : {m_titleTextField, m_creatorsTextField})
        if (field && TWDetailsViewController::textFieldDelegate(field) == old)
            TWDetailsViewController::setTextFieldDelegate(field, detailsViewController);
    TWDetailsCommonSectionViewController::setDetailsViewController(detailsViewController);
    m_selectionObserver.reset();
    if (detailsViewController) {
        const QPointer<TWDetailsImageAndTitleAndCreatorViewController> self(this);
        m_selectionObserver = detailsViewController->observe(QStringLiteral("selectedMedia"), {},
                                                             [self](const foundation::KeyValueChange &) {
                                                                 if (self)
                                                                     self->titleDidChange();
                                                             });
    }
    // The observer above is registered without the Initial option, and a null inspector gets no
    // observer at all, so the title change has to be announced here.
    titleDidChange();
}

// Before the view is loaded, or without an inspector, only the base class part runs. The cover
// shows a picture for exactly one item; with none or several it is given null and made read-only.
void TWDetailsImageAndTitleAndCreatorViewController::reset()
{
    TWDetailsCommonSectionViewController::reset();
    const TWDetailsViewController *inspector = detailsViewController();
    if (!m_coverImageView || !inspector)
        return;
    const auto &media = inspector->selectedMedia();
    m_coverImageView->setAbstractMedium(media.size() == 1 ? media.constFirst() : nullptr);
    m_coverImageView->setEditable(media.size() == 1 && inspector->allMediaAreInUsersPersonalLibrary());
    titleDidChange();
}

// Returns a plain pointer that the friends header's child list keeps owning, so callers should use
// it at once and not store it. Null is an ordinary result here: the borrower may be a library that
// is no friend, or a part of the document may not be there yet.
TWSourceViewController *TWDetailsImageAndTitleAndCreatorViewController::friendSourceForBorrower() const
{
    const auto friendBorrower = std::dynamic_pointer_cast<TWManagedFriend>(m_borrower);
    const TWDetailsViewController *inspector = detailsViewController();
    if (!friendBorrower || !inspector || !inspector->libraryDocument() || !inspector->libraryDocument()->rootSource())
        return nullptr;
    TWFriendsHeaderSource *friends = inspector->libraryDocument()->rootSource()->friendsHeaderSource();
    if (!friends)
        return nullptr;
    // Sources match by object identity, not by name. The cast brings the friend to the base type
    // of the source's object, so that both sides are compared as pointers of the same type.
    for (const auto &child : friends->childSources())
        if (child &&
            child->sourceManagedObject().get() == static_cast<TWLibraryDocumentManagedObject *>(friendBorrower.get()))
            return child.get();
    return nullptr;
}

void TWDetailsImageAndTitleAndCreatorViewController::jumpToLoan(QObject *)
{
    TWSourceViewController *source = friendSourceForBorrower();
    if (!source)
        return;
    // No null checks are needed here: a non-null source means friendSourceForBorrower has already
    // found the inspector, its document and the root source.
    LibraryDocument *document = detailsViewController()->libraryDocument();
    document->rootSource()->selectSource(source);
    document->setRightPaneCollapsed(false);
}

QVariant TWDetailsImageAndTitleAndCreatorViewController::valueForKey(const QString &key) const
{
    if (key == u"borrower")
        return foundation::objectValue(m_borrower);
    if (key == u"friendSourceForBorrower") {
        // The source is wrapped as an unowned object, since this class has only a plain pointer to
        // it and no share in its lifetime.
        TWSourceViewController *source = friendSourceForBorrower();
        return source ? foundation::unownedObjectValue(source) : QVariant();
    }
    return TWDetailsCommonSectionViewController::valueForKey(key);
}

// Must be kept in step with what the getters read: an observer of a computed key is notified
// through the paths listed here.
QStringList
TWDetailsImageAndTitleAndCreatorViewController::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    if (key == u"title")
        return {QStringLiteral("detailsViewController.selectedMedia")};
    if (key == u"friendSourceForBorrower")
        return {QStringLiteral("borrower")};
    return TWDetailsCommonSectionViewController::keyPathsForValuesAffectingValueForKey(key);
}
