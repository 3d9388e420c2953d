/*
 * Holds a person's names, organization and e-mail as observable values that one thread may set
 * while another reads them. Getters copy a field out under m_mutex; setters go through setField(),
 * which drops a write that changes nothing and otherwise announces the change by its key. Null and
 * empty strings differ when values are written or compared, but isComplete() takes both as
 * missing.
 */
#include "TWLightweightDummyPerson.h"

#include "KeyValuePropertyTable.h"

namespace {

// Absent and present values are told apart: QString keeps null and empty apart, and so does this.
bool sameOptionalString(const QString &a, const QString &b)
{
    // QString's own comparison finds null and empty equal, hence the extra test: null against ""
    // is false here, "" against "" is true.
    return a.isNull() == b.isNull() && a == b;
}

} // namespace

QString TWLightweightDummyPerson::firstName() const
{
    // The copy is made before the lock is released, so the caller can keep it while another thread
    // sets the field.
    QMutexLocker locker(&m_mutex);
    return m_firstName;
}

void TWLightweightDummyPerson::setFirstName(const QString &firstName)
{
    // Observers go by the key, so it must be spelt as in keyValueProperties(); the member pointer
    // tells setField() what to write.
    setField(QStringLiteral("firstName"), &TWLightweightDummyPerson::m_firstName, firstName);
}

QString TWLightweightDummyPerson::lastName() const
{
    QMutexLocker locker(&m_mutex);
    return m_lastName;
}

void TWLightweightDummyPerson::setLastName(const QString &lastName)
{
    setField(QStringLiteral("lastName"), &TWLightweightDummyPerson::m_lastName, lastName);
}

QString TWLightweightDummyPerson::nickname() const
{
    QMutexLocker locker(&m_mutex);
    return m_nickname;
}

void TWLightweightDummyPerson::setNickname(const QString &nickname)
{
    setField(QStringLiteral("nickname"), &TWLightweightDummyPerson::m_nickname, nickname);
}

QString TWLightweightDummyPerson::email() const
{
    QMutexLocker locker(&m_mutex);
    return m_email;
}

void TWLightweightDummyPerson::setEmail(const QString &email)
{
    setField(QStringLiteral("email"), &TWLightweightDummyPerson::m_email, email);
}

QString TWLightweightDummyPerson::organization() const
{
    QMutexLocker locker(&m_mutex);
    return m_organization;
}

void TWLightweightDummyPerson::setOrganization(const QString &organization)
{
    setField(QStringLiteral("organization"), &TWLightweightDummyPerson::m_organization, organization);
}

bool TWLightweightDummyPerson::isComplete() const
{
    QMutexLocker locker(&m_mutex);
    // Null and empty both count as missing, but a single space counts as filled in. The nickname
    // alone does not make a person complete.
    return !m_firstName.isEmpty() || !m_lastName.isEmpty() || !m_organization.isEmpty() || !m_email.isEmpty();
}

void TWLightweightDummyPerson::takeValuesFrom(const TWLightweightDummyPerson &other)
{
    if (&other == this)
        return;
    // Going through the setters tells observers of each field that really changes. Each getter has
    // released the other person's lock before this one's is taken, so two persons copying from
    // each other cannot deadlock.
    setFirstName(other.firstName());
    setLastName(other.lastName());
    setOrganization(other.organization());
    setEmail(other.email());
}

std::shared_ptr<TWLightweightDummyPerson> TWLightweightDummyPerson::copy() const
{
    // Starts with null fields, so a null value stays null in the copy and an empty one becomes
    // empty; isEqual() then holds between the two.
    auto person = std::make_shared<TWLightweightDummyPerson>();
    person->takeValuesFrom(*this);
    return person;
}

bool TWLightweightDummyPerson::isEqual(const TWLightweightDummyPerson &other) const
{
    if (&other == this)
        return true;
    return sameOptionalString(firstName(), other.firstName()) && sameOptionalString(lastName(), other.lastName()) &&
           sameOptionalString(organization(), other.organization()) && sameOptionalString(email(), other.email());
}

QStringList TWLightweightDummyPerson::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // isComplete is computed and has no setter, so its observers are told through these fields. A
    // field added to isComplete() must be added here as well.
    if (key == QLatin1String("isComplete"))
        return {QStringLiteral("firstName"), QStringLiteral("lastName"), QStringLiteral("organization"),
                QStringLiteral("email")};
    return foundation::KeyValueObject::keyPathsForValuesAffectingValueForKey(key);
}

const foundation::KeyValuePropertyTable *TWLightweightDummyPerson::keyValueProperties() const
{
    // One table serves all persons, since it holds member pointers and no values.
    static const foundation::KeyValuePropertyTable table =
        foundation::KeyValuePropertyTable()
            .property(QStringLiteral("firstName"), &TWLightweightDummyPerson::firstName,
                      &TWLightweightDummyPerson::setFirstName)
            .property(QStringLiteral("lastName"), &TWLightweightDummyPerson::lastName,
                      &TWLightweightDummyPerson::setLastName)
            .property(QStringLiteral("nickname"), &TWLightweightDummyPerson::nickname,
                      &TWLightweightDummyPerson::setNickname)
            .property(QStringLiteral("email"), &TWLightweightDummyPerson::email, &TWLightweightDummyPerson::setEmail)
            .property(QStringLiteral("organization"), &TWLightweightDummyPerson::organization,
                      &TWLightweightDummyPerson::setOrganization)
            .property(QStringLiteral("isComplete"), &TWLightweightDummyPerson::isComplete);
    return &table;
}

void TWLightweightDummyPerson::setField(const QString &key, QString TWLightweightDummyPerson::*field,
                                        const QString &value)
{
    {
        QMutexLocker locker(&m_mutex);
        // An unchanged value ends here, before any observer is told.
        if (sameOptionalString(this->*field, value))
            return;
    }
    // The lock is not held while observers run: they read the values back through the getters.
    changeValueForKey(key, [&] {
        // Locked only for the assignment. QMutex is not recursive, so an observer calling a getter
        // on this thread would otherwise block for ever.
        QMutexLocker locker(&m_mutex);
        this->*field = value;
    });
}
