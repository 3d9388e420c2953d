/*
 * Runs a sheet controller with tabbed pages against a real document window and checks its toolbar,
 * tab switching, resizing and lifetime. A test subclass supplies the tab identifiers, the toolbar
 * items and three pages of different size and sizability. A click on a toolbar button goes through
 * that item's action to the controller, which ends editing in the current page, swaps the page and
 * resizes the window. The pages are built when the window is first asked for, so tests that start
 * from an unshown sheet call window() before they look at tabs or pages.
 */
#include "TWSheetWindowController.h"

#include "Document.h"
#include "Error.h"
#include "KeyValueBinding.h"
#include "KeyValueObject.h"
#include "KeyValuePropertyTable.h"
#include "TWVariablePrecisionDateFormatter.h"

#include <QtCore/QUuid>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <gtest/gtest.h>

// A record the first page edits: a date typed by the user.
class SheetTestRecord : public foundation::KeyValueObject {
public:
    QVariant date() const { return m_date; }
    void setDate(const QVariant &date)
    {
        // The key must be spelled the same here, in the property table and in the sheet's binding,
        // since all three refer to the value by this string.
        changeValueForKey(QStringLiteral("date"), [&] { m_date = date; });
    }

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override
    {
        // Being static, the table is built once and the returned pointer stays valid. All records
        // can share it because it holds member function pointers, not values.
        static const foundation::KeyValuePropertyTable table = foundation::KeyValuePropertyTable().property(
            QStringLiteral("date"), &SheetTestRecord::date, &SheetTestRecord::setDate);
        return &table;
    }

private:
    QVariant m_date;
};

// A sheet with three tabs: "general" (400 × 300, sizable both ways, with a date field), "layout" (500 × 200, only
// its width sizable) and "odd" (401 × 250, fixed).
class SheetTestTabbedSheet : public TWSheetWindowController {
    Q_OBJECT
    Q_PROPERTY(QWidget *generalView MEMBER m_generalView)
    Q_PROPERTY(QWidget *layoutView MEMBER m_layoutView)
    Q_PROPERTY(QWidget *oddView MEMBER m_oddView)

public:
    SheetTestTabbedSheet() = default;

    // Reads m_tabs afresh at each call, so a test can change the tabs by assigning the list and
    // then asking the controller to update its toolbar.
    QStringList toolbarSelectableItemIdentifiers(QToolBar *) const override { return m_tabs; }
    QAction *toolbarItemForItemIdentifier(QToolBar *toolbar, const QString &identifier, bool willBeInserted) override
    {
        // Identifiers that aren't tabs, such as the flexible space, are left to the base class. It
        // makes an item for the space and returns null for a name it doesn't know.
        if (!m_tabs.contains(identifier))
            return TWSheetWindowController::toolbarItemForItemIdentifier(toolbar, identifier, willBeInserted);
        // This sets only the item's text. The tests find items by object name, so they rely on the
        // controller to give each item its identifier as its name.
        auto *item = new QAction(identifier, toolbar);
        // With the controller as context object, the connection ends when the controller is
        // destroyed, even if the toolbar and its action live longer.
        connect(item, &QAction::triggered, this, [this, item] { toolbarItemDidChange(item); });
        return item;
    }
    void sheetDidEnd(QDialog *sheet, int returnCode, void *contextInfo) override
    {
        // Stored before the base class handles the end of the sheet, since that step may let go of
        // the controller.
        endedWith = returnCode;
        TWSheetWindowController::sheetDidEnd(sheet, returnCode, contextInfo);
    }

    QStringList m_tabs{QStringLiteral("general"), QStringLiteral("layout"), QStringLiteral("odd")};
    QLineEdit *dateField = nullptr;
    appkit::KeyValueBinding *dateBinding = nullptr;
    SheetTestRecord record;
    QStringList presentedErrors;
    // Starts at -1, which differs from Rejected (0), Accepted (1) and the 7 used below, so a sheet
    // that hasn't ended can be told from one that has.
    int endedWith = -1;

protected:
    void loadInterface(QDialog *window) override
    {
        m_generalView = new QWidget(window);
        // The size given to a page here is the size the content area must take when its tab is
        // selected. This page keeps the default size policy, which counts as sizable both ways.
        m_generalView->resize(400, 300);
        dateField = new QLineEdit(m_generalView);
        dateField->setGeometry(20, 20, 200, 24);
        appkit::KeyValueBinding::Options options;
        options.formatter = std::make_shared<TWVariablePrecisionDateFormatter>();
        // Ties the field's text to the record's date through the formatter, so typed text must
        // parse as a date before it reaches the record. Text that doesn't parse goes to the error
        // presenter below, which collects the message instead of opening an alert that would block
        // the test.
        dateBinding = appkit::KeyValueBinding::bind(dateField, "text", &record, QStringLiteral("date"), options);
        dateBinding->setErrorPresenter([this](const foundation::Error &error) {
            presentedErrors << error.localizedDescription();
            return false;
        });

        m_layoutView = new QWidget(window);
        m_layoutView->resize(500, 200);
        // Expanding across and Fixed down: the user may widen this page, but its height stays at
        // 200.
        m_layoutView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

        m_oddView = new QWidget(window);
        // The odd width makes centring against the even-width pages land on half points, which
        // exercises the rounding.
        m_oddView->resize(401, 250);
        m_oddView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

private:
    // These members are private without accessors, so code outside the class reaches them by
    // property name: the tab identifier followed by View, as in general and generalView.
    QWidget *m_generalView = nullptr;
    QWidget *m_layoutView = nullptr;
    QWidget *m_oddView = nullptr;
};

namespace {

class TWSheetWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        documentWindow.setGeometry(100, 100, 900, 700);
        document.addWindow(&documentWindow);
        documentWindow.show();
    }

    static QRect contentRect(const std::shared_ptr<SheetTestTabbedSheet> &sheet)
    {
        QDialog *window = sheet->window();
        auto *content = window->findChild<QStackedWidget *>(QStringLiteral("contentView"));
        // Adds the content view's position in the window to the window's own position, giving a
        // rectangle that can be compared across tab switches even when the window moves. It holds
        // as long as the content view is a direct child of the window.
        return QRect(window->geometry().topLeft() + content->pos(), content->size());
    }

    static QToolButton *tabButton(const std::shared_ptr<SheetTestTabbedSheet> &sheet, const QString &identifier)
    {
        for (QAction *item : sheet->toolbar()->actions()) {
            // Returns the real button, so a test's click takes the same path as a user's.
            if (item->objectName() == identifier)
                return qobject_cast<QToolButton *>(sheet->toolbar()->widgetForAction(item));
        }
        return nullptr;
    }

    // Reads the checked state from the toolbar items rather than from the controller, so tests can
    // confirm that the two agree. Empty when no tab is checked.
    static QString checkedTab(const std::shared_ptr<SheetTestTabbedSheet> &sheet)
    {
        for (QAction *item : sheet->toolbar()->actions()) {
            if (item->isChecked())
                return item->objectName();
        }
        return {};
    }

    static QStringList itemIdentifiers(QToolBar *toolbar)
    {
        QStringList identifiers;
        for (QAction *item : toolbar->actions())
            identifiers << item->objectName();
        return identifiers;
    }

    // Declared before the window, so the document is destroyed after it.
    appkit::Document document;
    QWidget documentWindow;
};

TEST_F(TWSheetWindowControllerTest, NoDocumentGivesNoSheet)
{
    EXPECT_EQ(TWSheetWindowController::newSheetForLibraryDocument<SheetTestTabbedSheet>(nullptr), nullptr);
    EXPECT_EQ(TWSheetWindowController::newRunningModalSheetForLibraryDocument<SheetTestTabbedSheet>(nullptr), nullptr);
}

TEST_F(TWSheetWindowControllerTest, NewSheetHasItsOwnToolbarAndSelectsTheFirstTabWhenLoaded)
{
    const auto sheet = TWSheetWindowController::newSheetForLibraryDocument<SheetTestTabbedSheet>(&document);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->libraryDocument(), &document);
    QToolBar *toolbar = sheet->toolbar();
    ASSERT_NE(toolbar, nullptr);
    // The name is a fresh UUID for each controller, so two sheets of the same class don't share a
    // toolbar name.
    EXPECT_FALSE(QUuid::fromString(toolbar->objectName()).isNull()) << toolbar->objectName().toStdString();
    EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(TWSheetWindowController::toolbarDelegate(toolbar), sheet.get());
    const auto other = TWSheetWindowController::newSheetForLibraryDocument<SheetTestTabbedSheet>(&document);
    EXPECT_NE(other->toolbar()->objectName(), toolbar->objectName());

    EXPECT_FALSE(sheet->isWindowLoaded());
    // This first call loads the window, which also selects the first tab. The toolbar already
    // exists by then.
    QDialog *window = sheet->window();
    EXPECT_EQ(window->objectName(), u"SheetTestTabbedSheet");
    EXPECT_EQ(sheet->selectedIdentifier(), u"general");
    EXPECT_EQ(checkedTab(sheet), u"general");
    // The tabs sit between two flexible spaces, which centre them.
    const QString space = TWSheetWindowController::FlexibleSpaceItemIdentifier;
    EXPECT_EQ(itemIdentifiers(toolbar), (QStringList{space, "general", "layout", "odd", space}));
    EXPECT_EQ(sheet->toolbarAllowedItemIdentifiers(toolbar), sheet->toolbarDefaultItemIdentifiers(toolbar));
    EXPECT_EQ(sheet->selectedView()->size(), QSize(400, 300));
    EXPECT_EQ(contentRect(sheet).size(), QSize(400, 300));
}

TEST_F(TWSheetWindowControllerTest, BaseClassOffersNoTabsAndOnlyFlexibleSpaces)
{
    class Plain : public TWSheetWindowController {};
    Plain plain;
    QToolBar toolbar;
    const QString space = TWSheetWindowController::FlexibleSpaceItemIdentifier;
    EXPECT_TRUE(plain.toolbarSelectableItemIdentifiers(&toolbar).isEmpty());
    // With no tabs to put between them, the two centring spaces remain.
    EXPECT_EQ(plain.toolbarDefaultItemIdentifiers(&toolbar), (QStringList{space, space}));
    EXPECT_EQ(plain.toolbarItemForItemIdentifier(&toolbar, QStringLiteral("general"), true), nullptr);
    EXPECT_NE(plain.toolbarItemForItemIdentifier(&toolbar, space, true), nullptr);
}

TEST_F(TWSheetWindowControllerTest, TabSwitchKeepsTheTopEdgeAndTheHorizontalCentre)
{
    const auto sheet = TWSheetWindowController::newRunningModalSheetForLibraryDocument<SheetTestTabbedSheet>(&document);
    QDialog *window = sheet->window();
    ASSERT_TRUE(window->isVisible());
    // Gives the window a known position and width, in place of wherever the sheet was opened.
    window->setGeometry(QRect(300, 200, 400, window->height()));
    QCoreApplication::sendPostedEvents();

    const struct {
        const char *tab;
        QSize page;
    } steps[] = {{"layout", {500, 200}}, {"general", {400, 300}}, {"odd", {401, 250}}, {"general", {400, 300}}};
    for (const auto &step : steps) {
        const QRect before = contentRect(sheet);
        const QRect frameBefore = window->geometry();
        QTest::mouseClick(tabButton(sheet, QString::fromLatin1(step.tab)), Qt::LeftButton);
        const QRect after = contentRect(sheet);
        EXPECT_EQ(sheet->selectedIdentifier(), QString::fromLatin1(step.tab));
        EXPECT_EQ(checkedTab(sheet), QString::fromLatin1(step.tab));
        EXPECT_EQ(after.size(), step.page) << step.tab;
        EXPECT_EQ(after.top(), before.top()) << step.tab;
        EXPECT_EQ(window->geometry().top(), frameBefore.top()) << step.tab;
        // With a page 400 wide at x 300, layout goes to 300 + 200 - 250 = 250 and general returns
        // to 300. Then odd gives 299.5, which rounds to the even 300, and general gives 300.5,
        // again 300. Rounding halves to even keeps the page from drifting over repeated switches.
        const double centre = before.x() + before.width() / 2.0 - step.page.width() / 2.0;
        EXPECT_EQ(after.x(), int(std::nearbyint(centre))) << step.tab;
        // A whole-number position can miss the exact centre by half a point when the widths differ
        // by an odd amount, as between 400 and 401.
        EXPECT_LE(std::abs(after.x() + after.width() / 2.0 - (before.x() + before.width() / 2.0)), 0.5) << step.tab;
        EXPECT_TRUE(sheet->selectedView()->isVisible());
        // The stack holds just the current page; the one before it is taken out on each switch.
        EXPECT_EQ(window->findChild<QStackedWidget *>(QStringLiteral("contentView"))->count(), 1);
    }
    window->reject();
}

TEST_F(TWSheetWindowControllerTest, RefusedEndOfEditingKeepsTheTab)
{
    const auto sheet = TWSheetWindowController::newRunningModalSheetForLibraryDocument<SheetTestTabbedSheet>(&document);
    QDialog *window = sheet->window();
    ASSERT_EQ(window->focusWidget(), sheet->dateField) << "the page's first control has the focus";
    const QRect frame = window->geometry();

    QTest::keyClicks(sheet->dateField, QStringLiteral("sometime"));
    // A click on a toolbar button doesn't take the focus from the field, so it is the tab switch
    // itself that must end editing. The formatter refuses "sometime", and the switch is called off
    // with the text, tab and frame unchanged and one error presented.
    QTest::mouseClick(tabButton(sheet, QStringLiteral("layout")), Qt::LeftButton);
    EXPECT_EQ(sheet->selectedIdentifier(), u"general");
    EXPECT_EQ(checkedTab(sheet), u"general");
    EXPECT_EQ(window->geometry(), frame);
    EXPECT_EQ(sheet->dateField->text(), u"sometime");
    EXPECT_EQ(sheet->presentedErrors.size(), 1);
    EXPECT_TRUE(sheet->dateField->isVisible());

    // Selecting everything makes the new text replace the refused text instead of being added to
    // it.
    sheet->dateField->selectAll();
    QTest::keyClicks(sheet->dateField, QStringLiteral("1999"));
    QTest::mouseClick(tabButton(sheet, QStringLiteral("layout")), Qt::LeftButton);
    EXPECT_EQ(sheet->selectedIdentifier(), u"layout");
    // A year alone is stored as its first moment in UTC.
    EXPECT_EQ(sheet->record.date().toDateTime(), QDateTime(QDate(1999, 1, 1), QTime(0, 0), Qt::UTC));
    window->reject();
}

TEST_F(TWSheetWindowControllerTest, UserResizeIsLimitedByThePagesSizability)
{
    const auto sheet = TWSheetWindowController::newRunningModalSheetForLibraryDocument<SheetTestTabbedSheet>(&document);
    QDialog *window = sheet->window();

    QTest::mouseClick(tabButton(sheet, QStringLiteral("layout")), Qt::LeftButton);
    const QSize size = window->size();
    // Checks the limit twice: as the size the controller answers when asked, then as the size the
    // window really takes. For layout, 100 more each way becomes 100 more in width only.
    EXPECT_EQ(sheet->windowWillResize(window, size + QSize(100, 100)), QSize(size.width() + 100, size.height()));
    window->resize(size + QSize(100, 100));
    EXPECT_EQ(window->size(), QSize(size.width() + 100, size.height()));

    QTest::mouseClick(tabButton(sheet, QStringLiteral("odd")), Qt::LeftButton);
    const QSize oddSize = window->size();
    EXPECT_EQ(sheet->windowWillResize(window, oddSize + QSize(30, 30)), oddSize);
    window->resize(oddSize + QSize(30, 30));
    EXPECT_EQ(window->size(), oddSize);

    // Coming back from the fixed page must lift its limits, or general could not grow here.
    QTest::mouseClick(tabButton(sheet, QStringLiteral("general")), Qt::LeftButton);
    const QSize generalSize = window->size();
    EXPECT_EQ(sheet->windowWillResize(window, generalSize + QSize(30, 40)), generalSize + QSize(30, 40));
    window->resize(generalSize + QSize(30, 40));
    EXPECT_EQ(window->size(), generalSize + QSize(30, 40));
    window->reject();
}

TEST_F(TWSheetWindowControllerTest, ShownSheetStaysAliveUntilItEnds)
{
    QPointer<SheetTestTabbedSheet> watched;
    // QPointers don't keep their objects alive; they turn null on deletion, which lets the test
    // see when the controller and window go.
    QPointer<QDialog> window;
    {
        const auto sheet =
            TWSheetWindowController::newRunningModalSheetForLibraryDocument<SheetTestTabbedSheet>(&document);
        watched = sheet.get();
        window = sheet->window();
    }
    // Runs any pending deferred deletion. The test's own pointer is gone by now, so the controller
    // survives only if the shown sheet keeps it alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(watched);
    EXPECT_TRUE(watched->isShownSheet());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowModality(), Qt::WindowModal);
    EXPECT_EQ(window->parentWidget(), &documentWindow);

    window->done(7);
    // The controller is still there right after done() returns; its deletion waits for the
    // deferred delete events sent below.
    EXPECT_EQ(watched->endedWith, 7);
    EXPECT_FALSE(watched->isShownSheet());
    EXPECT_FALSE(window->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watched);
    EXPECT_FALSE(window) << "the controller takes its window along";
}

TEST_F(TWSheetWindowControllerTest, ControllerOwnedElsewhereOutlivesItsSheet)
{
    const auto sheet = TWSheetWindowController::newRunningModalSheetForLibraryDocument<SheetTestTabbedSheet>(&document);
    const QPointer<SheetTestTabbedSheet> watched(sheet.get());
    // Ending the sheet drops only the hold that showing it added. The test's shared pointer still
    // owns the controller, so its result can be read afterwards.
    sheet->window()->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched);
    EXPECT_EQ(sheet->endedWith, QDialog::Accepted);
}

TEST_F(TWSheetWindowControllerTest, ToolbarFollowsChangedTabs)
{
    const auto sheet = TWSheetWindowController::newSheetForLibraryDocument<SheetTestTabbedSheet>(&document);
    sheet->window();
    const QString space = TWSheetWindowController::FlexibleSpaceItemIdentifier;

    // "extra" has no page, which doesn't matter here because the tab is never selected. It stands
    // in the middle to show that items follow the list's order and aren't just appended.
    sheet->m_tabs = QStringList{"general", "extra", "layout", "odd"};
    sheet->updateToolbarToReflectNewSelectableItemIdentifiers();
    EXPECT_EQ(itemIdentifiers(sheet->toolbar()), (QStringList{space, "general", "extra", "layout", "odd", space}));

    // This also removes general, the tab selected on loading.
    sheet->m_tabs = QStringList{"layout"};
    sheet->updateToolbarToReflectNewSelectableItemIdentifiers();
    EXPECT_EQ(itemIdentifiers(sheet->toolbar()), (QStringList{space, "layout", space}));
}

TEST_F(TWSheetWindowControllerTest, ToolbarForgetsItsDelegateWhenTheControllerGoes)
{
    // The toolbar is declared outside the inner block so that it outlives the controller. The
    // lookup must then give null, not a pointer to the destroyed controller.
    QToolBar toolbar;
    {
        SheetTestTabbedSheet sheet;
        sheet.setToolbar(&toolbar);
        EXPECT_EQ(TWSheetWindowController::toolbarDelegate(&toolbar), &sheet);
    }
    EXPECT_EQ(TWSheetWindowController::toolbarDelegate(&toolbar), nullptr);
}

} // namespace

#include "TWSheetWindowControllerTest.moc"
