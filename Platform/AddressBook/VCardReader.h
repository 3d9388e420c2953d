#pragma once

#include "Person.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>

namespace addressbook {

// Reads the people of vCard text (versions 3.0 and 4.0, and the plain parts of 2.1): folded lines, grouped and
// parametrised properties, escapes, and the UID, N, FN, ORG, EMAIL, NICKNAME, URL and ADR properties (with
// the labels and country codes of grouped X-ABLabel and X-ABADR lines). A card that is not well formed is
// left out with a line in `problems` saying why; the others are read. Any thread.
class VCardReader {
public:
    static QList<Person> peopleFromData(const QByteArray &data, QStringList *problems = nullptr);

    VCardReader() = delete;
};

} // namespace addressbook
