/*
 * Follows one edit from a line edit through a binding and an array controller's selection into two
 * managed books, and back again through undo. The steps build on each other: the books differ at
 * first, typing makes them equal, one undo restores both, and clearing the selection disables the
 * field.
 */
#include "ArrayController.h"
#include "FakeLibraryDocument.h"
#include "KeyValueBinding.h"
#include "TWManagedPhysicalMedium.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <gtest/gtest.h>

namespace {

TEST(SelectionBinding, AFieldBoundThroughTheSelectionsUndoProxyEditsEverySelectedBookAsOneUndoStep)
{
    FakeLibraryDocument document;
    foundation::UndoManager &undo = *document.undoManager();
    const auto dune = document.insert<TWManagedPhysicalMedium>(
        QStringLiteral("PhysicalMedium"),
        {{QStringLiteral("title"), QStringLiteral("Dune")}, {QStringLiteral("type"), QStringLiteral("Book")}});
    const auto emma = document.insert<TWManagedPhysicalMedium>(
        QStringLiteral("PhysicalMedium"),
        {{QStringLiteral("title"), QStringLiteral("Emma")}, {QStringLiteral("type"), QStringLiteral("Book")}});
    // Drops whatever the inserts recorded, so that the typed edit is the only step left; the later
    // check that nothing more can be undone depends on this.
    undo.removeAllActions();
    const auto titleOf = [](const std::shared_ptr<TWManagedPhysicalMedium> &book) {
        return book->valueForKey(QStringLiteral("title")).toString();
    };

    appkit::ArrayController controller;
    // The controller gets the document's own undo manager, so the edit made through the undo proxy
    // and the changes to the books land on one stack.
    controller.setUndoManager(&undo);
    controller.setContent({foundation::objectValue(dune), foundation::objectValue(emma)});
    QLineEdit field;
    appkit::KeyValueBinding::Options options;
    options.multipleValuesPlaceholder = QStringLiteral("Multiple Values");
    options.noSelectionPlaceholder = QStringLiteral("No Selection");
    options.conditionallySetsEnabled = true;
    ASSERT_TRUE(appkit::KeyValueBinding::bind(&field, "text", &controller, QStringLiteral("selection.undoProxy.title"),
                                              options));

    // With both books selected the titles "Dune" and "Emma" differ, so the field stays empty and
    // shows the placeholder instead of either title.
    controller.setSelectionIndexes({0, 1});
    EXPECT_TRUE(field.isEnabled());
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(field.placeholderText(), "Multiple Values");

    QTest::keyClicks(&field, QStringLiteral("Solaris"));
    // Return makes the line edit report that editing is finished, so the books are read only after
    // the edit has ended.
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(titleOf(dune), "Solaris");
    EXPECT_EQ(titleOf(emma), "Solaris");
    EXPECT_EQ(field.text(), "Solaris");
    ASSERT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.undoActionName().isEmpty()) << "the data model names the step";

    undo.undo();
    EXPECT_EQ(titleOf(dune), "Dune");
    EXPECT_EQ(titleOf(emma), "Emma");
    EXPECT_FALSE(undo.canUndo()) << "both titles were one step";
    EXPECT_EQ(field.placeholderText(), "Multiple Values");
    EXPECT_EQ(field.text(), "");

    controller.setSelectionIndexes({});
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(field.placeholderText(), "No Selection");
    EXPECT_FALSE(field.isEnabled());
}

} // namespace
