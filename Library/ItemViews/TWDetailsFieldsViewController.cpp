/*
 * Shows the attributes of the selected media as rows of a label and a value control. reset() does
 * the main work: it walks the document's medium keys, drops rows with nothing to show, fetches or
 * builds the controls of the others, hides those no longer needed and lays out the result. Built
 * controls stay cached by key path, while a second list holds the rows now showing, in order.
 * Values travel through bindings to the array controller's selection, and loans are changed from a
 * menu. loadView() must have run before reset() has an effect.
 */
#include "TWDetailsFieldsViewController.h"

#include "ArrayController.h"
#include "BKNonEmpty.h"
#include "BKStringExtensions.h"
#include "Error.h"
#include "FetchRequest.h"
#include "KeyValueBinding.h"
#include "KeyValueCoding.h"
#include "KeyValueCodingException.h"
#include "KeyValueComparison.h"
#include "LibraryDocument.h"
#include "LibraryDocumentMediumKeys.h"
#include "ResponderChain.h"
#include "SelectionMarker.h"
#include "SelectionProxy.h"
#include "SortDescriptor.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWAmazonFetchOperation.h"
#include "TWDetailsFieldsCellFormatters.h"
#include "TWDetailsFieldsPopUpButton.h"
#include "TWDetailsFieldsVerticallyFittingTextField.h"
#include "TWDetailsLabelActionPopUpButton.h"
#include "TWDetailsViewController.h"
// The inspector's header keeps guarded pointers to these.
#include "BKFadedEdgeView.h"
#include "Popover.h"
#include "TWClipView.h"
#include "TWFriendsHeaderSource.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedFriend.h"
#include "TWManagedLoan.h"
#include "TWManagedPhysicalMedium.h"
#include "TWMediaTableViewLevelIndicator.h"
#include "TWPopoverContentView.h"
#include "TWRootSource.h"
#include "TWScrollView.h"
#include "TWSmartShelfRulePredicates.h"
#include "UndoManager.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtGui/QFontMetricsF>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <cmath>

namespace {

// Layout metrics, in points.
constexpr int fieldToField = 4;
constexpr int fieldToHeading = 12;
constexpr int leftMargin = 7;
constexpr int labelToValueMargin = 8;
constexpr int rightMargin = 4;
constexpr int topAndBottomMargin = 4;
// The heading's distance from the view's trailing edge. The grid's right margin already gives 4 of
// these 17 points, so headingRow() adds the other 13 as a margin of the label.
constexpr int headingToTrailingEdge = 17;

// The property a label-menu item carries its action in.
constexpr const char *menuItemActionProperty = "twDetailsFieldsAction";

// One shared string for the borrower's key path: cellViewForMediumKeyPath() and applyEditability()
// compare with it and borrowerPullDown() binds to it, so the special treatment of this row stays
// consistent.
const QString &loanToKeyPath()
{
    static const QString keyPath = QStringLiteral("loan.borrower.fullName");
    return keyPath;
}

QColor labelColor(const QWidget *widget, double alpha)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    // The alpha replaces the colour's own rather than multiplying it, so applying the colour again
    // at a later reset does not fade the text further.
    color.setAlphaF(float(alpha));
    return color;
}

// Text in the secondary (editable) or tertiary (read-only) label colour.
void setTextColor(QWidget *field, bool editable)
{
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, labelColor(field, editable ? 0.85 : 0.5));
    field->setPalette(palette);
}

// "Price as of" dates: medium date and medium time, one formatter for the process.
QString mediumDateAndTime(const QDateTime &date)
{
    // The locale's time with seconds, without the time zone.
    static const QString format =
        QStringLiteral("MMM d, yyyy, ") +
        QLocale().timeFormat(QLocale::LongFormat).remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
    // The pattern names no time zone, so the date is turned into local time before it is
    // formatted.
    return QLocale().toString(date.toLocalTime(), format).trimmed();
}

// Labels are a little smaller than the values beside them.
QFont labelFont(QFont font)
{
    // A QFont has its size in points or in pixels and answers -1 for the unit not in use, so the
    // unit that is set gets scaled. A font of 13 pixels becomes 12 (11.7 rounded), and the lower
    // bound of 1 keeps the pixel size valid.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.9);
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * 0.9))));
    return font;
}

// The widest a label may be in a view of the width: half of it less 12 points (no limit before it is laid out).
int labelWidthLimit(int viewWidth)
{
    // A view 300 wide gives 150 - 12 - 7 = 131 for the label. At 100 wide the sum is 31, and the
    // floor of 40 takes over.
    return viewWidth > 0 ? std::max(40, viewWidth / 2 - 12 - leftMargin) : QWIDGETSIZE_MAX;
}

// A label wraps only when its text is wider than the label column may be. Answers the width it takes.
int fitLabelToLimit(QWidget *labelControl, int limit)
{
    labelControl->setMaximumWidth(limit);
    if (auto *label = qobject_cast<QLabel *>(labelControl)) {
        const QMargins margins = label->contentsMargins();
        // The natural width is measured from the text because the size hint of a label depends on
        // whether it wraps already. With no side margins and a limit of 131, a text 120 wide needs
        // 121 and stays on one line, while a text 150 wide wraps and takes 131.
        const int natural =
            label->fontMetrics().horizontalAdvance(label->text()) + margins.left() + margins.right() + 1;
        label->setWordWrap(natural > limit);
        return std::min(natural, limit);
    }
    // Other label controls, such as the pull-down button of a menu row, are capped at the limit
    // but have no wrapping to switch on.
    return std::min(labelControl->sizeHint().width(), limit);
}

QString countryName(const QString &code)
{
    // A code Qt does not know falls back to the code itself in upper case, so the pop-up never
    // gets an item without a title for a non-empty code.
    const QLocale::Territory territory = QLocale::codeToTerritory(code.toUpper());
    return territory == QLocale::AnyTerritory ? code.toUpper() : QLocale::territoryToString(territory);
}

QList<QWidget *> rowControls(const TWDetailsFieldsViewController::FieldControlDictionary &row)
{
    // Some of these are null: a heading has only its header field, and an attribute row has only
    // the other two. Callers test each before use. The pull-down of a menu row needs no entry of
    // its own, as it is that row's label control.
    return {row.labelControl.data(), row.valueCell.data(), row.headerField.data()};
}

// The callers use this as a type test as well as a conversion: a null result means the value is to
// be skipped or counts as absent.
template <class T> std::shared_ptr<T> objectAs(const QVariant &value)
{
    return foundation::sharedObjectInValueAs<T>(value);
}

} // namespace

TWDetailsFieldsViewController::TWDetailsFieldsViewController(QObject *parent)
    : TWDetailsCommonSectionViewController(parent)
{
    setTitle(foundation::localizedString(QStringLiteral("Details")));
}

TWDetailsFieldsViewController::~TWDetailsFieldsViewController() = default;

// ---- Fixed key sets --------------------------------------------------------------------------------------------

const QSet<QString> &TWDetailsFieldsViewController::neverShownKeyPaths()
{
    // reset() checks this set before it calls rowShowsForKeyPath(), so neither a value nor editing
    // mode brings these rows up.
    static const QSet<QString> keys{QStringLiteral("coverImageColorsCompositeString"),
                                    QStringLiteral("loan.daysOverdue")};
    return keys;
}

const QSet<QString> &TWDetailsFieldsViewController::alwaysShownKeyPaths()
{
    // Membership lifts the rule that hides empty or default values. The key path must still be
    // among those enumerated for the selected media types.
    static const QSet<QString> keys{QStringLiteral("hasExperienced")};
    return keys;
}

const QSet<QString> &TWDetailsFieldsViewController::editableKeyPaths()
{
    // Being listed here keeps an empty row visible, so that the user has somewhere to enter a
    // value, provided all selected items are editable. It does not unlock the control;
    // applyEditability() decides that separately.
    static const QSet<QString> keys{QStringLiteral("creatorsCompositeString"),
                                    QStringLiteral("countryCode"),
                                    QStringLiteral("loan.borrower.fullName"),
                                    QStringLiteral("loan.dueDate"),
                                    QStringLiteral("notes"),
                                    QStringLiteral("privateCollection"),
                                    QStringLiteral("rare"),
                                    QStringLiteral("rating"),
                                    QStringLiteral("isSigned"),
                                    QStringLiteral("title"),
                                    QStringLiteral("type"),
                                    QStringLiteral("used")};
    return keys;
}

const QStringList &TWDetailsFieldsViewController::menuRowKeyPaths()
{
    // Each of these rows gets a pull-down button in place of a plain label. A key path added here
    // also needs a branch in menuNeedsUpdate(), or its menu opens empty.
    static const QStringList keys{QStringLiteral("asin"), QStringLiteral("associatedURL"),
                                  QStringLiteral("currentValue"), QStringLiteral("price")};
    return keys;
}

// ---- Templates -------------------------------------------------------------------------------------------------

QWidget *TWDetailsFieldsViewController::makeControlFromTemplate(const QString &identifier)
{
    // Controls are made without a parent, so the caller owns the result until it gives it a parent
    // or deletes it. An unknown identifier answers null.
    if (identifier == u"labelControl") {
        auto *label = new QLabel;
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, labelColor(label, 0.5));
        label->setPalette(palette);
        label->setFont(labelFont(label->font()));
        return label;
    }
    if (identifier == u"actionPopUpButton") {
        auto *button = new TWDetailsLabelActionPopUpButton;
        button->setFont(labelFont(button->font()));
        return button;
    }
    // These templates all give the same kind of field. The identifier counts again in
    // plainControlFromTemplate(), where it selects the formatter, and compositeStringCell is the
    // one that wraps.
    static const QStringList textTemplates{QStringLiteral("stringCell"),
                                           QStringLiteral("compositeStringCell"),
                                           QStringLiteral("currencyStringCell"),
                                           QStringLiteral("floatCell"),
                                           QStringLiteral("intCell"),
                                           QStringLiteral("minutesCell"),
                                           QStringLiteral("dateFormatterCell"),
                                           QStringLiteral("variablePrecisionDateFormatterCell")};
    if (textTemplates.contains(identifier)) {
        auto *field = new TWDetailsFieldsVerticallyFittingTextField;
        field->setFrameShape(QFrame::NoFrame);
        field->setWraps(identifier == u"compositeStringCell");
        field->awakeFromNib();
        return field;
    }
    if (identifier == u"checkboxCell")
        return new QCheckBox;
    if (identifier == u"ratingCell")
        return new TWMediaTableViewLevelIndicator;
    if (identifier == u"popUpCell")
        return new TWDetailsFieldsPopUpButton;
    if (identifier == u"coverCell") {
        auto *cover = new QLabel;
        // The picture is stretched to fill the fixed square, whatever its own proportions.
        cover->setScaledContents(true);
        cover->setFixedSize(32, 32);
        return cover;
    }
    return nullptr;
}

// ---- Loading ---------------------------------------------------------------------------------------------------

QWidget *TWDetailsFieldsViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("TWDetailsFieldsView"));
    // Its width decides how wide the fields may grow and how far the labels may reach.
    view->installEventFilter(this);
    // The grid is made once, together with the view. layOutRows() empties and refills it instead
    // of replacing it.
    m_fieldLayout = new QGridLayout(view);
    awakeFromNib();
    return view;
}

void TWDetailsFieldsViewController::awakeFromNib()
{
    // The row cache starts empty here, and the flag opens the way for reset(), which returns early
    // until it is set.
    m_keyPathsToFieldControlDictionaries.clear();
    m_awokeFromNib = true;
}

// ---- Selection -------------------------------------------------------------------------------------------------

LibraryDocument *TWDetailsFieldsViewController::libraryDocument() const
{
    // The inspector's document takes precedence. Without an inspector the first selected medium
    // decides, and a selection without media answers null, which the callers check for.
    if (TWDetailsViewController *inspector = detailsViewController())
        return inspector->libraryDocument();
    for (const QVariant &object : selectedObjects()) {
        if (const auto medium = objectAs<TWManagedAbstractMedium>(object))
            return dynamic_cast<LibraryDocument *>(medium->libraryDocument());
    }
    return nullptr;
}

QVariantList TWDetailsFieldsViewController::selectedObjects() const
{
    appkit::ArrayController *controller = mediaArrayController();
    return controller ? controller->selectedObjects() : QVariantList();
}

QVariant TWDetailsFieldsViewController::selectionValueForKeyPath(const QString &keyPath) const
{
    appkit::ArrayController *controller = mediaArrayController();
    if (!controller)
        return selectionMarkerValue(appkit::SelectionMarker::NoSelection);
    // Reading a key path that the selection does not support throws. The exception becomes the
    // NotApplicable marker here, so that rowShowsForKeyPath() can treat such a key as having no
    // value instead of the whole reset failing.
    try {
        return controller->selection()->valueForKeyPath(keyPath);
    } catch (const foundation::KeyValueCodingException &) {
        return selectionMarkerValue(appkit::SelectionMarker::NotApplicable);
    }
}

// Finds the loan the selected physical media have in common; objects of other kinds are passed
// over. A null result has two meanings, so callers must read the flag too: with loansDiffer false
// no item is lent, with loansDiffer true the items disagree. Two items lent to the same friend
// answer the loan of the first, while one lent and one unlent item differ. The flag pointer is
// written without a check and must not be null.
std::shared_ptr<TWLibraryDocumentManagedObject> TWDetailsFieldsViewController::commonLoan(bool *loansDiffer) const
{
    // Loans agree when they lend to the same person: items lent to one friend can be returned or passed on together.
    std::shared_ptr<TWLibraryDocumentManagedObject> common;
    std::shared_ptr<TWManagedObject> commonBorrower;
    bool first = true;
    *loansDiffer = false;
    for (const QVariant &object : selectedObjects()) {
        const auto medium = objectAs<TWManagedPhysicalMedium>(object);
        if (!medium)
            continue;
        auto loan = medium->loan();
        // A deleted loan that the medium still refers to counts as no loan.
        if (loan && loan->isDeleted())
            loan = nullptr;
        // Borrowers are compared as objects, not by name, so two friends with the same name still
        // differ. The comparison below also looks at whether a loan exists, since a loan without a
        // borrower and no loan at all both give a null borrower.
        const auto borrower = loan ? objectAs<TWManagedObject>(loan->valueForKey(QStringLiteral("borrower"))) : nullptr;
        if (first) {
            common = loan;
            commonBorrower = borrower;
        } else if (bool(loan) != bool(common) || borrower != commonBorrower) {
            *loansDiffer = true;
            return nullptr;
        }
        first = false;
    }
    return common;
}

QList<std::shared_ptr<TWManagedLibrary>> TWDetailsFieldsViewController::friendLibraries() const
{
    QList<std::shared_ptr<TWManagedLibrary>> friends;
    LibraryDocument *document = libraryDocument();
    if (!document)
        return friends;
    if (TWRootSource *root = document->rootSource()) {
        if (TWFriendsHeaderSource *header = root->friendsHeaderSource()) {
            for (const auto &child : header->childSources()) {
                // Child sources whose root shelf is not a friend fail the cast and are left out.
                if (auto library = std::dynamic_pointer_cast<TWManagedFriend>(child->rootShelfManagedObject()))
                    friends.append(library);
            }
            // Having child sources settles the answer, even if none of them turned out to be a
            // friend. The fetch below is for a header without children, or for a document without
            // the header.
            if (!header->childSources().isEmpty())
                return friends;
        }
    }
    // A header that keeps no sources for its friends yet: the friends themselves, in the header's manual order.
    TWLibraryManagedObjectContext *context = document->libraryManagedObjectContext();
    if (!context)
        return friends;
    coredata::FetchRequest request(QStringLiteral("Friend"));
    request.setSortDescriptors({foundation::SortDescriptor(QStringLiteral("order"), true)});
    foundation::Error error;
    for (const auto &object : context->executeFetchRequest(request, &error)) {
        // A friend that is deleted but still comes back from the fetch must not be offered as a
        // borrower.
        if (auto library = std::dynamic_pointer_cast<TWManagedLibrary>(object); library && !library->isDeleted())
            friends.append(library);
    }
    return friends;
}

// ---- Rows ------------------------------------------------------------------------------------------------------

bool TWDetailsFieldsViewController::rowShowsForKeyPath(const QString &keyPath, bool allEditable, bool hasFriends) const
{
    // Without friends there is nobody to lend to, so key paths starting with "loan" stay hidden
    // even while the details are being edited. This test has to come before the fallbacks at the
    // end.
    if (keyPath.startsWith(u"loan") && !hasFriends)
        return false;
    QVariant value = selectionValueForKeyPath(keyPath);
    const std::optional<appkit::SelectionMarker> marker = appkit::selectionMarkerInValue(value);
    // Items that differ have a value to show; a key the items do not answer has none.
    const bool valueIsNonEmpty = marker ? marker == appkit::SelectionMarker::MultipleValues : BK::isNonEmpty(value);
    if (marker && marker != appkit::SelectionMarker::MultipleValues)
        value = QVariant();
    // The row shows when its value departs from the default. A value equal to the default does not
    // pass, nor does an empty value with an empty default. An empty value whose default is not
    // empty does pass, since the difference is worth showing. For items that differ, the marker
    // stands in for the comparison.
    const QVariant defaultValue = TWManagedPhysicalMedium::classObject().defaultValueForKeyPath(keyPath);
    if ((valueIsNonEmpty || BK::isNonEmpty(defaultValue)) &&
        (marker || !foundation::valuesAreEqual(value, defaultValue)))
        return true;
    // A row with nothing to tell can still be wanted: in editing mode, for a key path in the
    // always-shown set, or as an empty field the user may fill in.
    return isEditingDetails() || alwaysShownKeyPaths().contains(keyPath) ||
           (editableKeyPaths().contains(keyPath) && allEditable);
}

TWDetailsFieldsViewController::FieldControlDictionary TWDetailsFieldsViewController::headingRow(const QString &heading)
{
    // The prefix keeps headings apart from key paths, as both kinds of row share one cache.
    const QString key = headingKeyPrefix + heading;
    auto found = m_keyPathsToFieldControlDictionaries.find(key);
    // The control is tested as well as the entry, so a heading whose label is gone is built again
    // and replaces the old entry.
    if (found != m_keyPathsToFieldControlDictionaries.end() && found->headerField) {
        found->headerField->setHidden(false);
        return *found;
    }
    auto *field = static_cast<QLabel *>(makeControlFromTemplate(QStringLiteral("labelControl")));
    field->setParent(view());
    field->setText(heading);
    field->setWordWrap(false);
    field->setAccessibleName(heading);
    field->setContentsMargins(0, 0, headingToTrailingEdge - rightMargin, 0);
    QFont font = field->font();
    font.setBold(true);
    field->setFont(font);
    FieldControlDictionary row;
    row.keyPath = key;
    row.headerField = field;
    m_keyPathsToFieldControlDictionaries.insert(key, row);
    // Qt keeps a child hidden if it is added to a parent that is already visible, so it has to be
    // shown explicitly.
    field->show();
    return row;
}

bool TWDetailsFieldsViewController::attributeRow(const QString &keyPath, const QStringList &mediaTypes,
                                                 FieldControlDictionary *row)
{
    // A cached row is reused with its bindings in place, so only its visibility has to be
    // restored. Its label text and editability may belong to an earlier selection; reset() renews
    // both after this call.
    auto found = m_keyPathsToFieldControlDictionaries.find(keyPath);
    if (found != m_keyPathsToFieldControlDictionaries.end() && found->valueCell) {
        if (found->labelControl)
            found->labelControl->setHidden(false);
        found->valueCell->setHidden(false);
        *row = *found;
        return true;
    }
    FieldControlDictionary built;
    built.keyPath = keyPath;
    if (menuRowKeyPaths().contains(keyPath)) {
        auto *button = static_cast<TWDetailsLabelActionPopUpButton *>(
            makeControlFromTemplate(QStringLiteral("actionPopUpButton")));
        auto *menu = new QMenu(button);
        button->setMenu(menu);
        // The menu is filled as it opens, not here, so that its items match the selection at that
        // moment.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
        built.actionPopUpButton = button;
        built.labelControl = button;
    } else {
        built.labelControl = makeControlFromTemplate(QStringLiteral("labelControl"));
    }
    QWidget *valueCell = cellViewForMediumKeyPath(keyPath, mediaTypes);
    if (!valueCell) {
        qWarning("Warning: Unable to create cell for details keyPath %s", qPrintable(keyPath));
        // The label has no parent yet, so nothing else would delete it; a menu made above goes
        // with its button. Nothing is cached, and the next reset tries again.
        delete built.labelControl;
        return false;
    }
    built.valueCell = valueCell;
    if (keyPath == u"rating" && detailsViewController())
        appkit::KeyValueBinding::bind(valueCell, "enabled", detailsViewController(),
                                      QStringLiteral("allMediaPotentiallyRatable"), {});
    if (auto *label = qobject_cast<QLabel *>(built.labelControl.data()))
        label->setBuddy(valueCell);
    built.labelControl->setParent(view());
    valueCell->setParent(view());
    built.labelControl->show();
    valueCell->show();
    m_keyPathsToFieldControlDictionaries.insert(keyPath, built);
    *row = built;
    return true;
}

void TWDetailsFieldsViewController::applyEditability(const QString &keyPath, QWidget *valueCell, bool allEditable) const
{
    // The borrower's name skips the question to the class object, because it is not edited as
    // text: a new borrower is chosen from the pull-down's menu, which changes the loan itself.
    bool editable = allEditable && (keyPath == loanToKeyPath() ||
                                    TWManagedPhysicalMedium::classObject().isValueEditableAtKeyPath(keyPath));
    // The due date can be changed only while the items are lent.
    if (keyPath == u"loan.dueDate") {
        // No common loan and no difference means that no item is lent. Loans that differ mean at
        // least one item is lent, so the date stays editable then.
        bool loansDiffer = false;
        if (!commonLoan(&loansDiffer) && !loansDiffer)
            editable = false;
    }
    // A text field becomes read-only instead of disabled, which leaves its text selectable for
    // copying. Other controls have no such state and are disabled.
    if (auto *field = qobject_cast<TWDetailsFieldsVerticallyFittingTextField *>(valueCell)) {
        field->setEditable(editable);
        setTextColor(field, editable);
    } else {
        valueCell->setEnabled(editable);
    }
}

void TWDetailsFieldsViewController::reset()
{
    // The inherited part runs even when the view is not ready, so it must stay ahead of the early
    // return.
    TWDetailsCommonSectionViewController::reset();
    if (!m_awokeFromNib || !isViewLoaded())
        return;
    QWidget *sectionView = view();

    // The media types of the selection, in the catalogue's order.
    QList<std::shared_ptr<TWManagedAbstractMedium>> media;
    bool allEditable = true;
    const QVariantList selected = selectedObjects();
    for (const QVariant &object : selected) {
        const auto medium = objectAs<TWManagedAbstractMedium>(object);
        if (!medium)
            continue;
        media.append(medium);
        // One item that is not a conceptual medium, or that the user may not edit, makes the whole
        // selection read-only, because an edit in a row applies to all selected items.
        const auto *conceptual = dynamic_cast<const TWManagedConceptualMedium *>(medium.get());
        allEditable = allEditable && conceptual && conceptual->isEditableByUser();
    }
    // The loop leaves the flag true when it meets no medium, so an empty selection is ruled out
    // here.
    allEditable = allEditable && !media.isEmpty();
    const QSet<QString> represented = TWManagedPhysicalMedium::mediaTypesRepresentedInMedia(media);
    QStringList mediaTypes;
    for (const QString &type : TWManagedPhysicalMedium::mediaTypes()) {
        if (represented.contains(type))
            mediaTypes.append(type);
    }

    QVariantMap labels;
    QList<FieldControlDictionary> rows;
    // Runs parallel to rows: each append to one goes with an append to the other, because
    // layOutRows() looks up the gap above a row by the row's index.
    QList<RowMetrics> metrics;
    // A heading waits here until a row of its group is about to show. A group with no such row
    // adds no heading, as the next heading overwrites the waiting one.
    QString pendingHeading;
    LibraryDocument *document = libraryDocument();
    const LibraryDocumentMediumKeys *keys = document ? document->mediumKeys() : nullptr;
    if (!media.isEmpty() && keys) {
        const bool hasFriends = !friendLibraries().isEmpty();
        keys->enumerateKeyPathsForMediaTypes(
            mediaTypes, false,
            [&](const QString &heading, bool *) {
                // The catalogue's own group titles are keys of the strings table; the custom fields' is shown as is.
                pendingHeading = heading == u"custom fields" ? heading : foundation::localizedString(heading);
            },
            [&](const QString &keyPath, bool *) {
                if (neverShownKeyPaths().contains(keyPath) || !rowShowsForKeyPath(keyPath, allEditable, hasFriends))
                    return;
                if (!pendingHeading.isEmpty()) {
                    rows.append(headingRow(pendingHeading));
                    metrics.append(RowMetrics{fieldToHeading});
                    pendingHeading.clear();
                }
                FieldControlDictionary row;
                if (!attributeRow(keyPath, mediaTypes, &row))
                    return;
                // Applied at every reset, also to reused controls, whose state may come from a
                // selection with other rights.
                applyEditability(keyPath, row.valueCell, allEditable);
                labels.insert(keyPath, keys->localizedNameForKeyPath(keyPath, mediaTypes));
                rows.append(row);
                metrics.append(RowMetrics{fieldToField});
            });
    }

    // Controls of rows that no longer show are hidden; those of the new rows were unhidden as they were reused.
    QSet<QWidget *> shownNow;
    for (const FieldControlDictionary &row : rows)
        for (QWidget *control : rowControls(row))
            if (control)
                shownNow.insert(control);
    // The member still holds the rows of the previous reset at this point. A control in both lists
    // is left alone, so a field that stays does not lose the focus by being hidden for a moment.
    for (const FieldControlDictionary &row : std::as_const(m_fieldControlDictionaries))
        for (QWidget *control : rowControls(row))
            if (control && !shownNow.contains(control))
                control->setHidden(true);

    // Must follow the loop above, which needs the old rows, and precede the layout and the tab
    // order, which read the new ones.
    m_fieldControlDictionaries = rows;
    // The label texts have to be in place before layOutRows(), which measures them to find the
    // width of the label column.
    if (labels != m_keyPathsToLocalizedMediaSpecificLabels)
        setKeyPathsToLocalizedMediaSpecificLabels(labels);
    layOutRows(metrics);
    updateKeyViewLoop();
    sectionView->updateGeometry();
}

void TWDetailsFieldsViewController::setKeyPathsToLocalizedMediaSpecificLabels(const QVariantMap &labels)
{
    // The assignment runs inside the change call so that observers of this key hear of it, and
    // valueForKey() answers the same key. The labels on screen are updated afterwards, from the
    // new map.
    changeValueForKey(QStringLiteral("keyPathsToLocalizedMediaSpecificLabels"),
                      [&] { m_keyPathsToLocalizedMediaSpecificLabels = labels; });
    updateLabelTexts();
}

void TWDetailsFieldsViewController::updateLabelTexts()
{
    for (auto row = m_keyPathsToFieldControlDictionaries.cbegin(); row != m_keyPathsToFieldControlDictionaries.cend();
         ++row) {
        if (row->isHeading() || !row->labelControl)
            continue;
        const QString text = m_keyPathsToLocalizedMediaSpecificLabels.value(row.key()).toString();
        // The loop covers the whole cache, including rows that are hidden now. Those have no entry
        // in the map and keep their last text instead of being blanked.
        if (!m_keyPathsToLocalizedMediaSpecificLabels.contains(row.key()))
            continue;
        // A menu row carries its name as the title of the pull-down, which is not a QLabel.
        if (row->actionPopUpButton)
            row->actionPopUpButton->setTitle(text);
        else if (auto *label = qobject_cast<QLabel *>(row->labelControl.data()))
            label->setText(text);
        // Screen readers name each field by its label.
        if (row->valueCell)
            row->valueCell->setAccessibleName(text);
    }
}

void TWDetailsFieldsViewController::layOutRows(const QList<RowMetrics> &metrics)
{
    QGridLayout *grid = m_fieldLayout;
    while (QLayoutItem *item = grid->takeAt(0)) {
        // The controls stay in the view for reuse; only the layout's own spacing goes.
        delete item;
    }
    grid->setContentsMargins(leftMargin, topAndBottomMargin, rightMargin, topAndBottomMargin);
    grid->setHorizontalSpacing(labelToValueMargin);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);
    // QGridLayout does not reduce its row count when items are taken out. Gaps and stretch left by
    // a longer list would otherwise reappear between the new rows.
    for (int row = 0; row < grid->rowCount(); ++row) {
        grid->setRowStretch(row, 0);
        grid->setRowMinimumHeight(row, 0);
    }

    // The label column is as wide as its widest label, and never wider than half the view less 12 points.
    const int labelLimit = labelWidthLimit(view()->width());
    double widest = 0;
    for (const FieldControlDictionary &row : std::as_const(m_fieldControlDictionaries)) {
        if (row.labelControl)
            widest = std::max<double>(widest, fitLabelToLimit(row.labelControl, labelLimit));
    }
    // What a text field must leave free beside it: with a widest label of 90 this is 90 + 7 + 8 +
    // 4 = 109. Without labels nothing is held back.
    m_labelColumnWidth = widest > 0 ? widest + leftMargin + labelToValueMargin + rightMargin : 0;

    int gridRow = 0;
    for (qsizetype index = 0; index < m_fieldControlDictionaries.size(); ++index) {
        const FieldControlDictionary &row = m_fieldControlDictionaries.at(index);
        // An empty grid row before each row but the first makes the gap. Three rows take grid rows
        // 0, 2 and 4, with gaps in 1 and 3. The gap height belongs to the row below it, 12 points
        // above a heading and 4 above a field, so the metric of the first row is not used.
        if (index > 0) {
            grid->setRowMinimumHeight(gridRow, metrics.value(index).fieldToField);
            ++gridRow;
        }
        if (row.isHeading()) {
            // A heading spans both columns, so its width does not count towards the label column.
            grid->addWidget(row.headerField, gridRow, 0, 1, 2, Qt::AlignRight | Qt::AlignBottom);
            ++gridRow;
            continue;
        }
        QWidget *value = row.valueCell;
        auto *field = qobject_cast<TWDetailsFieldsVerticallyFittingTextField *>(value);
        if (field) {
            // In a view 300 wide with a label column of 109, the field may be 191 wide. The share
            // of one half matters in narrow views: at 80 wide the label limit is 40 and the column
            // 59, but the field gives up only 40 and keeps the other 40.
            field->setHorizontalSpaceSubtractedFromSuperview(m_labelColumnWidth);
            field->setMaximumHorizontalSpaceSubtractedFromSuperviewPercentage(0.5);
        }
        // Labels line up with the top of a text field and the centre of other controls.
        const Qt::Alignment labelAlignment = Qt::AlignRight | (field ? Qt::AlignTop : Qt::AlignVCenter);
        if (row.labelControl) {
            // The 3 points match the space above the text inside the field, 2 of document margin
            // and 1 of viewport margin, so both first lines start at the same height. The side
            // margins stay 0, which keeps the width measured above valid.
            if (auto *label = qobject_cast<QLabel *>(row.labelControl.data()))
                label->setContentsMargins(0, field ? 3 : 0, 0, 0);
            grid->addWidget(row.labelControl, gridRow, 0, labelAlignment);
        }
        grid->addWidget(value, gridRow, 1, Qt::AlignLeft | (field ? Qt::AlignTop : Qt::AlignVCenter));
        ++gridRow;
    }
    // The rows keep their heights; what the view has beyond them stays below the last.
    grid->setRowStretch(gridRow, 1);
    // Applies the new positions at once instead of waiting for the next layout request.
    grid->activate();
}

void TWDetailsFieldsViewController::updateKeyViewLoop()
{
    // Links each control that takes the focus to the one before it, with a row's pull-down ahead
    // of its value. A read-only text field has the policy NoFocus and is passed over, so this must
    // run after applyEditability() and again at each reset.
    QWidget *previous = nullptr;
    for (const FieldControlDictionary &row : std::as_const(m_fieldControlDictionaries)) {
        for (QWidget *control : {static_cast<QWidget *>(row.actionPopUpButton.data()), row.valueCell.data()}) {
            if (!control || control->focusPolicy() == Qt::NoFocus)
                continue;
            if (previous)
                QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
}

bool TWDetailsFieldsViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (isViewLoaded() && watched == view() && event->type() == QEvent::Resize) {
        const auto *resize = static_cast<QResizeEvent *>(event);
        // A change of height alone is ignored, since label limits and the wrapping of the values
        // depend on the width. The grid is not rebuilt here: the labels get their new limit, the
        // values announce that their size hints may have changed, and the existing layout arranges
        // them.
        if (std::abs(resize->size().width() - resize->oldSize().width()) > 0) {
            const int labelLimit = labelWidthLimit(resize->size().width());
            for (const FieldControlDictionary &row : std::as_const(m_fieldControlDictionaries)) {
                if (row.labelControl)
                    fitLabelToLimit(row.labelControl, labelLimit);
                if (row.valueCell)
                    row.valueCell->updateGeometry();
            }
        }
    }
    // The resize is only observed; it goes on to the inherited filter and is not consumed here.
    return TWDetailsCommonSectionViewController::eventFilter(watched, event);
}

void TWDetailsFieldsViewController::setDetailsViewController(TWDetailsViewController *detailsViewController)
{
    // Read before the inherited setter at the end replaces it. It identifies the fields that still
    // answer to the old inspector; a field given another delegate in the meantime is left as it
    // is.
    TWDetailsViewController *previous = this->detailsViewController();
    for (const FieldControlDictionary &row : std::as_const(m_keyPathsToFieldControlDictionaries)) {
        auto *field = qobject_cast<TWDetailsFieldsVerticallyFittingTextField *>(row.valueCell.data());
        if (field && TWDetailsViewController::textFieldDelegate(field) == previous) {
            TWDetailsViewController::setTextFieldDelegate(field, detailsViewController);
            // The event filter installed last runs first, so the field has to put its own back in
            // front after each change of delegate. Otherwise the delegate would see Return before
            // a one-line field could end its edit.
            field->takeReturnBeforeDelegate();
        }
    }
    TWDetailsCommonSectionViewController::setDetailsViewController(detailsViewController);
}

QVariant TWDetailsFieldsViewController::valueForKey(const QString &key) const
{
    if (key == u"keyPathsToLocalizedMediaSpecificLabels")
        return m_keyPathsToLocalizedMediaSpecificLabels;
    return TWDetailsCommonSectionViewController::valueForKey(key);
}

// ---- Value controls --------------------------------------------------------------------------------------------

QWidget *TWDetailsFieldsViewController::cellViewForMediumKeyPath(const QString &keyPath, const QStringList &)
{
    // The cover is recognised by its key path before value types are considered. The media types
    // passed in are not used: a control depends on its key path alone, which is what allows
    // attributeRow() to cache it under that key and reuse it for other selections.
    if (keyPath == u"plainTinyCoverImageOrPlaceholder")
        return plainControlFromTemplate(QStringLiteral("coverCell"), keyPath);
    switch (TWManagedPhysicalMedium::classObject().valueTypeForKeyPath(keyPath)) {
    case TWMediumValueTypeString:
        // Two text values have fixed choices or a menu instead of free text, so they are picked
        // out before the general text field.
        if (keyPath == u"countryCode")
            return countryPopUp(keyPath);
        if (keyPath == loanToKeyPath())
            return borrowerPullDown();
        // Notes are plain text by type but may run over several lines, so they get the wrapping
        // template.
        return plainControlFromTemplate(
            keyPath == u"notes" ? QStringLiteral("compositeStringCell") : QStringLiteral("stringCell"), keyPath);
    case TWMediumValueTypeCompositeString:
    case TWMediumValueTypeColorNames:
        return plainControlFromTemplate(QStringLiteral("compositeStringCell"), keyPath);
    case TWMediumValueTypeMediaType:
        if (keyPath == u"type")
            return mediaTypePopUp(keyPath);
        qWarning("Not adding PickAString cell at key path %s", qPrintable(keyPath));
        // A null result makes attributeRow() leave the row out.
        return nullptr;
    case TWMediumValueTypeCurrency:
        return plainControlFromTemplate(QStringLiteral("currencyStringCell"), keyPath);
    case TWMediumValueTypeDecimal:
        return plainControlFromTemplate(QStringLiteral("floatCell"), keyPath);
    case TWMediumValueTypeInteger:
        return plainControlFromTemplate(
            keyPath == u"minutes" ? QStringLiteral("minutesCell") : QStringLiteral("intCell"), keyPath);
    case TWMediumValueTypeBoolean:
        return plainControlFromTemplate(QStringLiteral("checkboxCell"), keyPath);
    case TWMediumValueTypeRating:
        return plainControlFromTemplate(QStringLiteral("ratingCell"), keyPath);
    case TWMediumValueTypeDate:
        // These three dates use the plain date formatter, and the remaining ones the formatter of
        // variable precision.
        if (keyPath == u"loan.dueDate" || keyPath == u"creationDate" || keyPath == u"purchaseDate")
            return plainControlFromTemplate(QStringLiteral("dateFormatterCell"), keyPath);
        return plainControlFromTemplate(QStringLiteral("variablePrecisionDateFormatterCell"), keyPath);
    default:
        return nullptr;
    }
}

QWidget *TWDetailsFieldsViewController::plainControlFromTemplate(const QString &identifier, const QString &keyPath)
{
    QWidget *control = makeControlFromTemplate(identifier);
    appkit::ArrayController *controller = mediaArrayController();
    // Without a controller there is nothing to bind to, so a control already made is deleted and
    // the row is dropped. Deleting null is harmless.
    if (!control || !controller) {
        delete control;
        return nullptr;
    }
    appkit::KeyValueBinding::Options options;
    // The binding is told to keep its hands off the editable and enabled states, because
    // applyEditability() sets them from the rights of the selection.
    options.conditionallySetsEditable = false;
    options.conditionallySetsEnabled = false;
    options.continuouslyUpdatesValue = false;
    options.validatesImmediately = false;
    // The name of the property to bind, which depends on the class of the control. Text fields
    // keep this default and the branches below replace it for the others.
    QByteArray property = "text";
    auto *field = qobject_cast<TWDetailsFieldsVerticallyFittingTextField *>(control);
    if (field) {
        // The field starts without a placeholder of its own; the texts for an empty value and for
        // differing values are handed to the binding.
        field->setPlaceholderText(QString());
        options.nullPlaceholder = foundation::localizedString(QStringLiteral("none"));
        options.multipleValuesPlaceholder = foundation::localizedString(QStringLiteral("differing values"));
        options.formatter = TWDetailsFieldsFormatterForTemplate(identifier, keyPath);
    } else if (qobject_cast<QCheckBox *>(control)) {
        // A check box has no text to show a placeholder in: items that differ show unchecked.
        property = "checked";
    } else if (qobject_cast<LevelIndicator *>(control)) {
        property = "value";
    } else if (qobject_cast<QLabel *>(control)) {
        property = "pixmap";
    }
    // For the title the full path is "selection.undoProxy.title": the value is read from and
    // written to the selection by way of its undo proxy, so that an edit can be undone.
    auto *binding = appkit::KeyValueBinding::bind(control, property, controller,
                                                  QStringLiteral("selection.undoProxy.") + keyPath, options);
    if (binding && detailsViewController()) {
        // Text the formatter cannot read goes to the inspector, which handles it without a word.
        const QPointer<TWDetailsViewController> inspector(detailsViewController());
        binding->setErrorPresenter(
            [inspector](const foundation::Error &error) { return inspector ? inspector->presentError(error) : false; });
    }
    if (field) {
        if (detailsViewController()) {
            TWDetailsViewController::setTextFieldDelegate(field, detailsViewController());
            // Must come after the delegate is set, so that the field's own filter is the last one
            // installed.
            field->takeReturnBeforeDelegate();
        }
    } else if (auto *keyboard = dynamic_cast<TWControlWithKeyboardInputDelegate *>(control)) {
        keyboard->setKeyboardInputDelegate(detailsViewController());
    }
    return control;
}

QWidget *TWDetailsFieldsViewController::boundPopUp(const QString &keyPath,
                                                  const std::function<void(TWDetailsFieldsPopUpButton *)> &fill)
{
    auto *popUp = static_cast<TWDetailsFieldsPopUpButton *>(makeControlFromTemplate(QStringLiteral("popUpCell")));
    appkit::ArrayController *controller = mediaArrayController();
    if (!controller) {
        delete popUp;
        return nullptr;
    }
    popUp->clear();
    // The items have to exist before a value is written: setSelectedObject() looks for a matching
    // item and shows a value it cannot find as placeholder text.
    fill(popUp);
    appkit::KeyValueBinding::Options options;
    options.conditionallySetsEditable = false;
    options.conditionallySetsEnabled = false;
    options.nullPlaceholder = foundation::localizedString(QStringLiteral("none"));
    options.multipleValuesPlaceholder = foundation::localizedString(QStringLiteral("differing values"));
    // Through the undo proxy like every other field, so a new country or type is undoable and named.
    appkit::KeyValueBinding::bind(popUp, "selectedObject", controller, QStringLiteral("selection.undoProxy.") + keyPath,
                                  options);
    // Set even when there is no inspector; the button then simply has no delegate for its keys.
    popUp->setKeyboardInputDelegate(detailsViewController());
    return popUp;
}

QWidget *TWDetailsFieldsViewController::countryPopUp(const QString &keyPath)
{
    return boundPopUp(keyPath, [](TWDetailsFieldsPopUpButton *popUp) {
        struct Country {
            QString title;
            QString code;
        };
        // Titles are ordered by plain string comparison, within each of the two groups and not
        // across them.
        const auto byTitle = [](const Country &a, const Country &b) { return a.title < b.title; };
        QList<Country> marketplaces;
        // Remembers the codes already taken by the first group, so that no marketplace is listed a
        // second time among the other countries.
        QSet<QString> marketplaceCodes;
        for (const QString &code : TWAmazonFetchOperation::availableAmazonISOCountryCodes()) {
            // The represented object is the code in lower case, the form the second group uses,
            // while the title is looked up from the code as given.
            marketplaces.append({countryName(code), code.toLower()});
            marketplaceCodes.insert(code.toLower());
        }
        QList<Country> others;
        for (const QString &code : TWSmartShelfRulePredicates::lowercaseISOCountryCodes()) {
            if (!marketplaceCodes.contains(code))
                others.append({countryName(code), code});
        }
        std::sort(marketplaces.begin(), marketplaces.end(), byTitle);
        std::sort(others.begin(), others.end(), byTitle);
        for (const Country &country : std::as_const(marketplaces)) {
            const QImage flag = TWAmazonFetchOperation::flagForCountryCode(country.code, 16);
            popUp->addItem(QIcon(QPixmap::fromImage(flag)), country.title, country.code);
        }
        // The separator takes up an index like an item but represents nothing, so a lookup by code
        // passes it by.
        popUp->insertSeparator(popUp->count());
        for (const Country &country : std::as_const(others))
            popUp->addItem(country.title, country.code);
    });
}

QWidget *TWDetailsFieldsViewController::mediaTypePopUp(const QString &keyPath)
{
    return boundPopUp(keyPath, [](TWDetailsFieldsPopUpButton *popUp) {
        for (const QString &type : TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes())
            popUp->addItem(BK::iCapitalizedString(TWManagedPhysicalMedium::localizedNameForMediaType(type)), type);
        // The count at this point is the index of the first item still to be added. With 5 native
        // types, rows 5 and up are the ones hidden below. Hiding happens in the list view; the
        // items remain in the model, where indexOfItemWithRepresentedObject() still finds them.
        const int firstHidden = popUp->count();
        for (const QString &type : TWManagedPhysicalMedium::iTunesMediaTypes())
            popUp->addItem(BK::iCapitalizedString(TWManagedPhysicalMedium::localizedNameForMediaType(type)), type);
        // The media library's types show as the value of its items, but cannot be chosen.
        if (auto *list = qobject_cast<QListView *>(popUp->view())) {
            for (int row = firstHidden; row < popUp->count(); ++row)
                list->setRowHidden(row, true);
        }
    });
}

QWidget *TWDetailsFieldsViewController::borrowerPullDown()
{
    // There is one borrower button, kept in a member because menuNeedsUpdate() recognises its menu
    // through it and _loanToMenuNeedsUpdate() sets its title.
    if (m_loanToPopUpButton)
        return m_loanToPopUpButton;
    appkit::ArrayController *controller = mediaArrayController();
    if (!controller)
        return nullptr;
    auto *button = new QToolButton;
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFocusPolicy(Qt::StrongFocus);
    auto *menu = new QMenu(button);
    button->setMenu(menu);
    appkit::KeyValueBinding::Options options;
    options.conditionallySetsEditable = false;
    options.conditionallySetsEnabled = false;
    options.continuouslyUpdatesValue = false;
    options.validatesImmediately = false;
    options.nullPlaceholder = foundation::localizedString(QStringLiteral("Loan To"));
    options.noSelectionPlaceholder = QString();
    options.multipleValuesPlaceholder = foundation::localizedString(QStringLiteral("Multiple Borrowers"));
    // Bound without the undo proxy, unlike the editable fields, because the button just displays
    // the name. The change itself is made by changeLoanToDude(), which does its own undo grouping.
    appkit::KeyValueBinding::bind(button, "text", controller, QStringLiteral("selection.") + loanToKeyPath(), options);
    button->setEnabled(true);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
    m_loanToPopUpButton = button;
    return button;
}

// ---- Menus -----------------------------------------------------------------------------------------------------

void TWDetailsFieldsViewController::menuNeedsUpdate(QMenu *menu)
{
    if (!menu)
        return;
    // The borrower's menu is checked first, since its row has a plain label and no pull-down for
    // the loop below to find.
    if (m_loanToPopUpButton && menu == m_loanToPopUpButton->menu()) {
        _loanToMenuNeedsUpdate(menu);
        return;
    }
    // A pull-down's title is the button itself: every item of its menu is rebuilt.
    menu->clear();
    // The menu does not know its key path, so the row is found by comparing menus. A menu belongs
    // to one row, and the search ends at the first match.
    for (const FieldControlDictionary &row : std::as_const(m_keyPathsToFieldControlDictionaries)) {
        if (!row.actionPopUpButton || row.actionPopUpButton->menu() != menu)
            continue;
        if (row.keyPath == u"asin")
            _asinMenuNeedsUpdate(menu);
        else if (row.keyPath == u"associatedURL")
            _associatedURLMenuNeedsUpdate(menu);
        else if (row.keyPath == u"currentValue")
            _currentValueMenuNeedsUpdate(menu);
        else if (row.keyPath == u"price")
            _priceMenuNeedsUpdate(menu);
        return;
    }
}

QObject *TWDetailsFieldsViewController::menuItemTarget() const
{
    // The inspector hands item commands to its own responder; without one the window's chain decides.
    return detailsViewController();
}

void TWDetailsFieldsViewController::addMenuItem(QMenu *menu, const QByteArray &action)
{
    // The menu is the parent of the item, so menu->clear() deletes it when the menu is rebuilt on
    // its next opening.
    auto *item = new QAction(QString(), menu);
    item->setProperty(menuItemActionProperty, action);
    QWidget *window = isViewLoaded() ? view()->window() : nullptr;
    // The title starts empty and is read back after validation, together with the hidden flag. The
    // call to validate() must therefore come before the item's text and visibility are set.
    appkit::UserInterfaceItem validated{action, 0, QString(), Qt::Unchecked, false, item};
    const bool enabled = appkit::ResponderChain::validate(validated, window, menuItemTarget());
    item->setText(validated.title);
    item->setEnabled(enabled);
    item->setVisible(!validated.hidden);
    const QPointer<TWDetailsFieldsViewController> self(this);
    connect(item, &QAction::triggered, this, [self, action, item] {
        if (!self)
            return;
        // The window is looked up again when the item is chosen, since the view may have moved to
        // another one after the menu was built.
        QWidget *window = self->isViewLoaded() ? self->view()->window() : nullptr;
        appkit::ResponderChain::sendAction(action, window, item, self->menuItemTarget());
    });
    menu->addAction(item);
}

void TWDetailsFieldsViewController::_asinMenuNeedsUpdate(QMenu *menu)
{
    // The items are named by action alone; addMenuItem() takes their titles and states from the
    // validation of that action. The separator divides the commands that update the details from
    // those that view or sell.
    addMenuItem(menu, QByteArrayLiteral("refreshDetailsFromAmazonForSelectedMedia:"));
    addMenuItem(menu, QByteArrayLiteral("overwriteDetailsFromAmazonForSelectedMedia:"));
    menu->addSeparator();
    addMenuItem(menu, QByteArrayLiteral("viewSelectedMediaOnAmazon:"));
    addMenuItem(menu, QByteArrayLiteral("sellSelectedMediaOnAmazon:"));
    addMenuItem(menu, QByteArrayLiteral("viewSelectedMediaUsedOnAmazon:"));
}

void TWDetailsFieldsViewController::_associatedURLMenuNeedsUpdate(QMenu *menu)
{
    addMenuItem(menu, QByteArrayLiteral("openBestAssociatedURLForSelectedMedia:"));
    addMenuItem(menu, QByteArrayLiteral("revealInFinderBestAssociatedURLForSelectedMedia:"));
    addMenuItem(menu, QByteArrayLiteral("chooseFileWithOpenPanelForAssociatedURL:"));
}

void TWDetailsFieldsViewController::_currentValueMenuNeedsUpdate(QMenu *menu)
{
    addMenuItem(menu, QByteArrayLiteral("sellSelectedMediaOnAmazon:"));
    addMenuItem(menu, QByteArrayLiteral("viewSelectedMediaUsedOnAmazon:"));
    _addPriceDisclaimerToMenu(menu);
}

void TWDetailsFieldsViewController::_priceMenuNeedsUpdate(QMenu *menu)
{
    addMenuItem(menu, QByteArrayLiteral("viewSelectedMediaOnAmazon:"));
    _addPriceDisclaimerToMenu(menu);
}

void TWDetailsFieldsViewController::_addPriceDisclaimerToMenu(QMenu *menu)
{
    // A date counts as known when the selection yields a single valid one. Items with different
    // lookup dates give a marker instead, and the menu then says that the price is estimated.
    const QVariant date = selectionValueForKeyPath(QStringLiteral("amazonLastPricesLookupDate"));
    const bool known =
        !appkit::selectionMarkerInValue(date) && date.typeId() == QMetaType::QDateTime && date.toDateTime().isValid();
    // Marks where the disclaimer begins, so that the loop at the end disables the added line and
    // leaves the commands above it as they were.
    const int before = int(menu->actions().size());
    if (!known) {
        addMenuItem(menu, QByteArrayLiteral("ignoreMe:"));
        // Replaces whatever title the validation gave, so the text must be set after addMenuItem()
        // has returned. In the same way the loop below overrides the enabled and visible states.
        menu->actions().last()->setText(foundation::localizedString(QStringLiteral("Price is estimated")));
    } else {
        addMenuItem(menu, QByteArrayLiteral("ignoreMe:"));
        QAction *item = menu->actions().last();
        item->setText(foundation::stringWithFormat(foundation::localizedString(QStringLiteral("Price as of %@")),
                                                   {mediumDateAndTime(date.toDateTime())}));
        item->setToolTip(foundation::localizedString(QStringLiteral(
            "Prices and availability are accurate as of the date and time shown and are subject to change. The price "
            "shown on the store's site at the time of purchase applies to the purchase.")));
    }
    // An information line: nobody takes its action, so it reads but cannot be chosen.
    for (qsizetype index = before; index < menu->actions().size(); ++index) {
        menu->actions().at(index)->setEnabled(false);
        menu->actions().at(index)->setVisible(true);
    }
}

void TWDetailsFieldsViewController::_loanToMenuNeedsUpdate(QMenu *menu)
{
    menu->clear();
    LibraryDocument *document = libraryDocument();
    if (!document)
        return;

    // The owner: the root shelf all selected items share.
    std::shared_ptr<TWManagedObject> owner;
    bool first = true;
    QList<std::shared_ptr<TWManagedPhysicalMedium>> media;
    for (const QVariant &object : selectedObjects()) {
        const auto medium = objectAs<TWManagedPhysicalMedium>(object);
        if (!medium)
            continue;
        media.append(medium);
        // Items from shelves A, B and B give A, then null, and stay null, because B differs from
        // null as well. With no common owner, offer() has no owner to leave out.
        const auto root = medium->rootShelf();
        if (first)
            owner = root;
        else if (owner != root)
            owner = nullptr;
        first = false;
    }
    bool loansDiffer = false;
    const auto currentLoan = commonLoan(&loansDiffer);
    const auto currentBorrower =
        currentLoan ? objectAs<TWManagedObject>(currentLoan->valueForKey(QStringLiteral("borrower"))) : nullptr;

    if (loansDiffer) {
        // Items lent to different people: the title says so, and nothing is offered.
        m_loanToPopUpButton->setText(foundation::localizedString(QStringLiteral("Multiple Borrowers")));
        return;
    }

    // Adds one entry: a library stands for lending to it, and null stands for returning the items.
    const auto offer = [&](const std::shared_ptr<TWManagedLibrary> &library) {
        const auto asObject = std::static_pointer_cast<TWManagedObject>(library);
        // The current borrower and the owner are left out, as lending to them would change nothing
        // or make no sense. The null check keeps the return entry from being dropped when there is
        // no owner or borrower, as null would equal null.
        if (library && (asObject == currentBorrower || asObject == owner))
            return;
        // Returning is offered only when something is lent.
        if (!library && !currentLoan)
            return;
        QString title;
        if (library) {
            title = foundation::stringWithFormat(foundation::localizedString(QStringLiteral("Loan to %@")),
                                                 {library->fullName()});
        } else {
            // The loan is that of the first lent item, so with several items selected the type
            // named in the title is that item's.
            const auto lentItem =
                objectAs<TWManagedAbstractMedium>(currentLoan->valueForKey(QStringLiteral("physicalMedium")));
            const QString typeName =
                lentItem ? TWManagedPhysicalMedium::localizedNameForMediaType(lentItem->type()) : QString();
            title = foundation::stringWithFormat(foundation::localizedString(QStringLiteral("Return %@")), {typeName});
        }
        auto *item = new QAction(title, menu);
        // changeLoanToDude() reads the borrower back from here, and an empty value tells it to
        // return the items.
        item->setData(library ? foundation::objectValue(library) : QVariant());
        item->setProperty(menuItemActionProperty, QByteArrayLiteral("changeLoanToDude:"));
        const QPointer<TWDetailsFieldsViewController> self(this);
        connect(item, &QAction::triggered, this, [self, item] {
            if (self)
                self->changeLoanToDude(item);
        });
        menu->addAction(item);
    };

    // The return entry comes first, then the document's own library, then the friends. The own
    // library is useful for items whose root shelf is a friend's; where it is the owner or the
    // borrower, offer() leaves it out.
    if (currentLoan) {
        const auto borrower = std::dynamic_pointer_cast<TWManagedLibrary>(currentBorrower);
        m_loanToPopUpButton->setText(borrower ? borrower->fullName() : QString());
        offer(nullptr);
    } else {
        m_loanToPopUpButton->setText(foundation::localizedString(QStringLiteral("Loan To")));
    }
    offer(document->library());
    for (const auto &library : friendLibraries())
        offer(library);
}

void TWDetailsFieldsViewController::changeLoanToDude(QObject *sender)
{
    // The borrower travels in the data of the menu item, so a sender that is not an action has
    // nothing to tell and is ignored.
    const auto *item = qobject_cast<QAction *>(sender);
    if (!item)
        return;
    // Null for the return entry, and passed on as such for each medium.
    const auto borrower = objectAs<TWManagedLibrary>(item->data());
    LibraryDocument *document = libraryDocument();
    foundation::UndoManager *undoManager = document ? document->undoManager() : nullptr;
    // One undo step lends or returns every selected item.
    if (undoManager)
        undoManager->beginUndoGrouping();
    for (const QVariant &object : selectedObjects()) {
        if (const auto medium = objectAs<TWManagedPhysicalMedium>(object))
            TWManagedLoan::loanWithPhysicalMedium(medium, borrower, true);
    }
    // Tests the same pointer as the opening call, so the two stay paired. Without an undo manager
    // the loans are still changed, just not grouped.
    if (undoManager)
        undoManager->endUndoGrouping();
}
