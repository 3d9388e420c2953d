/*
 * Checks how a TXT record is turned into Avahi's string list and which records are refused. The
 * first tests compare the exact bytes that Avahi's serialiser produces, and the last goes through
 * a table of good and bad records, where an empty error string means valid.
 */
#include "TxtRecord.h"
#include "AvahiTxtRecord.h"

#include <gtest/gtest.h>

using servicedirectory::TxtRecord;

namespace {

// The record as it goes on the wire, through Avahi's own serialiser.
QByteArray wireBytes(const TxtRecord &record)
{
    AvahiStringList *list = servicedirectory::avahiStringList(record);
    // The buffer is larger than any record used here needs. The serialiser returns the number of
    // bytes it wrote, and the array is cut to that.
    QByteArray bytes(1024, '\0');
    bytes.resize(qsizetype(avahi_string_list_serialize(list, bytes.data(), size_t(bytes.size()))));
    avahi_string_list_free(list);
    return bytes;
}

} // namespace

TEST(TxtRecordTest, PairsGoOutAsLengthPrefixedKeyEqualsValueInKeyOrder)
{
    // The sizes are given where a value holds a zero byte, which would otherwise end it. "a=" and
    // four bytes of value make 6, and the last pair makes 23 + 1 + 7 = 31, or 0x1f. The length
    // byte is a literal of its own below, since in "\x06a" the "a" would be read as another hex
    // digit.
    const TxtRecord record{{QStringLiteral("pairingCodePublicString"), QByteArray("4C7A-19")},
                           {QStringLiteral("b"), QByteArray()},
                           {QStringLiteral("a"), QByteArray("x=\0y", 4)}};
    // Written out by hand: one length byte, then key=value with the value's bytes untouched.
    const QByteArray expected = QByteArray("\x06"
                                           "a=x=\0y",
                                           7) +
                                QByteArray("\x02"
                                           "b=") +
                                QByteArray("\x1f"
                                           "pairingCodePublicString=4C7A-19");
    EXPECT_EQ(wireBytes(record), expected);
}

TEST(TxtRecordTest, EmptyRecordIsOneEmptyString)
{
    EXPECT_EQ(servicedirectory::avahiStringList({}), nullptr);
    // DNS-SD wants at least one string in a TXT record; Avahi sends one of length zero.
    EXPECT_EQ(wireBytes({}), QByteArray(1, '\0'));
}

TEST(TxtRecordTest, ValidationNamesWhatIsWrong)
{
    struct Case {
        const char *what;
        TxtRecord record;
        bool valid;
    };
    // One length byte covers key, "=" and value, so 255 is the most they may take together: 253 +
    // 1 + 1 just fits, and 253 + 1 + 2 is refused.
    const QString key253 = QString(253, u'k');
    // Values may hold any bytes, even "=", but keys are limited to printable ASCII without "=".
    // Case does not tell keys apart, so "Key" and "key" would be one key given twice.
    const Case cases[] = {
        {"empty record", {}, true},
        {"the scanner's record", {{QStringLiteral("pairingCodePublicString"), QByteArray("ABC")}}, true},
        {"empty value", {{QStringLiteral("k"), QByteArray()}}, true},
        {"binary value", {{QStringLiteral("k"), QByteArray("\0\xff=", 3)}}, true},
        {"255 bytes in all", {{key253, QByteArray("v")}}, true},
        {"256 bytes in all", {{key253, QByteArray("vv")}}, false},
        {"empty key", {{QString(), QByteArray("v")}}, false},
        {"key with =", {{QStringLiteral("a=b"), QByteArray("v")}}, false},
        {"key with a control character", {{QStringLiteral("a\tb"), QByteArray("v")}}, false},
        {"key beyond ASCII", {{QStringLiteral("schlüssel"), QByteArray("v")}}, false},
        {"keys differing only in case",
         {{QStringLiteral("Key"), QByteArray("1")}, {QStringLiteral("key"), "2"}},
         false},
    };
    for (const Case &testCase : cases) {
        const QString error = servicedirectory::txtRecordError(testCase.record);
        EXPECT_EQ(error.isEmpty(), testCase.valid) << testCase.what << ": " << error.toStdString();
    }
}
