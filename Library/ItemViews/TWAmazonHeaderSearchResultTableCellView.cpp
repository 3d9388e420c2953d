/*
 * Builds a header row with a disclosure button, a bold title and two pop-ups, tied to a controller
 * and a row object that are both held weakly. The pop-ups are filled once in the constructor, and
 * the user's choices go to the document's helper and to the controller. The disclosure button and
 * the row's visibility flag drive each other, and setObjectValue moves that link to another row.
 * Media types travel as tags, which are indexes into the native type list.
 */
#include "TWAmazonHeaderSearchResultTableCellView.h"

#include "BKStringExtensions.h"
#include "LibraryDocument.h"
#include "LibraryDocumentAmazonHelper.h"
#include "StringTable.h"
#include "TWManagedPhysicalMedium.h"
#include "TWSearchResultsTableRowObject.h"
#include "TWSearchResultsViewController.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <limits>

TWAmazonHeaderSearchResultTableCellView::TWAmazonHeaderSearchResultTableCellView(
    TWSearchResultsViewController *controller, QWidget *parent)
    : TWConstrainedTableCellView(parent), m_searchResultsViewController(controller),
      m_disclosureButton(new QToolButton), m_countryPopUpButton(new QComboBox), m_mediaTypesPopUpButton(new QComboBox)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 8, 0);
    m_disclosureButton->setCheckable(true);
    m_disclosureButton->setAutoRaise(true);
    m_disclosureButton->setFocusPolicy(Qt::NoFocus);
    m_disclosureButton->setAccessibleName(foundation::localizedString(QStringLiteral("Show Online Results")));
    auto *title = new QLabel(foundation::localizedString(QStringLiteral("Online Store")));
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    // The widgets were created without a parent; adding them to the view's layout makes them its
    // children, so the view deletes them.
    layout->addWidget(m_disclosureButton);
    layout->addWidget(title, 1);
    // Their items are set once, below, so the default sizing (to the widest item, when first shown) fits them;
    // sizing again at each change would make each pop-up's list at once, in every popover.
    for (QComboBox *popUp : {m_mediaTypesPopUpButton, m_countryPopUpButton}) {
        popUp->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(popUp);
    }
    m_countryPopUpButton->setAccessibleName(foundation::localizedString(QStringLiteral("Store Country")));
    m_mediaTypesPopUpButton->setAccessibleName(foundation::localizedString(QStringLiteral("Store Media Type")));

    LibraryDocument *document = controller ? controller->libraryDocument() : nullptr;
    if (document && document->amazonHelper())
        document->amazonHelper()->populateCountryPopUpButton(m_countryPopUpButton);
    // activated fires only for a choice by the user, so filling a pop-up or selecting an item in
    // code writes nothing back. The controller is looked up at each choice, since it may be gone
    // by then.
    connect(m_countryPopUpButton, &QComboBox::activated, this, [this](int index) {
        LibraryDocument *document =
            m_searchResultsViewController ? m_searchResultsViewController->libraryDocument() : nullptr;
        if (document && document->amazonHelper())
            document->amazonHelper()->setDefaultCountryCode(m_countryPopUpButton->itemData(index).toString());
    });

    // The tag is stored as item data because it differs from the position: this item is at 0 with
    // tag −1, and the native type with tag 2 is at 3.
    m_mediaTypesPopUpButton->addItem(foundation::localizedString(QStringLiteral("Any Type")), -1);
    const QStringList &types = TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes();
    for (int tag = 0; tag < types.size(); ++tag)
        m_mediaTypesPopUpButton->addItem(
            BK::iCapitalizedString(TWManagedPhysicalMedium::localizedPluralNameForMediaType(types[tag])), tag);
    if (controller)
        selectMediaTypeTag(controller->amazonMediaTypePopUpMenuTag());
    connect(m_mediaTypesPopUpButton, &QComboBox::activated, this, [this](int index) {
        if (m_searchResultsViewController)
            m_searchResultsViewController->setAmazonMediaTypePopUpMenuTag(
                m_mediaTypesPopUpButton->itemData(index).toInt());
    });

    connect(m_disclosureButton, &QToolButton::toggled, this, [this](bool checked) {
        m_disclosureButton->setArrowType(checked ? Qt::DownArrow : Qt::RightArrow);
        if (m_objectValue)
            m_objectValue->setAmazonResultsVisible(checked);
    });
}

TWAmazonHeaderSearchResultTableCellView::~TWAmazonHeaderSearchResultTableCellView() = default;

void TWAmazonHeaderSearchResultTableCellView::setObjectValue(TWSearchResultsTableRowObject *row)
{
    disconnect(m_visibilityConnection);
    // Set before setChecked, whose toggled handler writes to m_objectValue. The new row then
    // receives the value it already has; in the other order the old row would take over the new
    // row's state.
    m_objectValue = row;
    const bool visible = row && row->amazonResultsVisible();
    m_disclosureButton->setChecked(visible);
    // Set directly as well, because toggled is emitted only on a change: a new button that stays
    // unchecked would otherwise have no arrow.
    m_disclosureButton->setArrowType(visible ? Qt::DownArrow : Qt::RightArrow);
    // The two-way link comes to rest because setChecked emits nothing when the state is already
    // the same.
    if (row)
        m_visibilityConnection = connect(row, &TWSearchResultsTableRowObject::amazonResultsVisibleChanged,
                                         m_disclosureButton, &QToolButton::setChecked);
}

void TWAmazonHeaderSearchResultTableCellView::selectMediaTypeTag(int tag)
{
    const int index = m_mediaTypesPopUpButton->findData(tag);
    // findData gives −1 for a tag that no item has, such as the largest int; the selection then
    // falls back to item 0, any type.
    m_mediaTypesPopUpButton->setCurrentIndex(std::max(index, 0));
}

int TWAmazonHeaderSearchResultTableCellView::tagForMediaType(const QString &mediaType)
{
    if (mediaType.isEmpty())
        return -1;
    const qsizetype index = TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes().indexOf(mediaType);
    // The largest int keeps an unknown type apart from −1, which means no restriction.
    return index < 0 ? std::numeric_limits<int>::max() : int(index);
}

QString TWAmazonHeaderSearchResultTableCellView::mediaTypeForTag(int tag)
{
    const QStringList &types = TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes();
    // The tag of an unknown type gives a null string here, so its name does not survive the round
    // trip.
    return tag < 0 || tag >= types.size() ? QString() : types[tag];
}
