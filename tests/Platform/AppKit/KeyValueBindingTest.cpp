/*
 * Binds line edits and a check box to the keys of a small record and checks the traffic both ways:
 * a setter call on the record reaches the widget, and an edit in the widget reaches the record
 * once it is committed. In between lies the pending edit, which a commit ends by writing to the
 * record and a discard ends by putting the record's value back in the field. A formatter,
 * validation, a value transformer and an array controller are each put into that path in turn.
 */
#include "KeyValueBinding.h"
#include "ArrayController.h"
#include "Error.h"
#include "Formatter.h"
#include "KeyValuePropertyTable.h"
#include "ValueTransformer.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <gtest/gtest.h>

namespace {

using appkit::KeyValueBinding;

// A record with a title that refuses "bad", a count and a flag.
class Record : public foundation::KeyValueObject {
public:
    QVariant title() const { return m_title; }
    void setTitle(const QVariant &title)
    {
        // The assignment is handed over as a closure under the key's name. The tests rely on a
        // bound field following a setter call, so a new setter has to change its member the same
        // way.
        changeValueForKey(QStringLiteral("title"), [&] { m_title = title; });
    }
    int count() const { return m_count; }
    void setCount(int count)
    {
        changeValueForKey(QStringLiteral("count"), [&] { m_count = count; });
    }
    bool hidden() const { return m_hidden; }
    void setHidden(bool hidden)
    {
        changeValueForKey(QStringLiteral("hidden"), [&] { m_hidden = hidden; });
    }

    bool validateValueForKey(QVariant *value, const QString &key, foundation::Error *error) override
    {
        // Refuses the title "bad" and accepts everything else. The error is written on refusal
        // alone, so a caller has to look at the result first.
        if (key != u"title" || value->toString() != u"bad")
            return true;
        *error = foundation::Error(QStringLiteral("test"), 1, {{foundation::LocalizedDescriptionKey, "Not that."}});
        return false;
    }

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override
    {
        // Built once and shared by all records, which works because it holds member function
        // pointers and no instance. Being static, it also outlives the call that returns its
        // address. The names must match those given to changeValueForKey() and bind().
        static const foundation::KeyValuePropertyTable table =
            foundation::KeyValuePropertyTable()
                .property(QStringLiteral("title"), &Record::title, &Record::setTitle)
                .property(QStringLiteral("count"), &Record::count, &Record::setCount)
                .property(QStringLiteral("hidden"), &Record::hidden, &Record::setHidden);
        return &table;
    }

private:
    QVariant m_title = QStringLiteral("Dune");
    int m_count = 0;
    bool m_hidden = false;
};

// Reads whole numbers only.
class IntegerFormatter : public foundation::Formatter {
public:
    QString stringForObjectValue(const QVariant &value) const override { return QString::number(value.toInt()); }
    bool getObjectValue(QVariant *value, const QString &string, QString *errorDescription) const override
    {
        // The output is overwritten even on failure: "twelve" leaves 0 in it with ok false, so the
        // returned flag decides whether the value counts.
        bool ok = false;
        *value = string.toInt(&ok);
        if (!ok)
            *errorDescription = QStringLiteral("Not a number.");
        return ok;
    }
};

// Replaces the field's text by key events, as a user would. Without selecting first, "Emma" would
// be added to "Dune" instead of taking its place.
void type(QLineEdit &field, const QString &text)
{
    field.selectAll();
    QTest::keyClicks(&field, text);
}

TEST(KeyValueBinding, ALineEditHoldsItsEditUntilReturnAndCanDiscardIt)
{
    Record record;
    QLineEdit field;
    KeyValueBinding *binding = KeyValueBinding::bind(&field, "text", &record, QStringLiteral("title"),
                                                     {.nullPlaceholder = QStringLiteral("No Title")});
    ASSERT_TRUE(binding);
    EXPECT_EQ(field.text(), "Dune");

    type(field, QStringLiteral("Emma"));
    EXPECT_TRUE(binding->isEditing());
    EXPECT_EQ(record.title(), "Dune") << "pending until committed";
    record.setTitle(QStringLiteral("Elsewhere"));
    EXPECT_EQ(field.text(), "Emma") << "a change of the object does not overwrite the user's edit";
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(record.title(), "Emma");
    EXPECT_FALSE(binding->isEditing());

    type(field, QStringLiteral("Solaris"));
    binding->discardEditing();
    // Falls back to "Emma" and not to "Dune", because the Return above made it the record's value.
    EXPECT_EQ(field.text(), "Emma");
    EXPECT_EQ(record.title(), "Emma");

    // A null title shows as empty text, which lets the placeholder given at binding time appear.
    record.setTitle(QVariant());
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(field.placeholderText(), "No Title");
}

TEST(KeyValueBinding, ValidationAndFormattingErrorsArePresentedAndMayBeSilencedByDiscarding)
{
    Record record;
    QLineEdit titleField;
    QLineEdit countField;
    KeyValueBinding *title =
        KeyValueBinding::bind(&titleField, "text", &record, QStringLiteral("title"), {.validatesImmediately = true});
    KeyValueBinding *count = KeyValueBinding::bind(&countField, "text", &record, QStringLiteral("count"),
                                                   {.formatter = std::make_shared<IntegerFormatter>()});
    QList<foundation::Error> presented;
    int recoveryOption = 0;
    for (KeyValueBinding *binding : {title, count}) {
        // Captures recoveryOption by reference, so assigning it later changes how the next error
        // is answered without installing a new presenter.
        binding->setErrorPresenter([&](const foundation::Error &error) {
            presented.append(error);
            EXPECT_EQ(error.localizedRecoveryOptions().size(), 2);
            return error.attemptRecovery(recoveryOption);
        });
    }

    // Option 0 keeps the edit pending; option 1 (what a caller silencing the error picks) discards it.
    type(titleField, QStringLiteral("bad"));
    EXPECT_FALSE(title->commitEditing());
    EXPECT_TRUE(title->isEditing());
    EXPECT_EQ(titleField.text(), "bad");
    recoveryOption = 1;
    // Still false although the edit is gone: discarding ends the editing but does not count as a
    // commit.
    EXPECT_FALSE(title->commitEditing());
    EXPECT_FALSE(title->isEditing());
    EXPECT_EQ(titleField.text(), "Dune");
    EXPECT_EQ(record.title(), "Dune");

    type(countField, QStringLiteral("twelve"));
    EXPECT_FALSE(count->commitEditing());
    // Two errors from committing "bad" twice and one from "twelve".
    ASSERT_EQ(presented.size(), 3);
    EXPECT_EQ(presented.last().domain(), foundation::CocoaErrorDomain);
    EXPECT_EQ(presented.last().code(), KeyValueBinding::FormattingError);
    // recoveryOption is still 1, so the failed text is discarded and the untouched count of 0
    // comes back.
    EXPECT_EQ(countField.text(), "0");
    type(countField, QStringLiteral("12"));
    EXPECT_TRUE(count->commitEditing());
    EXPECT_EQ(record.count(), 12);
}

TEST(KeyValueBinding, TransformedValuesAndControlsThatCommitAtOnce)
{
    Record record;
    QCheckBox shown;
    ASSERT_TRUE(KeyValueBinding::bind(&shown, "checked", &record, QStringLiteral("hidden"),
                                      {.valueTransformerName = foundation::NegateBooleanTransformerName}));
    // hidden is false, so its negation checks the box. The click unchecks it, and that false is
    // negated again on the way back, setting hidden to true without a Return or a commit.
    EXPECT_TRUE(shown.isChecked());
    shown.click();
    EXPECT_TRUE(record.hidden());
    record.setHidden(false);
    EXPECT_TRUE(shown.isChecked());
}

TEST(KeyValueBinding, TheArrayControllerCommitsAndDiscardsEditsBoundThroughIt)
{
    auto record = std::make_shared<Record>();
    appkit::ArrayController controller;
    controller.setContent({foundation::objectValue(record)});
    QLineEdit field;
    KeyValueBinding::Options options;
    options.noSelectionPlaceholder = QStringLiteral("No Selection");
    options.conditionallySetsEnabled = true;
    KeyValueBinding::bind(&field, "text", &controller, QStringLiteral("selection.title"), options);
    // The controller has content but no selection yet, so "selection.title" has nothing to show:
    // the field is disabled and takes the no-selection placeholder.
    EXPECT_FALSE(field.isEnabled());
    EXPECT_EQ(field.placeholderText(), "No Selection");

    controller.setSelectionIndexes({0});
    EXPECT_TRUE(field.isEnabled());
    EXPECT_EQ(field.text(), "Dune");
    type(field, QStringLiteral("Emma"));
    controller.discardEditing();
    EXPECT_EQ(field.text(), "Dune");
    type(field, QStringLiteral("Emma"));
    // The binding was made to the controller, so committing there writes the pending text through
    // to the selected record.
    EXPECT_TRUE(controller.commitEditing());
    EXPECT_EQ(record->title(), "Emma");
}

} // namespace
