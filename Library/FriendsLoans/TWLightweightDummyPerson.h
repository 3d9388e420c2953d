#pragma once

#include "KeyValueObject.h"

#include <QtCore/QMutex>
#include <QtCore/QString>

#include <memory>

// The name fields of a person, independent of the address book: what the friend editor edits and the library
// finder searches for. Values are read and written under a lock, so a finder may read them on its thread while the
// editor sets them on the main thread; observers (of "isComplete", say) are told on the setting thread.
class TWLightweightDummyPerson : public foundation::KeyValueObject {
public:
    TWLightweightDummyPerson() = default;

    QString firstName() const;
    void setFirstName(const QString &firstName);
    QString lastName() const;
    void setLastName(const QString &lastName);
    QString nickname() const;
    void setNickname(const QString &nickname);
    QString email() const;
    void setEmail(const QString &email);
    QString organization() const;
    void setOrganization(const QString &organization);

    // At least one of first name, last name, organization and e-mail is non-empty.
    bool isComplete() const;

    // Takes first name, last name, organization and e-mail; the nickname stays.
    void takeValuesFrom(const TWLightweightDummyPerson &other);
    // A new person with this one's values as takeValuesFrom takes them, so without a nickname.
    std::shared_ptr<TWLightweightDummyPerson> copy() const;

    // First name, last name, organization and e-mail compare as exact strings, a missing value equal only to a
    // missing one; the nickname takes no part.
    bool isEqual(const TWLightweightDummyPerson &other) const;

    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override;

private:
    void setField(const QString &key, QString TWLightweightDummyPerson::*field, const QString &value);

    mutable QMutex m_mutex;
    QString m_firstName;
    QString m_lastName;
    QString m_nickname;
    QString m_email;
    QString m_organization;
};
