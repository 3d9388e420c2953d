/*
 * Feeds vCard text to the reader and compares both results: the people it returns and the number
 * of problems it reports. The cases form a table that one parameterized test runs through, each
 * under its own name. A separate test covers how a person picks the preferred address out of the
 * list and index that the reader fills in.
 */
#include "VCardReader.h"

#include <gtest/gtest.h>

using addressbook::Person;
using addressbook::VCardReader;

namespace {

// One input with its outcome. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores and must be unique in the table.
struct ReaderCase {
    const char *name;
    const char *text;
    QList<Person> expected;
    // How many problems are expected. Only the number is compared; the messages are printed when
    // it differs.
    int problems;
};

// Primary is a zero-based index into emails, and -1 means that no address is marked as preferred.
Person person(const char *uid, const char *first, const char *last, const char *organization = "",
              const char *formatted = "", QStringList emails = {}, int primary = -1)
{
    // The values are matched by position, so their order has to follow the fields of Person.
    return Person{QString::fromUtf8(uid),
                  QString::fromUtf8(first),
                  QString::fromUtf8(last),
                  QString::fromUtf8(organization),
                  QString::fromUtf8(formatted),
                  emails,
                  primary};
}

class VCardReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(VCardReaderTest, ReadsWellFormedCardsAndReportsTheRest)
{
    QStringList problems;
    const QList<Person> people = VCardReader::peopleFromData(QByteArray(GetParam().text), &problems);
    EXPECT_EQ(people, GetParam().expected);
    EXPECT_EQ(problems.size(), GetParam().problems) << problems.join('\n').toStdString();
}

// Unfolding removes the line break and one blank after it: "Ada", break, two spaces, "Lovelace"
// keeps one space, while "Love", break, tab, "lace" becomes "Lovelace". An unescaped semicolon
// ends the organization name, so "Research" is dropped. With PREF=50 on the second address and
// PREF=2 on the third, the lower number wins, giving index 2. In the case without ends, "first" is
// cut off by the next BEGIN and "third" by the end of input, hence two problems and one person.
INSTANTIATE_TEST_SUITE_P(
    Cards, VCardReaderTest,
    ::testing::Values(
        ReaderCase{"FoldedLinesAndEscapes",
                   "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:u1\r\nFN:Ada\r\n  Lovelace\r\nN:Love\r\n\tlace;Ada;;;\r\n"
                   "ORG:Analytical\\, Engines\\; Mills;Research\r\nEND:VCARD\r\n",
                   {person("u1", "Ada", "Lovelace", "Analytical, Engines; Mills", "Ada Lovelace")},
                   0},
        ReaderCase{"GroupsLowerCaseNamesAndQuotedParameters",
                   "begin:vcard\nversion:3.0\nitem1.uid:u2\nitem1.email;X-LABEL=\"home: main\";type=INTERNET:"
                   "c@example.org\nn:Babbage;Charles;;Mr.;\nend:vcard\n",
                   {person("u2", "Charles", "Babbage", "", "", {"c@example.org"})},
                   0},
        ReaderCase{"PreferredAddressInEachVersionsForm",
                   "BEGIN:VCARD\nUID:v4\nEMAIL:a@x.org\nEMAIL;PREF=50:b@x.org\nEMAIL;PREF=2:c@x.org\nEND:VCARD\n"
                   "BEGIN:VCARD\nUID:v3\nEMAIL;TYPE=INTERNET:a@x.org\nEMAIL;TYPE=INTERNET,PREF:b@x.org\nEND:VCARD\n"
                   "BEGIN:VCARD\nUID:v21\nEMAIL;INTERNET:a@x.org\nEMAIL;PREF;INTERNET:b@x.org\nEND:VCARD\n"
                   "BEGIN:VCARD\nUID:none\nEMAIL:a@x.org\nEMAIL:b@x.org\nEND:VCARD\n",
                   {person("v4", "", "", "", "", {"a@x.org", "b@x.org", "c@x.org"}, 2),
                    person("v3", "", "", "", "", {"a@x.org", "b@x.org"}, 1),
                    person("v21", "", "", "", "", {"a@x.org", "b@x.org"}, 1),
                    person("none", "", "", "", "", {"a@x.org", "b@x.org"}, -1)},
                   0},
        ReaderCase{"MalformedCardIsSkippedAndTheNextRead",
                   "BEGIN:VCARD\nUID:bad\nno separator here\nEND:VCARD\nBEGIN:VCARD\nUID:good\nORG:Acme\nEND:VCARD\n",
                   {person("good", "", "", "Acme")},
                   1},
        ReaderCase{"CardsWithoutEndAreSkipped",
                   "BEGIN:VCARD\nUID:first\nBEGIN:VCARD\nUID:second\nEND:VCARD\nBEGIN:VCARD\nUID:third\n",
                   {person("second", "", "", "")},
                   2},
        ReaderCase{
            "TextOutsideCardsIsReported", "garbage\nBEGIN:VCARD\nUID:u\nEND:VCARD\n", {person("u", "", "", "")}, 1},
        ReaderCase{"InvalidPropertyNameMakesTheCardMalformed", "BEGIN:VCARD\nUID:u\nBAD NAME:x\nEND:VCARD\n", {}, 1},
        ReaderCase{"EmptyInputHasNobody", "", {}, 0}),
    [](const ::testing::TestParamInfo<ReaderCase> &info) { return std::string(info.param.name); });

TEST(VCardReaderPersonTest, PreferredAddressFallsBackToTheFirst)
{
    EXPECT_EQ(person("u", "", "", "", "", {"a@x.org", "b@x.org"}, 1).preferredEmailAddress(), "b@x.org");
    // No address is marked here, so the first in the list is used.
    EXPECT_EQ(person("u", "", "", "", "", {"a@x.org", "b@x.org"}, -1).preferredEmailAddress(), "a@x.org");
    // With no addresses at all the answer is a null string, which is stricter than an empty one.
    EXPECT_TRUE(person("u", "", "", "").preferredEmailAddress().isNull());
}

} // namespace
