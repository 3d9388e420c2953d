#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace addressbook {

// Property keys of a person's values, as record dictionaries carry them.
inline const QString UIDProperty = QStringLiteral("UID");
inline const QString FirstNameProperty = QStringLiteral("First");
inline const QString LastNameProperty = QStringLiteral("Last");
inline const QString OrganizationProperty = QStringLiteral("Organization");
inline const QString EmailProperty = QStringLiteral("Email");

// One person's card: the names and e-mail addresses the library shows and sends to. A plain value; any thread.
struct Person {
    QString uniqueId;
    QString firstName;
    QString lastName;
    QString organization;
    QString formattedName;      // the whole name as the card spells it
    QStringList emailAddresses; // in the card's order
    int primaryEmailIndex = -1; // the address marked preferred, -1 when none is

    // The address marked preferred, else the first; null when there is none.
    QString preferredEmailAddress() const;

    friend bool operator==(const Person &, const Person &) = default;
};

enum class NameOrdering { FirstNameFirst, LastNameFirst };

} // namespace addressbook
