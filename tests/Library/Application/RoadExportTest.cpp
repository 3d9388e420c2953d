// Export and import as a user does them in the shown library window: through the File menu, the export sheet and the
// file choosers, with mouse clicks and typed keys.

#include "LibraryWindowFixture.h"

#include "ContextTestHelpers.h"
#include "LogCapture.h"
#include "TWAllOwnedItemsShelfSourceViewController.h"
#include "TWExporter.h"
#include "TWLibraryAbstractImporter.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionViewItem>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolBar>

namespace {

const QStringList exportDefaultsKeys{u"TWExportInputSource"_qs,
                                     u"TWExportSelectedExporter"_qs,
                                     u"TWDelimitedTextExporterDelimiter"_qs,
                                     u"TWDelimitedTextExporterStringDelimiter"_qs,
                                     u"TWDelimitedTextExporterSeparatorIndex"_qs,
                                     u"TWDelimitedTextExporterUsesUnicode"_qs,
                                     u"TWDelimitedTextExporterSelectedFields"_qs,
                                     u"TWExcelExporterSelectedFields"_qs};

// The shown widget of a type that is the topmost of its kind (a sheet, a chooser, an alert).
template <class Widget> Widget *shownWidget(const std::function<bool(Widget *)> &matches = {})
{
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        for (Widget *widget : candidate->findChildren<Widget *>()) {
            if (widget->isVisible() && (!matches || matches(widget)))
                return widget;
        }
        if (auto *widget = qobject_cast<Widget *>(candidate); widget && widget->isVisible() &&
                                                               (!matches || matches(widget)))
            return widget;
    }
    return nullptr;
}

template <class Widget> Widget *waitForShownWidget(const std::function<bool(Widget *)> &matches = {})
{
    Widget *found = nullptr;
    // Null when none shows in time; the caller says what was missing.
    (void)QTest::qWaitFor([&] { return (found = shownWidget<Widget>(matches)) != nullptr; }, 10000);
    return found;
}

struct RoadExport : LibraryWindow {
    QTemporaryDir folder;
    QStringList revealed;

    void SetUp() override
    {
        clearExportDefaults();
        LibraryWindow::SetUp();
        if (HasFatalFailure())
            return;
        // The written file is handed to the desktop's file viewer: here it is only noted.
        TWExporter::interaction().selectFileInFileViewer = [this](const QString &path) { revealed.append(path); };
        TWExporter::interaction().openFileWithApplication = [this](const QString &path, const QString &) {
            revealed.append(path);
        };
        // The desktop's notification of a finished import has no bus to go to here.
        TWLibraryAbstractImporter::interaction().scheduleNotification = nullptr;
    }

    void TearDown() override
    {
        TWExporter::resetInteraction();
        TWLibraryAbstractImporter::resetInteraction();
        LibraryWindow::TearDown();
        clearExportDefaults();
    }

    static void clearExportDefaults()
    {
        for (const QString &key : exportDefaultsKeys)
            foundation::UserDefaults::standard().removeObjectForKey(key);
    }

    // Opens the menu bar's menu and its submenus along the titles with the mouse and clicks the last item.
    void clickMenuPath(const QStringList &titles)
    {
        QMenuBar *bar = window()->menuBar();
        QAction *entry = nullptr;
        for (QAction *action : bar->actions())
            if (action->text().remove(u'&') == titles.first())
                entry = action;
        ASSERT_NE(entry, nullptr) << titles.first().toStdString();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(entry).center());
        QMenu *menu = entry->menu();
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000)) << titles.first().toStdString();
        for (qsizetype level = 1; level < titles.size(); ++level) {
            QAction *item = nullptr;
            for (QAction *action : menu->actions())
                if (action->text() == titles[level])
                    item = action;
            ASSERT_NE(item, nullptr) << titles[level].toStdString();
            ASSERT_TRUE(item->isEnabled()) << titles[level].toStdString();
            const QPoint centre = menu->actionGeometry(item).center();
            QTest::mouseMove(menu, centre);
            QTest::mouseClick(menu, Qt::LeftButton, {}, centre);
            if (!item->menu())
                break;
            menu = item->menu();
            ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000)) << titles[level].toStdString();
        }
        QCoreApplication::processEvents();
    }

    // Ticks a field in the export sheet's list by clicking its check box.
    static void clickFieldCheckBox(QTableView *fields, const QString &name)
    {
        for (int row = 0; row < fields->model()->rowCount(); ++row) {
            const QModelIndex index = fields->model()->index(row, 0);
            if (index.data().toString() != name)
                continue;
            fields->scrollTo(index);
            QStyleOptionViewItem option;
            option.initFrom(fields->viewport());
            option.rect = fields->visualRect(index);
            option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
            option.text = name;
            option.font = fields->font();
            const QRect box = fields->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, fields);
            QTest::mouseClick(fields->viewport(), Qt::LeftButton, {}, box.center());
            ASSERT_EQ(index.data(Qt::CheckStateRole).toInt(), int(Qt::Checked)) << name.toStdString();
            return;
        }
        FAIL() << "no field " << name.toStdString();
    }

    // Answers the shown file chooser with `path`, typed into its name field, and a click on its accepting button.
    static void chooseFile(const QString &path)
    {
        QPointer<QFileDialog> chooser = waitForShownWidget<QFileDialog>();
        ASSERT_NE(chooser, nullptr);
        auto *name = chooser->findChild<QLineEdit *>(u"fileNameEdit"_qs);
        ASSERT_NE(name, nullptr);
        name->setFocus();
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, path);
        auto *buttons = chooser->findChild<QDialogButtonBox *>();
        ASSERT_NE(buttons, nullptr);
        QAbstractButton *accept = nullptr;
        for (QAbstractButton *button : buttons->buttons())
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                accept = button;
        ASSERT_NE(accept, nullptr);
        // The name field offers completions in a pop-up, which may open a moment after the typing (the folder is read
        // in the background) and takes the next click: Escape closes it, as a user would, before Export is clicked.
        QWidget *completions = name->completer() ? name->completer()->popup() : nullptr;
        for (int attempt = 0; attempt < 5 && chooser && chooser->isVisible(); ++attempt) {
            if (completions && completions->isVisible())
                QTest::keyClick(completions, Qt::Key_Escape);
            if (accept->isEnabled())
                QTest::mouseClick(accept, Qt::LeftButton);
            // A chooser still shown gets another try.
            (void)QTest::qWaitFor([&] { return !chooser || !chooser->isVisible(); }, 1000);
        }
        const auto shownWindows = [] {
            QStringList shown;
            for (QWidget *window : QApplication::topLevelWidgets())
                if (window->isVisible())
                    shown.append(QString::fromLatin1(window->metaObject()->className()) + u' ' + window->windowTitle());
            return shown.join(u", ").toStdString();
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser || !chooser->isVisible(); }, 5000))
            << "the chooser stayed open with " << name->text().toStdString() << "; shown: " << shownWindows()
            << "; accept enabled " << accept->isEnabled() << " " << accept->text().toStdString();
    }

    // The titles and kinds of the library's items, sorted.
    QStringList itemsOf(LibraryDocument *library) const
    {
        QStringList items;
        for (const auto &item : testing_support::fetchObjects(*library->libraryManagedObjectContext(),
                                                              TWMediumEntityName))
            items.append(item->valueForKey(u"title"_qs).toString() + u'\t' + item->valueForKey(u"type"_qs).toString());
        items.sort();
        return items;
    }
};

TEST_F(RoadExport, TheExportSheetWritesTheTickedFieldsOfEveryItemAndAnotherLibraryImportsThem)
{
    ownedItem(u"Dune"_qs, u"Book"_qs);
    ownedItem(u"Kind of Blue"_qs, u"Music"_qs);
    ownedItem(u"Moby, Dick"_qs, u"Book"_qs);
    testing_support::saveContext(*document->libraryManagedObjectContext());
    const QStringList items = itemsOf(document);
    ASSERT_EQ(items.size(), 3);
    LogCapture log;

    // File ▸ Export ▸ To Another Application…: the sheet, the delimited text, Title and Type ticked, Export.
    clickMenuPath({u"File"_qs, u"Export"_qs, u"To Another Application…"_qs});
    auto *sheet = waitForShownWidget<QDialog>([](QDialog *dialog) { return dialog->findChild<QToolBar *>(); });
    ASSERT_NE(sheet, nullptr);
    QToolBar *toolbar = sheet->findChild<QToolBar *>();
    QAction *delimited = toolbar->findChild<QAction *>(u"TWDelimitedTextExporter"_qs);
    ASSERT_NE(delimited, nullptr);
    QTest::mouseClick(toolbar->widgetForAction(delimited), Qt::LeftButton);
    auto *fields = shownWidget<QTableView>([](QTableView *table) { return table->objectName() == u"fieldList"; });
    ASSERT_NE(fields, nullptr);
    auto *exportButton = shownWidget<QPushButton>(
        [](QPushButton *button) { return button->objectName() == u"exportButton"; });
    ASSERT_NE(exportButton, nullptr);
    EXPECT_FALSE(exportButton->isEnabled()) << "nothing ticked yet";
    clickFieldCheckBox(fields, u"Title"_qs);
    clickFieldCheckBox(fields, u"Type"_qs);
    ASSERT_TRUE(exportButton->isEnabled());
    QTest::mouseClick(exportButton, Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());

    const QString textPath = folder.filePath(u"Library Export.txt"_qs);
    chooseFile(textPath);
    QFile text(textPath);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly)) << textPath.toStdString();
    QStringList lines = QString::fromUtf8(text.readAll()).split(u'\n');
    ASSERT_EQ(lines.size(), 5) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.takeFirst(), u"Title\tType"_qs);
    EXPECT_EQ(lines.takeLast(), QString());
    lines.sort();
    EXPECT_EQ(lines, items);
    EXPECT_EQ(revealed, QStringList{textPath});

    // File ▸ Export ▸ To Brambly Library 3…, copied in the background.
    const QString copyPath = folder.filePath(u"Copy.sqlite"_qs);
    clickMenuPath({u"File"_qs, u"Export"_qs, u"To Brambly Library 3…"_qs});
    chooseFile(copyPath);
    TWAllOwnedItemsShelfSourceViewController *shelf = library()->allOwnedItemsSource();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shelf->exportOperation() && QFile::exists(copyPath); }, 30000));

    // A fresh library imports the copy: File ▸ Import ▸ From Brambly Library 3…, then OK in the summary.
    document->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    removeStoreFiles(LibraryDocument::libraryDatabaseURL());
    removeStoreFiles(LibraryDocument::iTunesLibraryDatabaseURL());
    foundation::Error error;
    document = dynamic_cast<LibraryDocument *>(controller.openUntitledDocument(&error));
    ASSERT_NE(document, nullptr) << error.debugDescription().toStdString();
    showWindow();
    ASSERT_TRUE(itemsOf(document).isEmpty());
    clickMenuPath({u"File"_qs, u"Import"_qs, u"From Brambly Library 3…"_qs});
    chooseFile(copyPath);
    auto *summary = waitForShownWidget<QMessageBox>();
    ASSERT_NE(summary, nullptr) << "the import ends with its summary";
    QAbstractButton *ok = nullptr;
    for (QAbstractButton *button : summary->buttons())
        if (button->text() == u"OK")
            ok = button;
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(itemsOf(document), items);

    EXPECT_TRUE(log.lines().isEmpty()) << "the road writes nothing to the log:\n"
                                       << log.lines().join(u'\n').toStdString();
}

} // namespace
