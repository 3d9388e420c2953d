/*
 * Checks how OpenStep property lists and .strings tables are read, through
 * PropertyListSerialization, through PropertyListOpenStepFormat directly, and through
 * localizedString on top of a bundle. The first three tests run tables of named cases, pairing a
 * text with the value it must give or the line its error must name. The last one writes tables
 * into a temporary folder and points the main bundle at it, so it changes state shared with the
 * rest of the process and has to clear it at the end.
 */
#include "Bundle.h"
#include "Error.h"
#include "PropertyList.h"
#include "PropertyListOpenStepFormat.h"
#include "PropertyListSerialization.h"
#include "StringTable.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringEncoder>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace foundation;

std::string debugText(const QVariant &value)
{
    QString text;
    QDebug(&text) << value;
    return text.left(300).toStdString();
}

QString debugDescription(const Error &error)
{
    return error.userInfo().value(DebugDescriptionErrorKey).toString();
}

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

TEST(PropertyListOpenStep, ReadsEveryForm)
{
    // The format has no numbers or booleans, so 1 and YES come back as strings. Escapes are octal
    // or \U with four hexadecimal digits: \101 is 65, the letter A, \60 is 48, the digit 0, and an
    // unknown escape such as \q gives the letter itself.
    const struct {
        const char *name;
        QByteArray text;
        QVariant expected;
    } cases[] = {
        {"every scalar is a string", "{ a = b; n = 1; yes = YES; c = (1, 2); d = <0fbd>; }",
         QVariantMap{{s("a"), s("b")},
                     {s("n"), s("1")},
                     {s("yes"), s("YES")},
                     {s("c"), QVariantList{s("1"), s("2")}},
                     {s("d"), QByteArray("\x0f\xbd")}}},
        {"bare string characters", "path/to:file.name-1_$", s("path/to:file.name-1_$")},
        {"quoted strings", R"(("double", 'single', "it's", 'say "hi"', ""))",
         QVariantList{s("double"), s("single"), s("it's"), s("say \"hi\""), s("")}},
        {"escapes", R"("\a\b\f\n\r\t\v|\"\'\\|\101\60|\U00e9\u263A|\q")",
         QString(QStringLiteral("\a\b\f\n\r\t\v|\"'\\|A0|é☺|q"))},
        {"escaped surrogate pair", R"("\UD83D\UDE00")", s("😀")},
        {"unicode text", "{ \"ключ\" = \"значение 😀\"; }", QVariantMap{{s("ключ"), s("значение 😀")}}},
        {"empty containers", "( (), {}, <> )", QVariantList{QVariantList{}, QVariantMap{}, QByteArray()}},
        {"trailing comma", "(a, b,)", QVariantList{s("a"), s("b")}},
        {"data with spaces", "< 0f bd\n00 >", QByteArray("\x0f\xbd\x00", 3)},
        {"comments", "/* head */ { // line\n a /* in */ = b; } // tail", QVariantMap{{s("a"), s("b")}}},
        {"nested", "{ outer = { inner = (x, { y = z; }); }; }",
         QVariantMap{{s("outer"), QVariantMap{{s("inner"), QVariantList{s("x"), QVariantMap{{s("y"), s("z")}}}}}}}},
        {"last semicolon left out", "{ a = b; c = d }", QVariantMap{{s("a"), s("b")}, {s("c"), s("d")}}},
        {"table without braces", "\"k\" = \"v\";\n\"k2\" = \"v2\";", QVariantMap{{s("k"), s("v")}, {s("k2"), s("v2")}}},
        {"key standing for itself", "\"Delete\";\n\"Keep\" = \"Behalten\";",
         QVariantMap{{s("Delete"), s("Delete")}, {s("Keep"), s("Behalten")}}},
        {"byte-order mark", "\xEF\xBB\xBF{ a = b; }", QVariantMap{{s("a"), s("b")}}},
    };
    for (const auto &c : cases) {
        Error error;
        PropertyListFormat format{};
        const QVariant value = PropertyListSerialization::propertyListWithData(c.text, &format, &error);
        EXPECT_FALSE(error) << c.name << ": " << debugDescription(error).toStdString();
        EXPECT_EQ(format, PropertyListFormat::OpenStep) << c.name;
        EXPECT_TRUE(propertyListsEqual(value, c.expected)) << c.name << ": " << debugText(value);
    }
}

TEST(PropertyListOpenStep, RefusesMalformedText)
{
    const struct {
        const char *name;
        QByteArray text;
        int line;
    } cases[] = {
        {"dictionary not closed", "{ a = b;\n", 2},
        {"string not closed", "{\n a = \"b;\n}", 2},
        {"missing equals sign", "{ a b; }", 1},
        {"missing semicolon", "{ a = b\n c = d; }", 2},
        {"array not closed", "(a, b", 1},
        {"array without commas", "(a b)", 1},
        {"odd hexadecimal digits", "<0fb>", 1},
        {"not hexadecimal", "<0g>", 1},
        {"key that is a dictionary", "{ {a = b;} = c; }", 1},
        {"unexpected character", "{ a = @; }", 1},
        {"comment not closed", "{ a = b; /* open", 1},
        {"octal escape beyond ASCII", R"("\351")", 1},
        {"unicode escape without digits", R"("\Uzz")", 1},
        {"junk after the value", "(a)\n(b)", 2},
        {"nothing at all", " /* only a comment */ ", 1},
        {"value missing at the end", "{ a = ", 1},
        {"not UTF-8", "\"\xC3\x28\"", 1},
    };
    for (const auto &c : cases) {
        Error error;
        const QVariant value = PropertyListSerialization::propertyListWithData(c.text, nullptr, &error);
        EXPECT_FALSE(value.isValid()) << c.name << ": " << debugText(value);
        EXPECT_EQ(error.code(), PropertyListReadCorruptError) << c.name;
        const QString description = debugDescription(error);
        // A description that mentions UTF is let off the line check, so the line given for such a
        // case is not compared.
        if (!description.contains(u"UTF")) {
            EXPECT_TRUE(description.startsWith(QStringLiteral("OpenStep property list, line %1:").arg(c.line)))
                << c.name << ": " << description.toStdString();
        }
    }

    // This text is also an array that is not closed; the word nested in the description shows that
    // it was refused for its depth instead.
    QByteArray deep(10000, '(');
    Error error;
    EXPECT_FALSE(PropertyListOpenStepFormat::read(deep, &error).isValid());
    EXPECT_TRUE(debugDescription(error).contains(u"nested")) << debugDescription(error).toStdString();
}

TEST(PropertyListOpenStep, ReadsStringTables)
{
    // The encoder keeps state and puts the byte-order mark in front of its first output only, so
    // one encoder serves one table.
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const struct {
        const char *name;
        QByteArray text;
        QVariantMap expected;
    } cases[] = {
        {"empty", "", {}},
        {"comments only", "/* Localizable.strings */\n// nothing yet\n", {}},
        {"with braces", "{ \"a\" = \"b\"; }", {{s("a"), s("b")}}},
        {"UTF-16 with comments",
         utf16(s("/* Title */\n\"Items\" = \"Éléments\";\n\"%ld %@\" = \"%1$ld %2$@\";")),
         {{s("Items"), s("Éléments")}, {s("%ld %@"), s("%1$ld %2$@")}}},
    };
    for (const auto &c : cases) {
        Error error;
        // Text without content is a valid empty table here, although propertyListWithData refuses
        // a text that holds only a comment. The result is a plain map, so the error is what tells
        // an empty table from a failed read.
        const QVariantMap table = PropertyListOpenStepFormat::readStringsTable(c.text, &error);
        EXPECT_FALSE(error) << c.name << ": " << debugDescription(error).toStdString();
        EXPECT_TRUE(propertyListsEqual(table, c.expected)) << c.name << ": " << debugText(table);
    }
    Error error;
    EXPECT_TRUE(PropertyListOpenStepFormat::readStringsTable("(a, b)", &error).isEmpty());
    EXPECT_EQ(error.code(), PropertyListReadCorruptError);
}

TEST(PropertyListOpenStep, LocalizedStringReadsTablesThroughTheReader)
{
    // Has to outlive the lookups below, since its destructor deletes the folder with the tables.
    QTemporaryDir resources;
    ASSERT_TRUE(QDir(resources.path()).mkpath(QStringLiteral("en.lproj")));
    // The file is closed when the lambda returns, which writes the contents out before a lookup
    // reads them. A failed ASSERT_TRUE leaves the lambda, not the test.
    const auto writeTable = [&](const char *name, const QByteArray &contents) {
        QFile file(resources.filePath(QStringLiteral("en.lproj/%1.strings").arg(QLatin1String(name))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    };
    QStringEncoder utf16(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
    writeTable("PropertyListTestTable",
               utf16(s("/* Menu */\n\"Delete\" = \"Delete…\";\n\"Quote\" = \"say \\\"hi\\\"\\n\";\n"
                       "\"List\" = (\"not\", \"a\", \"string\");\n\"Same\";")));
    writeTable("PropertyListTestBroken", "\"a\" = \"b\";\n\"c\" = ");

    // The main bundle is shared by the whole process. From here to the reset the checks are
    // EXPECT, which do not leave the test, so a failed one cannot skip the reset.
    Bundle::main().setResourcePath(resources.path());
    const QString table = QStringLiteral("PropertyListTestTable");
    EXPECT_EQ(localizedString(QStringLiteral("Delete"), table), QStringLiteral("Delete…"));
    EXPECT_EQ(localizedString(QStringLiteral("Quote"), table), QStringLiteral("say \"hi\"\n"));
    EXPECT_EQ(localizedString(QStringLiteral("Same"), table), QStringLiteral("Same"));
    EXPECT_EQ(localizedString(QStringLiteral("List"), table), QStringLiteral("List")) << "only strings are texts";
    EXPECT_EQ(localizedString(QStringLiteral("Missing"), table), QStringLiteral("Missing"));
    // The entry for a is complete, but the one after it has no value, so the whole table fails and
    // the lookup gives the key a, not b.
    EXPECT_EQ(localizedString(QStringLiteral("a"), QStringLiteral("PropertyListTestBroken")), QStringLiteral("a"))
        << "a table that cannot be read shows its keys";
    EXPECT_EQ(localizedString(QStringLiteral("x"), QStringLiteral("PropertyListTestNoSuchTable")), QStringLiteral("x"));
    // The folder is deleted when the test ends, so the bundle must not keep pointing at it.
    Bundle::main().setResourcePath(QString());
}

} // namespace
