/*
 * Checks the list view of a shelf: which columns it shows, how the chooser offers them, how row
 * size is chosen, and how header clicks and type-select follow the sort order. Columns are changed
 * through the header, the chooser or the stored entries, and the result is read from the shelf's
 * column identifiers, which are in visual order, and in places from the entries stored on it. A
 * shelf has to be displayed before its table or header is used, so the fixtures do that in SetUp.
 * Row size tests set their defaults before that point.
 */
#include "ShelfListTestSupport.h"

#include "ArrayController.h"
#include "TWCustomFieldDescription.h"
#include "TWMediaTableColumnEntry.h"
#include "UserInterfaceValidations.h"

#include <QtCore/QUuid>
#include <QtTest/QTest>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

using Shelf = TWShelfSourceViewController;

// Gives each test a displayed library shelf with two items in list style. The shelf is a plain
// pointer that nothing here deletes, and the base SetUp has to run before items and shelves are
// made.
struct ListColumns : ShelfListFixture {
    Shelf *shelf = nullptr;

    void SetUp() override
    {
        ShelfListFixture::SetUp();
        ownedItem(QStringLiteral("Dune"));
        ownedItem(QStringLiteral("Emma"));
        shelf = libraryShelf();
        display(shelf);
        ASSERT_EQ(shelf->shelfSourceViewStyle(), Shelf::ListViewStyle);
    }
};

TEST_F(ListColumns, ANewShelfShowsTheTitleAndRatingColumns)
{
    EXPECT_EQ(shelf->mediaTableColumnIdentifiers(), (QStringList{"title", "rating"}));
    EXPECT_EQ(tableOf(shelf)->model()->columnCount(), 2);
}

TEST_F(ListColumns, EachShelfKeepsItsOwnOrderAndWidthsAcrossSwitching)
{
    // Starting from title and rating, the first call removes rating and the other two append their
    // columns, which gives title, publishDate, subtitle.
    toggle(shelf, QStringLiteral("rating"));
    toggle(shelf, QStringLiteral("publishDate"));
    toggle(shelf, QStringLiteral("subtitle"));
    ASSERT_EQ(shelf->mediaTableColumnIdentifiers(), (QStringList{"title", "publishDate", "subtitle"}));
    QHeaderView *header = headerOf(shelf);
    // The user drags "subtitle" before "publishDate" and widens "publishDate" by 37 points.
    header->moveSection(2, 1);
    // Moving a section changes its visual place but not its logical index. The sections are now
    // title, subtitle, publishDate, so publishDate is looked up at visual place 2 and the
    // resulting logical index is used for the width.
    const int publishDate = header->logicalIndex(2);
    header->resizeSection(publishDate, header->sectionSize(publishDate) + 37);
    const QStringList order = shelf->mediaTableColumnIdentifiers();
    const QList<int> widths = widthsOf(shelf);
    ASSERT_EQ(order, (QStringList{"title", "subtitle", "publishDate"}));
    EXPECT_EQ(storedKeys(shelf), order) << "every change is stored on the shelf at once";

    Shelf *other = typeShelf();
    ASSERT_TRUE(other);
    display(other);
    EXPECT_EQ(other->mediaTableColumnIdentifiers(), (QStringList{"title", "rating"})) << "the other shelf's own";
    // Going back to the first shelf must bring back its own order and widths, although the list
    // showed title and rating in between.
    display(shelf);
    EXPECT_EQ(shelf->mediaTableColumnIdentifiers(), order);
    const QList<int> restored = widthsOf(shelf);
    ASSERT_EQ(restored.size(), widths.size());
    for (qsizetype column = 0; column < widths.size(); ++column)
        EXPECT_NEAR(restored.at(column), widths.at(column), 1) << column;
}

TEST_F(ListColumns, TheChooserNeverOffersTheExcludedKeysAndKeepsTheTitleCheckedAndFixed)
{
    std::unique_ptr<QMenu> menu(shelf->popUpMenuForConfiguringTableColumns());
    for (const char *excluded : {"creatorsCompositeString", "loan.daysOverdue", "plainTinyCoverImageOrPlaceholder"})
        EXPECT_EQ(chooserItem(*menu, QString::fromLatin1(excluded)), nullptr) << excluded;
    QAction *title = chooserItem(*menu, QStringLiteral("title"));
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->isChecked());
    EXPECT_FALSE(title->isEnabled());
    EXPECT_EQ(title->text(), title->text().toLower()) << "the title entry names title and creators in lower case";
    QAction *rating = chooserItem(*menu, QStringLiteral("rating"));
    ASSERT_TRUE(rating);
    EXPECT_TRUE(rating->isChecked() && rating->isEnabled());
    QAction *notes = chooserItem(*menu, QStringLiteral("notes"));
    ASSERT_TRUE(notes);
    EXPECT_FALSE(notes->isChecked());
    EXPECT_TRUE(Shelf::canUserAddMediaTableColumnWithKeyPath(QStringLiteral("notes")));
    EXPECT_FALSE(Shelf::canUserAddMediaTableColumnWithKeyPath(QString()));
    EXPECT_FALSE(Shelf::canUserRemoveMediaTableColumnWithKeyPath(QStringLiteral("title")));
    EXPECT_TRUE(Shelf::canUserRemoveMediaTableColumnWithKeyPath(QStringLiteral("rating")));
}

TEST_F(ListColumns, TheColumnsButtonPopsTheChooserUpOnThePress)
{
    ShelfWindow window(shelf->view());
    ASSERT_TRUE(window.showAndActivate());
    QToolButton *button = nullptr;
    for (QToolButton *candidate : tableOf(shelf)->findChildren<QToolButton *>())
        if (candidate->accessibleName() == QStringLiteral("Columns"))
            button = candidate;
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    // The press is sent without a release, so a menu that waited for a full click would not open
    // and the wait below would fail.
    QTest::mousePress(button, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(chooserItem(*menu, QStringLiteral("rating")));
    EXPECT_DOUBLE_EQ(menu->font().pointSizeF(), 9);
    menu->close();
    QTest::mouseRelease(button, Qt::LeftButton);
}

TEST_F(ListColumns, HeadersNameTheirColumnsInFullInTheirTooltips)
{
    EXPECT_EQ(shelf->mediaTableColumnHeaderToolTip(QStringLiteral("title")),
              shelf->localizedTitleAndCreatorStringForMediaTypes({}));
    EXPECT_TRUE(shelf->localizedTitleAndCreatorStringForMediaTypes({}).contains(QStringLiteral(" and ")));
    EXPECT_EQ(shelf->localizedTitleAndCreatorStringForMediaTypes({"Book", "Movie"}),
              shelf->localizedTitleAndCreatorStringForMediaTypes({}))
        << "several types name no single kind";
    const QString rating = shelf->mediaTableColumnHeaderToolTip(QStringLiteral("rating"));
    EXPECT_FALSE(rating.isEmpty());
    EXPECT_TRUE(rating.at(0).isUpper());
}

TEST_F(ListColumns, TheChooserGroupsKeysUnderDisabledHeadings)
{
    std::unique_ptr<QMenu> menu(shelf->popUpMenuForConfiguringTableColumns());
    const QList<QAction *> actions = menu->actions();
    QAction *notes = chooserItem(*menu, QStringLiteral("notes"));
    // indexOf gives -1 for an entry that is not in the menu, so the check for more than 0 also
    // covers a missing notes entry and leaves room to step back.
    const qsizetype at = actions.indexOf(notes);
    ASSERT_GT(at, 0);
    // Walking back from an item reaches its group's heading: a disabled entry with no key, after a separator.
    qsizetype heading = at - 1;
    while (heading > 0 && !actions.at(heading)->data().toString().isEmpty())
        --heading;
    EXPECT_FALSE(actions.at(heading)->isEnabled());
    EXPECT_FALSE(actions.at(heading)->isSeparator());
    EXPECT_TRUE(actions.at(heading - 1)->isSeparator());
}

TEST_F(ListColumns, AColumnOfATypeTheShelfNoLongerShowsIsListedUnderOtherTypesAndCanBeRemoved)
{
    // Filtered to books, the library shows the book shelf's own columns.
    shelf->setFilterMediaType(QStringLiteral("Book"));
    // The actors column is not among those offered for books, so the chooser has to list it
    // elsewhere while it is shown; otherwise the user could not switch it off there.
    shelf->setMediaTableColumns({QVariantMap{{"key", "title"}}, QVariantMap{{"key", "actorsCompositeString"}}});
    ASSERT_EQ(shelf->mediaTableColumnIdentifiers(), (QStringList{"title", "actorsCompositeString"}));
    std::unique_ptr<QMenu> menu(shelf->popUpMenuForConfiguringTableColumns());
    const QList<QAction *> actions = menu->actions();
    QAction *actors = chooserItem(*menu, QStringLiteral("actorsCompositeString"));
    ASSERT_TRUE(actors);
    const qsizetype at = actions.indexOf(actors);
    // The two entries before it are read next, the heading and then the separator, so the index
    // has to be at least 2.
    ASSERT_GE(at, 2);
    EXPECT_EQ(actions.at(at - 1)->text(), QStringLiteral("other types"));
    EXPECT_FALSE(actions.at(at - 1)->isEnabled());
    EXPECT_TRUE(actions.at(at - 2)->isSeparator());
    EXPECT_TRUE(actors->isChecked());
    actors->trigger();
    EXPECT_EQ(shelf->mediaTableColumnIdentifiers(), QStringList{"title"});
    EXPECT_EQ(storedKeys(shelf), QStringList{"title"});
}

TEST_F(ListColumns, DeletingACustomFieldRemovesItsColumnAtOnceAndTheNextSaveForgetsIt)
{
    auto field = std::make_shared<TWCustomFieldDescription>();
    field->setName(QStringLiteral("Shelf Mark"));
    field->setUUID(QUuid::fromString(QStringLiteral("{0b7c1c5e-3c52-4b8e-9a61-3f3a0c0d00aa}")));
    document->setCustomAttributesDictionary({{field->propertyName(), field}}, false);
    shelf->setMediaTableColumns(
        {QVariantMap{{"key", "title"}}, QVariantMap{{"key", field->propertyName()}}, QVariantMap{{"key", "rating"}}});
    ASSERT_EQ(shelf->mediaTableColumnIdentifiers(), (QStringList{"title", field->propertyName(), "rating"}));

    document->setCustomAttributesDictionary({}, false);
    EXPECT_EQ(shelf->mediaTableColumnIdentifiers(), (QStringList{"title", "rating"}));
    EXPECT_TRUE(storedKeys(shelf).contains(field->propertyName())) << "not saved until the user changes something";
    QHeaderView *header = headerOf(shelf);
    // Visual place 1 is now rating. Widening it counts as a change by the user, which stores the
    // whole list of shown columns and so drops the deleted field's entry.
    header->resizeSection(header->logicalIndex(1), header->sectionSize(header->logicalIndex(1)) + 10);
    EXPECT_EQ(storedKeys(shelf), (QStringList{"title", "rating"}));
}

TEST_F(ListColumns, MovingTheTitleColumnOrDroppingAColumnInFrontIsTakenBack)
{
    toggle(shelf, QStringLiteral("subtitle"));
    const QStringList order = shelf->mediaTableColumnIdentifiers();
    const QVariantList stored = shelf->mediaTableColumns();
    QHeaderView *header = headerOf(shelf);
    // With title, rating, subtitle shown, this drags subtitle to the front; the shelf undoes it
    // before the next line reads the order.
    header->moveSection(2, 0);
    EXPECT_EQ(shelf->mediaTableColumnIdentifiers(), order) << "nothing goes before the title";
    header->moveSection(0, 2);
    EXPECT_EQ(shelf->mediaTableColumnIdentifiers(), order) << "the title stays first";
    EXPECT_EQ(shelf->mediaTableColumns(), stored);
    // The same rule asked directly: a move from or to place 0 is refused, while 2 to 1 stays
    // behind the title and is allowed.
    EXPECT_FALSE(shelf->tableViewShouldReorderColumn(0, 2));
    EXPECT_FALSE(shelf->tableViewShouldReorderColumn(2, 0));
    EXPECT_TRUE(shelf->tableViewShouldReorderColumn(2, 1));
}

// Stored entries as another version or a damaged library may leave them.
TEST_F(ListColumns, LoadingSkipsUnusableEntriesKeepsTheFirstPlaceOfADuplicateAndItsLastWidth)
{
    // Of the seven entries only those for subtitle and notes yield columns, and title is put in
    // front although it is not stored. The excluded creators key, the plain string, the entry
    // without a key and the unknown custom field are skipped. Notes stays, because a width that is
    // not a number costs the entry its width and not its place.
    shelf->setMediaTableColumns({QVariantMap{{"key", "subtitle"}, {"width", 150.0}},
                                 QVariantMap{{"key", "creatorsCompositeString"}},
                                 QVariant(QStringLiteral("not an entry")), QVariantMap{{"width", 80.0}},
                                 QVariantMap{{"key", "__user__0b7c1c5e-3c52-4b8e-9a61-3f3a0c0d00ff"}},
                                 QVariantMap{{"key", "notes"}, {"width", QStringLiteral("wide")}},
                                 QVariantMap{{"key", "subtitle"}, {"width", 210.0}}});
    EXPECT_EQ(shelf->mediaTableColumnIdentifiers(), (QStringList{"title", "subtitle", "notes"}));
    QHeaderView *header = headerOf(shelf);
    // Subtitle takes its place from its first entry and its width from its last, so 210 wins over
    // 150.
    EXPECT_EQ(header->sectionSize(header->logicalIndex(1)), 210);
}

TEST(TWMediaTableColumnEntry, ReadsOnlyDictionariesWithAKeyAndKeepsAWidthOnlyWhenItIsANumber)
{
    struct Case {
        QVariant stored;
        std::optional<TWMediaTableColumnEntry> expected;
    };
    // An integer width of 61 is read as 61.0, while the text 61 and the negative -3.0 are dropped
    // and leave the entry without a width. A key has to be a nonempty string: the number 7 is not
    // turned into text.
    const Case cases[] = {
        {QVariantMap{{"key", "rating"}}, TWMediaTableColumnEntry{"rating", std::nullopt}},
        {QVariantMap{{"key", "rating"}, {"width", 61.5}}, TWMediaTableColumnEntry{"rating", 61.5}},
        {QVariantMap{{"key", "rating"}, {"width", 61}}, TWMediaTableColumnEntry{"rating", 61.0}},
        {QVariantMap{{"key", "rating"}, {"width", "61"}}, TWMediaTableColumnEntry{"rating", std::nullopt}},
        {QVariantMap{{"key", "rating"}, {"width", -3.0}}, TWMediaTableColumnEntry{"rating", std::nullopt}},
        {QVariantMap{{"key", ""}}, std::nullopt},
        {QVariantMap{{"key", 7}}, std::nullopt},
        {QVariantMap{{"width", 61.5}}, std::nullopt},
        {QVariant(QStringLiteral("rating")), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(TWMediaTableColumnEntry::fromPropertyList(test.stored), test.expected)
            << qPrintable(test.stored.toString());
        // What could be read must survive being written and read again.
        if (test.expected)
            EXPECT_EQ(TWMediaTableColumnEntry::fromPropertyList(test.expected->propertyList()), test.expected);
    }
}

// --- Row sizes ---

struct RowSizeCase {
    // An invalid QVariant leaves that default unset.
    QVariant shelvesDefault;
    QVariant systemDefault;
    int style;
    int rowHeight;
};

// Derives from ListColumns for its shelf member but calls the SetUp of ShelfListFixture directly,
// because ListColumns already displays the shelf, which would be before the defaults are set.
struct ListRowSizes : ListColumns, ::testing::WithParamInterface<RowSizeCase> {
    void SetUp() override
    {
        // The defaults are read when the list shows, so they are set before the shelf is displayed.
        ShelfListFixture::SetUp();
        if (GetParam().shelvesDefault.isValid())
            defaults().setObjectForKey(GetParam().shelvesDefault,
                                       Shelf::TWShelfSourceMediaTableViewRowSizeStyleDefaultsKey);
        if (GetParam().systemDefault.isValid())
            defaults().setObjectForKey(GetParam().systemDefault, QStringLiteral("NSTableViewDefaultSizeMode"));
        ownedItem(QStringLiteral("Dune"));
        shelf = libraryShelf();
        display(shelf);
    }
};

TEST_P(ListRowSizes, TheStyleComesFromTheShelvesDefaultThenTheSystemsThenMedium)
{
    EXPECT_EQ(shelf->mediaTableViewRowSizeStyle(), GetParam().style);
    EXPECT_EQ(tableOf(shelf)->verticalHeader()->defaultSectionSize(), GetParam().rowHeight);
    EXPECT_EQ(shelf->tableViewHeightOfRow(0), GetParam().rowHeight);
}

// Styles 1, 2 and 3 give rows of 30, 42 and 49. A shelves default of 3 beats a system value of 1,
// while 0 does not count as a style and leaves the choice to the system's 1. With 7 or -1 and no
// system value, or with only a system value of 9, the result is the medium style 2.
INSTANTIATE_TEST_SUITE_P(Defaults, ListRowSizes,
                         ::testing::Values(RowSizeCase{{}, {}, 2, 42}, RowSizeCase{7, {}, 2, 42},
                                           RowSizeCase{-1, {}, 2, 42}, RowSizeCase{1, {}, 1, 30},
                                           RowSizeCase{3, 1, 3, 49}, RowSizeCase{0, 1, 1, 30},
                                           RowSizeCase{{}, 3, 3, 49}, RowSizeCase{{}, 9, 2, 42}));

TEST_F(ListColumns, TheZoomSliderSetsRowHeightSpacingAndBadgeAndStoresTheStyle)
{
    QSlider slider;
    // The View menu's zoom item hands its slider to the shown shelf while the menu shows.
    QMenu menu;
    QAction *zoom = Shelf::makeZoomMenuItem(&menu);
    // Validating the item is what connects the menu's slider to this shelf, so it has to happen
    // before the slider is moved.
    appkit::UserInterfaceItem item;
    item.action = "takeNormalizedZoom";
    item.sender = zoom;
    ASSERT_TRUE(shelf->validateUserInterfaceItem(item));
    auto *menuSlider = menu.findChild<QSlider *>();
    ASSERT_TRUE(menuSlider);
    EXPECT_EQ(menuSlider->value(), 2);
    EXPECT_EQ(menuSlider->tickPosition(), QSlider::TicksBelow);

    menuSlider->setValue(3);
    TWMediaTableView *table = tableOf(shelf);
    EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), 49);
    EXPECT_DOUBLE_EQ(table->intercellSpacing().height(), 7);
    EXPECT_DOUBLE_EQ(table->tableRowOutBadgeFontSize(), 14);
    EXPECT_DOUBLE_EQ(shelf->tableRowOutBadgeFontSize(), 14);
    EXPECT_EQ(defaults().integerForKey(Shelf::TWShelfSourceMediaTableViewRowSizeStyleDefaultsKey), 3);

    // The same style again changes nothing, not even the stored default.
    defaults().removeObjectForKey(Shelf::TWShelfSourceMediaTableViewRowSizeStyleDefaultsKey);
    // The stored value was just removed, so if setting 3 again did any work the default would
    // reappear.
    shelf->setMediaTableViewRowSizeStyle(3);
    EXPECT_FALSE(defaults().hasUserValueForKey(Shelf::TWShelfSourceMediaTableViewRowSizeStyleDefaultsKey));

    menuSlider->setValue(1);
    EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), 30);
    EXPECT_DOUBLE_EQ(table->intercellSpacing().height(), 2);
    EXPECT_DOUBLE_EQ(table->tableRowOutBadgeFontSize(), 8);
    EXPECT_EQ(defaults().integerForKey(Shelf::TWShelfSourceMediaTableViewRowSizeStyleDefaultsKey), 1);
}

// --- Sorting and type-select ---

TEST_F(ListColumns, AHeaderClickSortsTheShelfItselfAndAClickAgainReversesIt)
{
    toggle(shelf, QStringLiteral("subtitle"));
    QHeaderView *header = headerOf(shelf);
    // The identifiers are in visual order, so the position in that list is a visual place, which
    // logicalIndex turns into the index the section functions take.
    const int subtitle = header->logicalIndex(int(shelf->mediaTableColumnIdentifiers().indexOf("subtitle")));
    // The middle of the section is clicked, because a press near its edge would start a resize
    // instead of a sort.
    const QPoint centre(header->sectionViewportPosition(subtitle) + header->sectionSize(subtitle) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    // The column shows subtitle but sorts by subtitleForSorting, so the expected descriptor uses
    // that key.
    const QList<foundation::SortDescriptor> expected{foundation::SortDescriptor(QStringLiteral("subtitleForSorting"))};
    EXPECT_EQ(shelf->mediaSortDescriptorsWithoutDefaultSortDescriptors(), expected) << "stored on the shelf";
    EXPECT_EQ(shelf->shelfMediaArrayController()->sortDescriptors(), shelf->mediaSortDescriptors());

    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(shelf->mediaSortDescriptorsWithoutDefaultSortDescriptors(),
              QList<foundation::SortDescriptor>{expected.constFirst().reversedSortDescriptor()});
}

TEST_F(ListColumns, RemovingAColumnLeavesTheShelfsSortAlone)
{
    const QList<foundation::SortDescriptor> sort{foundation::SortDescriptor(QStringLiteral("ratingForSorting"))};
    shelf->setMediaSortDescriptorsWithoutDefaultSortDescriptors(sort);
    // The shelf is sorted by the very column being removed, which is the case where the sort could
    // get lost.
    toggle(shelf, QStringLiteral("rating"));
    EXPECT_EQ(shelf->mediaSortDescriptorsWithoutDefaultSortDescriptors(), sort);
}

TEST_F(ListColumns, TypeSelectMatchesTheFirstSortKeysValueAsText)
{
    TWMediaTableView *table = tableOf(shelf);
    appkit::ArrayController *controller = shelf->shelfMediaArrayController();
    shelf->setMediaSortDescriptorsWithoutDefaultSortDescriptors({foundation::SortDescriptor(QStringLiteral("title"))});
    ASSERT_EQ(titles({foundation::sharedObjectInValueAs<coredata::ManagedObject>(controller->arrangedObjects().at(0))}),
              QStringList{"Dune"});
    EXPECT_EQ(table->typeSelectStringForRow(0), QStringLiteral("Dune"));

    const QDateTime published(QDate(1965, 8, 1), QTime(0, 0));
    auto emma = foundation::sharedObjectInValueAs<coredata::ManagedObject>(controller->arrangedObjects().at(1));
    emma->setValueForKey(published, QStringLiteral("publishDate"));
    shelf->setMediaSortDescriptorsWithoutDefaultSortDescriptors(
        {foundation::SortDescriptor(QStringLiteral("publishDate"))});
    // The new sort may have moved the item, so its row is looked up again instead of being taken
    // as 1.
    const int row = int(controller->arrangedObjects().indexOf(foundation::objectValue(emma)));
    ASSERT_GE(row, 0);
    // A date is matched as text in the current locale, so the expected text is made the same way
    // and the test does not depend on the machine's language.
    EXPECT_EQ(table->typeSelectStringForRow(row), QLocale().toString(published));
}

} // namespace
