#include "LibraryWindowFixture.h"

#include "LevelIndicator.h"
#include "PropertyListSerialization.h"
#include "TWClipView.h"
#include "TWDetachedDetailsWindowController.h"
#include "TWDetailsFieldsPopUpButton.h"
#include "TWDetailsFieldsVerticallyFittingTextField.h"
#include "TWDetailsFieldsViewController.h"
#include "TWDetailsImageAndTitleAndCreatorViewController.h"
#include "TWDetailsSeparatorButton.h"
#include "TWDetailsViewController.h"
#include "TWPopoverContentView.h"
#include "TWXMLExporter.h"

#include <QtCore/QTimeZone>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// The details popover and the details window driven as a user drives them: items made with File ▸ New Item, their
// type chosen in the popover's pop-up, every editable field clicked and typed into, Tab between fields. What the
// store keeps, what the fields show and what an export carries must be what the user typed.
namespace {

QString describe(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(Qt::ISODateWithMs);
    return value.toString();
}

// Stored values compared by their kind: dates by the instant, numbers by value, the rest by text.
bool sameValue(const QVariant &stored, const QVariant &expected)
{
    if (expected.typeId() == QMetaType::QDateTime)
        return stored.toDateTime() == expected.toDateTime();
    if (expected.typeId() == QMetaType::Double || expected.typeId() == QMetaType::Int ||
        expected.typeId() == QMetaType::LongLong)
        return stored.isValid() && stored.toDouble() == expected.toDouble();
    if (expected.typeId() == QMetaType::Bool)
        return stored.toBool() == expected.toBool();
    return stored.toString() == expected.toString();
}

struct RoadDetails : LibraryWindow {
    // What each field was given, by key path.
    using Expectations = QMap<QString, QVariant>;

    void SetUp() override
    {
        LibraryWindow::SetUp();
        // The items as a list, whose details popover stands beside the selected row.
        for (auto *button : outlets().titlebarAccessoryViewController->findChildren<QToolButton *>())
            if (button->accessibleName() == u"List")
                click(button);
    }

    // Lets the main queue run what the inspector queued (commits and focus moves after a key).
    static void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
    }

    static QWidget *focus() { return QApplication::focusWidget(); }

    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = focus();
        ASSERT_NE(target, nullptr) << "no widget has the keyboard";
        QTest::keyClick(target, Qt::Key(key), modifiers);
        settle();
    }

    static void type(const QString &text)
    {
        QWidget *target = focus();
        ASSERT_NE(target, nullptr) << "no widget has the keyboard";
        QTest::keyClicks(target, text);
        settle();
    }

    // A click where the user sees the widget, sent to its window as the window system sends it: whatever lies on
    // top there gets it.
    static void click(QWidget *widget, QPoint at = {})
    {
        ASSERT_TRUE(widget->isVisible());
        if (at.isNull())
            at = widget->rect().center();
        QWidget *top = widget->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(top, at));
        settle();
    }

    // Whether the middle of the control shows in the inspector's scrolled area, clear of the separator bars.
    static bool inSight(TWDetailsViewController *inspector, QWidget *control)
    {
        TWClipView *clip = inspector->clipView();
        const QPoint middle = control->mapTo(inspector->view(), control->rect().center());
        if (!QRect(clip->mapTo(inspector->view(), QPoint(0, 0)), clip->size()).contains(middle))
            return false;
        for (TWDetailsSeparatorButton *bar : inspector->visibleSectionSeparatorButtons())
            if (QRect(bar->mapTo(inspector->view(), QPoint(0, 0)), bar->size()).contains(middle))
                return false;
        return true;
    }

    // Waits while the inspector scrolls the control into sight, as the user watches it come.
    static void waitUntilInSight(TWDetailsViewController *inspector, QWidget *control)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return inSight(inspector, control); }, 2000))
            << control->accessibleName().toStdString() << " does not come into sight";
    }

    static TWDetailsViewController *inspectorAround(const QWidget *widget)
    {
        for (const QWidget *ancestor = widget; ancestor; ancestor = ancestor->parentWidget())
            if (const auto *content = qobject_cast<const TWPopoverContentView *>(ancestor))
                return qobject_cast<TWDetailsViewController *>(content->viewController());
        return nullptr;
    }

    static TWDetailsFieldsViewController *fields(TWDetailsViewController *inspector)
    {
        return qobject_cast<TWDetailsFieldsViewController *>(inspector->fieldsViewController());
    }

    static QLineEdit *headerField(TWDetailsViewController *inspector, const QString &name)
    {
        for (auto *field : inspector->pictureAndTitleViewController()->view()->findChildren<QLineEdit *>())
            if (field->accessibleName() == name)
                return field;
        return nullptr;
    }

    static QWidget *valueCell(TWDetailsViewController *inspector, const QString &keyPath)
    {
        for (const auto &row : fields(inspector)->fieldControlDictionaries())
            if (row.keyPath == keyPath)
                return row.valueCell;
        return nullptr;
    }

    // File ▸ New Item, by its key: the new item shows in the details popover, which has the keyboard.
    std::shared_ptr<TWManagedPhysicalMedium> newItem(TWDetailsViewController **inspector)
    {
        QTest::keyClick(focus() ? focus() : window(), Qt::Key_N, Qt::ControlModifier);
        settle();
        const TWMediaList selected = document->selectedMedia();
        EXPECT_EQ(selected.size(), 1);
        *inspector = inspectorAround(focus());
        EXPECT_NE(*inspector, nullptr) << "the details popover does not have the keyboard: "
                                       << (focus() ? focus()->metaObject()->className() : "none");
        return selected.isEmpty() ? nullptr : std::dynamic_pointer_cast<TWManagedPhysicalMedium>(selected.first());
    }

    // Opens the pop-up with a click and clicks the item with the title.
    static void choose(QComboBox *popUp, const QString &title)
    {
        click(popUp);
        QAbstractItemView *list = popUp->view();
        ASSERT_TRUE(list->isVisible()) << popUp->accessibleName().toStdString() << ": the pop-up did not open";
        const int row = popUp->findText(title);
        ASSERT_GE(row, 0) << title.toStdString();
        const QModelIndex index = list->model()->index(row, popUp->modelColumn(), list->rootIndex());
        // Into the middle of the list, clear of the scroll arrows at its ends, which scroll while the pointer is on them.
        list->scrollTo(index, QAbstractItemView::PositionAtCenter);
        // A release right after the list opened belongs to the press that opened it; a user takes longer.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        click(list->viewport(), list->visualRect(index).center());
        settle();
        EXPECT_FALSE(list->isVisible());
    }

    // Clicks the edit image at the right end of the fields' separator bar.
    static void editAllFields(TWDetailsViewController *inspector)
    {
        TWDetailsSeparatorButton *separator = inspector->separatorForSection(inspector->fieldsViewController());
        ASSERT_NE(separator, nullptr);
        const QRectF image = separator->cell().imageRectForBounds(QRectF(separator->rect()));
        ASSERT_FALSE(image.isEmpty()) << "the fields' bar shows no edit image";
        click(separator, image.center().toPoint());
        ASSERT_TRUE(inspector->fieldsViewController()->isEditingDetails());
        // The click also scrolls the fields to the top; the user watches that end before going on.
        QPointF last = inspector->clipView()->bounds().topLeft();
        for (int still = 0, i = 0; still < 3 && i < 40; ++i) {
            QTest::qWait(50);
            const QPointF now = inspector->clipView()->bounds().topLeft();
            still = now == last ? still + 1 : 0;
            last = now;
        }
    }

    // What the user types into a text field of the key path, and what the store should then keep.
    static std::pair<QString, QVariant> entryFor(const QString &keyPath, const QString &stamp, bool multiLine)
    {
        const int variant = stamp.size() % 7;
        // Identifiers and links the model checks: values it accepts as they stand.
        static const QMap<QString, QString> checked{
            {QStringLiteral("asin"), QStringLiteral("B00005N5PF")},
            {QStringLiteral("ean"), QStringLiteral("9780261102217")},
            {QStringLiteral("associatedURL"), QStringLiteral("https://example.org/item")}};
        if (checked.contains(keyPath)) {
            const QString value = checked.value(keyPath) + (keyPath == u"associatedURL" ? stamp : QString());
            return {value, value};
        }
        switch (TWManagedPhysicalMedium::classObject().valueTypeForKeyPath(keyPath)) {
        case TWMediumValueTypeCurrency:
            return {QStringLiteral("1%1.50").arg(variant), QStringLiteral("1%1.50").arg(variant)};
        case TWMediumValueTypeDecimal:
            return {QStringLiteral("%1.5").arg(variant), variant + 0.5};
        case TWMediumValueTypeInteger:
            if (keyPath == u"minutes")
                return {QStringLiteral("1:%1").arg(10 + variant), 70 + variant};
            return {QString::number(40 + variant), 40 + variant};
        case TWMediumValueTypeDate: {
            const QDate day(2000 + variant, 3, 12);
            if (keyPath == u"purchaseDate" || keyPath == u"creationDate" || keyPath == u"loan.dueDate")
                return {day.toString(Qt::ISODate), QDateTime(day, QTime(0, 0), QTimeZone::systemTimeZone())};
            // A day of a release stores its precision in the seconds.
            return {day.toString(Qt::ISODate), QDateTime(day, QTime(0, 0, 2), Qt::UTC)};
        }
        default:
            break;
        }
        const QString text = stamp + QLatin1Char(' ') + keyPath;
        if (multiLine)
            return {text + QLatin1Char('\n') + stamp + QStringLiteral(" second line"),
                    text + QLatin1Char('\n') + stamp + QStringLiteral(" second line")};
        return {text, text};
    }

    // Every editable row of the fields section, in display order: reached by Tab from the control before it,
    // clicked and given a value. Answers what each was given.
    Expectations fillEveryEditableField(TWDetailsViewController *inspector, const QString &stamp,
                                        const QString &country, bool popUpsByMouse)
    {
        Expectations given;
        const QList<TWDetailsFieldsViewController::FieldControlDictionary> rows =
            fields(inspector)->fieldControlDictionaries();
        // The key-view loop in display order: label pull-downs and every control that takes the keyboard.
        QList<QWidget *> loop;
        for (const auto &row : rows)
            for (QWidget *control : {static_cast<QWidget *>(row.actionPopUpButton.data()), row.valueCell.data()})
                if (control && control->isEnabled() && control->focusPolicy() != Qt::NoFocus)
                    loop.append(control);
        for (const auto &row : rows) {
            QWidget *control = row.valueCell;
            if (!loop.contains(control) || row.keyPath == u"type")
                continue;
            const std::string where = stamp.toStdString() + " " + row.keyPath.toStdString();
            // Tab goes from control to control of the loop, never back to the header.
            if (const qsizetype from = loop.indexOf(focus()); from >= 0) {
                for (qsizetype next = from + 1; next <= loop.indexOf(control); ++next) {
                    press(Qt::Key_Tab);
                    EXPECT_EQ(focus(), loop.at(next)) << where << ": Tab did not reach the next field";
                }
            }
            waitUntilInSight(inspector, control);
            if (auto *field = qobject_cast<TWDetailsFieldsVerticallyFittingTextField *>(control)) {
                click(field);
                EXPECT_EQ(focus(), field) << where << ": a click gives no caret";
                press(Qt::Key_A, Qt::ControlModifier);
                const auto [text, stored] = entryFor(row.keyPath, stamp, field->wraps());
                const QStringList lines = text.split(QLatin1Char('\n'));
                for (qsizetype line = 0; line < lines.size(); ++line) {
                    if (line > 0)
                        press(Qt::Key_Return);
                    type(lines.at(line));
                }
                EXPECT_EQ(field->text(), text) << where << ": the typed text went elsewhere";
                given.insert(row.keyPath, stored);
            } else if (auto *checkBox = qobject_cast<QCheckBox *>(control)) {
                const bool wanted = !checkBox->isChecked();
                click(checkBox);
                given.insert(row.keyPath, wanted);
            } else if (auto *rating = qobject_cast<LevelIndicator *>(control)) {
                click(rating, QPoint(rating->width() - 3, rating->height() / 2));
                EXPECT_GT(rating->value(), 0) << where;
                given.insert(row.keyPath, rating->value());
            } else if (auto *popUp = qobject_cast<TWDetailsFieldsPopUpButton *>(control)) {
                if (popUpsByMouse) {
                    choose(popUp, country);
                } else {
                    // Typing the name of an item chooses it.
                    EXPECT_EQ(focus(), popUp) << where;
                    type(country);
                }
                EXPECT_EQ(popUp->currentText(), country) << where;
                given.insert(row.keyPath, popUp->selectedObject());
            }
        }
        // The last edit is committed as the user leaves the field.
        press(Qt::Key_Tab);
        return given;
    }

    void expectKept(const std::shared_ptr<TWManagedPhysicalMedium> &item, const Expectations &given,
                    const QString &where)
    {
        for (auto entry = given.cbegin(); entry != given.cend(); ++entry) {
            const QVariant stored = item->valueForKeyPath(entry.key());
            EXPECT_TRUE(sameValue(stored, entry.value()))
                << where.toStdString() << " " << entry.key().toStdString() << ": kept '"
                << describe(stored).toStdString() << "', typed '" << describe(entry.value()).toStdString() << "'";
        }
    }

    // The item as the XML export writes it: every exported attribute the user gave carries the stored value.
    void expectExported(const std::shared_ptr<TWManagedPhysicalMedium> &item, const Expectations &given)
    {
        const std::optional<QByteArray> data = TWXMLExporter::propertyListForMedia({item});
        ASSERT_TRUE(data.has_value());
        foundation::Error error;
        const QVariantList items =
            foundation::PropertyListSerialization::propertyListWithData(*data, nullptr, &error).toList();
        ASSERT_EQ(items.size(), 1) << error.debugDescription().toStdString();
        const QVariantMap exported = items.first().toMap();
        EXPECT_EQ(exported.value(QStringLiteral("title")).toString(), item->valueForKey(QStringLiteral("title")));
        for (auto entry = given.cbegin(); entry != given.cend(); ++entry) {
            if (!exported.contains(entry.key()))
                continue;
            EXPECT_TRUE(sameValue(exported.value(entry.key()), entry.value()))
                << "exported " << entry.key().toStdString() << ": '"
                << describe(exported.value(entry.key())).toStdString() << "'";
        }
    }

    TWDetailsViewController *openDetailsWindow()
    {
        press(Qt::Key_I, Qt::ControlModifier);
        TWDetachedDetailsWindowController *controller = document->detachedDetailsWindowController();
        if (!controller)
            return nullptr;
        QWidget *panel = controller->window();
        panel->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(panel));
        settle();
        auto *content = panel->findChild<TWPopoverContentView *>();
        return content ? qobject_cast<TWDetailsViewController *>(content->viewController()) : nullptr;
    }
};

} // namespace

// One kind of item per case, each in a fresh library window.
struct ItemKind {
    const char *type;
    const char *country;
};

struct RoadDetailsOfEachKind : RoadDetails, ::testing::WithParamInterface<ItemKind> {};

TEST_P(RoadDetailsOfEachKind, EveryFieldOfThePopoverAndTheWindowKeepsWhatIsTyped)
{
    const ItemKind kind = GetParam();
    TWDetailsViewController *popover = nullptr;
    const auto item = newItem(&popover);
    ASSERT_TRUE(item && popover);

    auto *typePopUp = qobject_cast<TWDetailsFieldsPopUpButton *>(valueCell(popover, QStringLiteral("type")));
    ASSERT_NE(typePopUp, nullptr);
    choose(typePopUp, TWManagedPhysicalMedium::localizedNameForMediaType(QString::fromLatin1(kind.type)));
    EXPECT_EQ(item->type(), QString::fromLatin1(kind.type)) << "the type pop-up did not reach the store";

    // The popover: the header's fields, then every row of the fields section.
    QLineEdit *title = headerField(popover, QStringLiteral("Title"));
    click(title);
    press(Qt::Key_A, Qt::ControlModifier);
    const QString popoverTitle = QStringLiteral("Popover %1").arg(QString::fromLatin1(kind.type));
    type(popoverTitle);
    press(Qt::Key_Tab);
    ASSERT_EQ(focus(), headerField(popover, QStringLiteral("Creators")));
    type(QStringLiteral("Ann Author"));
    press(Qt::Key_Tab);
    EXPECT_EQ(item->valueForKey(QStringLiteral("title")).toString(), popoverTitle);
    EXPECT_EQ(item->valueForKey(QStringLiteral("creatorsCompositeString")).toString(), u"Ann Author");

    editAllFields(popover);
    const QString popoverStamp = QStringLiteral("Pop%1").arg(QString::fromLatin1(kind.type).left(2));
    Expectations given = fillEveryEditableField(popover, popoverStamp, QString::fromLatin1(kind.country), true);
    EXPECT_TRUE(given.contains(QStringLiteral("title")));
    EXPECT_TRUE(given.contains(QStringLiteral("notes")));
    EXPECT_TRUE(given.contains(QStringLiteral("price")));
    expectKept(item, given, QStringLiteral("popover"));
    press(Qt::Key_Escape);

    // The window: the same item, every field given another value.
    TWDetailsViewController *details = openDetailsWindow();
    ASSERT_NE(details, nullptr);
    QLineEdit *windowTitle = headerField(details, QStringLiteral("Title"));
    QLineEdit *windowCreators = headerField(details, QStringLiteral("Creators"));
    click(windowTitle);
    press(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("J. R. R. Tolkien"));
    press(Qt::Key_Tab);
    ASSERT_EQ(focus(), windowCreators);
    press(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("The Hobbit"));
    press(Qt::Key_Return);
    EXPECT_EQ(item->valueForKey(QStringLiteral("title")).toString(), u"J. R. R. Tolkien");
    EXPECT_EQ(item->valueForKey(QStringLiteral("creatorsCompositeString")).toString(), u"The Hobbit");
    EXPECT_EQ(windowTitle->text(), item->valueForKey(QStringLiteral("title")).toString());
    EXPECT_EQ(windowCreators->text(), u"The Hobbit");

    editAllFields(details);
    const QString windowStamp = QStringLiteral("Window%1").arg(QString::fromLatin1(kind.type).left(3));
    Expectations windowGiven = fillEveryEditableField(details, windowStamp, QStringLiteral("Italy"), false);
    expectKept(item, windowGiven, QStringLiteral("window"));
    for (auto entry = windowGiven.cbegin(); entry != windowGiven.cend(); ++entry)
        given.insert(entry.key(), entry.value());
    expectExported(item, given);

    // What the header shows is what the store keeps.
    EXPECT_EQ(windowTitle->text(), item->valueForKey(QStringLiteral("title")).toString());
}

INSTANTIATE_TEST_SUITE_P(Kinds, RoadDetailsOfEachKind,
                         ::testing::Values(ItemKind{"Book", "Germany"}, ItemKind{"Movie", "France"},
                                           ItemKind{"Music", "Japan"}),
                         [](const ::testing::TestParamInfo<ItemKind> &info) { return std::string(info.param.type); });

// The window's header edited with the keyboard alone: whatever field has the keyboard when the window opens, each
// typed value ends in the field it was typed into, and the store keeps what the fields show.
TEST_F(RoadDetails, TheDetailsWindowKeepsWhatItsHeaderShows)
{
    const auto hobbit = ownedItem(QStringLiteral("The Hobbit"), QStringLiteral("Book"));
    document->revealMedia({hobbit}, true);
    settle();
    TWDetailsViewController *details = openDetailsWindow();
    ASSERT_NE(details, nullptr);
    QLineEdit *title = headerField(details, QStringLiteral("Title"));
    QLineEdit *creators = headerField(details, QStringLiteral("Creators"));
    click(title);
    ASSERT_EQ(focus(), title);
    press(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("J. R. R. Tolkien"));
    press(Qt::Key_Tab);
    ASSERT_EQ(focus(), creators);
    press(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("The Hobbit"));
    press(Qt::Key_Return);

    EXPECT_EQ(hobbit->valueForKey(QStringLiteral("title")).toString(), u"J. R. R. Tolkien");
    EXPECT_EQ(hobbit->valueForKey(QStringLiteral("creatorsCompositeString")).toString(), u"The Hobbit");
    EXPECT_EQ(title->text(), u"J. R. R. Tolkien");
    EXPECT_EQ(creators->text(), u"The Hobbit");
    auto *fieldsTitle =
        qobject_cast<TWDetailsFieldsVerticallyFittingTextField *>(valueCell(details, QStringLiteral("title")));
    ASSERT_NE(fieldsTitle, nullptr);
    EXPECT_EQ(fieldsTitle->text(), u"J. R. R. Tolkien");
}
