#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace addressbook {

// Property keys of a person's values, as record dictionaries carry them.
inline const QString UIDProperty = QStringLiteral("UID");
inline const QString FirstNameProperty = QStringLiteral("First");
inline const QString LastNameProperty = QStringLiteral("Last");
inline const QString OrganizationProperty = QStringLiteral("Organization");
inline const QString EmailProperty = QStringLiteral("Email");

// One labelled web address of a card ("Brambly Library" names where the person publishes a library).
struct LabeledURL {
    QString label;
    QString url;
    friend bool operator==(const LabeledURL &, const LabeledURL &) = default;
};

// The parts of a postal address that the library publishes; the country code in lower case ("no").
struct PostalAddress {
    QString label;
    QString city;
    QString state;
    QString countryCode;
    friend bool operator==(const PostalAddress &, const PostalAddress &) = default;
};

// One person's card: the names and e-mail addresses the library shows and sends to, and the nickname, web
// addresses and postal addresses the owner's card may publish. A plain value; any thread.
struct Person {
    QString uniqueId;
    QString firstName;
    QString lastName;
    QString organization;
    QString formattedName;      // the whole name as the card spells it
    QStringList emailAddresses; // in the card's order
    int primaryEmailIndex = -1; // the address marked preferred, -1 when none is
    QString nickname;
    QList<LabeledURL> urls;         // in the card's order
    QList<PostalAddress> addresses; // in the card's order
    int primaryAddressIndex = -1;   // the address marked preferred, else the first; -1 when there is none

    // The address marked preferred, else the first; null when there is none.
    QString preferredEmailAddress() const;

    friend bool operator==(const Person &, const Person &) = default;
};

enum class NameOrdering { FirstNameFirst, LastNameFirst };

} // namespace addressbook
