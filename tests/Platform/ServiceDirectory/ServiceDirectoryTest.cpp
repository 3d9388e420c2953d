/*
 * Checks the rules for what may be published against a table of names, types and ports, where an
 * empty error string means accepted. Avahi's own validity functions are then asked directly, so
 * that the long service types are tested against the library itself. The last test makes sure that
 * the system directory is one shared object.
 */
#include "ServiceDirectory.h"

#include <gtest/gtest.h>

#include <avahi-common/domain.h>

using servicedirectory::ServiceDirectory;

TEST(ServiceDirectoryTest, PublicationArgumentsAreChecked)
{
    struct Case {
        const char *name;
        const char *type;
        quint16 port;
        bool valid;
    };
    // A service name is a single DNS label, which holds at most 63 bytes. Each "n" is one byte, so
    // these two lie just inside and just outside the limit. They are variables because the table
    // keeps only pointers to their text.
    const QByteArray name63(63, 'n');
    const QByteArray name64(64, 'n');
    // The final dot of a type is optional. Each refused row has one fault: the name's length, a
    // missing underscore, a missing or unknown protocol, a type of one character, or port 0.
    const Case cases[] = {
        {"Study PC", "_bkscannerhost._tcp.", 50123, true},
        {"Study PC", "_bramblyscannerhost._tcp.", 50123, true},
        {"Study PC", "_bramblyscannerhost._tcp", 50123, true},
        {"Study PC", "_bramblyscannerhost._udp", 50123, true},
        {"Arbeitszimmer – Käthe", "_http._tcp", 80, true},
        {name63.constData(), "_http._tcp", 80, true},
        {name64.constData(), "_http._tcp", 80, false},
        {"", "_http._tcp", 80, false},
        {"Study", "http._tcp", 80, false},
        {"Study", "_http", 80, false},
        {"Study", "_http._sctp", 80, false},
        {"Study", "_a._tcp", 80, false},
        {"Study", "_http._tcp", 0, false},
    };
    for (const Case &testCase : cases) {
        const QString error = ServiceDirectory::publicationError(QString::fromUtf8(testCase.name),
                                                                 QString::fromUtf8(testCase.type), testCase.port, {});
        EXPECT_EQ(error.isEmpty(), testCase.valid)
            << testCase.name << " " << testCase.type << " " << testCase.port << ": " << error.toStdString();
    }
    // Name, type and port are good here, so the error can only come from the "=" in the record's
    // key.
    EXPECT_FALSE(ServiceDirectory::publicationError(QStringLiteral("Study"), QStringLiteral("_http._tcp"), 80,
                                                    {{QStringLiteral("a=b"), QByteArray()}})
                     .isEmpty());
}

// RFC 6763 limits a service name to 15 characters; Avahi only asks for an underscore and a label of 2 to 62 more
// characters, so both of the scanner's types, 14 and 18 characters long, are accepted.
TEST(ServiceDirectoryTest, AvahiAcceptsServiceTypesLongerThanFifteenCharacters)
{
    for (const char *type : {"_bkscannerhost._tcp", "_bramblyscannerhost._tcp", "_bramblyscannerhost._tcp.",
                             "_bramblyscannerclient._tcp"}) {
        EXPECT_TRUE(avahi_is_valid_service_type_strict(type)) << type;
        EXPECT_TRUE(avahi_is_valid_service_type_generic(type)) << type;
    }
    // The length includes the underscore: "_a" has length 2 and is refused, "_aa" has 3 and is
    // accepted, and 63 is the last length accepted.
    for (int length = 2; length <= 64; ++length) {
        const QByteArray type = "_" + QByteArray(length - 1, 'a') + "._tcp";
        const bool expected = length >= 3 && length <= 63; // one DNS label, "_" and at least two characters
        // Avahi returns an int, which is made a bool so that it compares with the expected value.
        EXPECT_EQ(bool(avahi_is_valid_service_type_strict(type.constData())), expected) << type.constData();
    }
}

TEST(ServiceDirectoryTest, SystemDirectoryIsMadeOnce)
{
    ServiceDirectory &directory = ServiceDirectory::systemDirectory();
    EXPECT_EQ(&directory, &ServiceDirectory::systemDirectory());
}
