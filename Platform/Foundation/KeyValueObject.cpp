/*
 * Answers and sets keys through a table of accessors and tells observers when the value along a
 * key path changes. addObserver builds an observation that puts links on the objects along the
 * path; a change is announced as a will/did pair on the object, which finds its links by key and
 * passes the news to their observations. The observed object owns its observations, an observation
 * owns its nested ones, and the references back are weak or checked against the object's
 * observation info.
 */
#include "KeyValueObject.h"

#include "KeyValuePropertyTable.h"
#include "ObservationToken.h"

#include <QtCore/QHash>

#include <algorithm>
#include <atomic>
#include <map>
#include <typeinfo>
#include <utility>
#include <vector>

namespace foundation {

// What a will/did-change call says about the change.
struct KeyValueChangeRecord {
    KeyValueChangeKind kind = KeyValueChangeKind::Setting;
    QList<qsizetype> indexes;
    QVariantList objects; // for an unordered to-many key
    bool unordered = false;
};

// One observation's interest in one key of one object.
struct KeyValueLink {
    std::weak_ptr<KeyValuePathObservation> observation;
    qsizetype level = 0;
    // Cleared on detaching: announce walks a copy of the links, where a removed link still appears
    // and must be skipped.
    bool active = true;
};

// Kept by an observed object; observations reach it through weak pointers, so an object that goes away while
// observed along someone's key path leaves nothing dangling.
struct KeyValueObservationInfo {
    KeyValueObject *owner = nullptr; // null once the object is being destroyed
    QHash<QString, QList<std::shared_ptr<KeyValueLink>>> links;
    std::map<KeyValueObject::ObserverToken, std::shared_ptr<KeyValuePathObservation>> observations; // rooted here
};

// Observes a key path by holding one link per object along it, each on the key that leads further. A change at
// one level re-links every level after it, so the observation follows replaced objects. Keys with dependencies get
// one nested observation per affecting key path, whose changes count as changes of the key.
class KeyValuePathObservation : public std::enable_shared_from_this<KeyValuePathObservation> {
public:
    KeyValuePathObservation(KeyValueObject *root, QStringList keys)
        : m_root(root), m_rootInfo(root->observationInfo()), m_keys(std::move(keys))
    {}
    virtual ~KeyValuePathObservation() = default;

    // Kept out of the constructor because attaching hands out weak_from_this(), which stays empty
    // until a shared pointer owns the observation.
    void start()
    {
        m_active = true;
        // One level per key: for "a.b.c", level 0 is the root waiting on a, level 1 the root's a
        // waiting on b, level 2 that object's b waiting on c.
        m_levels.assign(m_keys.size(), Level());
        attach(0);
    }

    void stop()
    {
        m_active = false;
        detach(0);
    }

    void linkWillChange(qsizetype level, const KeyValueChangeRecord &record)
    {
        if (m_active)
            willChange(level, record);
    }

    void linkDidChange(qsizetype level, const KeyValueChangeRecord &record)
    {
        if (!m_active)
            return;
        const auto keepAlive = shared_from_this();
        // The object at this level is the same, only its key's value was replaced, so its own link
        // stays. A change of b in "a.b.c" comes in at level 1 and re-links level 2; at the last
        // level both calls do nothing. Re-linking comes before didChange, so an action that
        // changes the new objects is already heard.
        detach(level + 1);
        attach(level + 1);
        didChange(level, record);
    }

    // A member reached through a to-many key changed the rest of the path: the members stay linked as they are.
    void memberWillChange(qsizetype level)
    {
        if (m_active)
            willChange(level, KeyValueChangeRecord());
    }

    // Unlike linkDidChange, leaves the later levels alone. The empty record makes the news a plain
    // setting, since a change inside one member is no insertion or removal at the path's end.
    void memberDidChange(qsizetype level)
    {
        if (!m_active)
            return;
        const auto keepAlive = shared_from_this();
        didChange(level, KeyValueChangeRecord());
    }

protected:
    virtual void willChange(qsizetype level, const KeyValueChangeRecord &record) = 0;
    virtual void didChange(qsizetype level, const KeyValueChangeRecord &record) = 0;

    KeyValueObject *liveRoot() const { return liveObject(m_root, m_rootInfo); }
    const QStringList &keys() const { return m_keys; }

private:
    struct Level {
        KeyValueObject *object = nullptr;
        std::weak_ptr<KeyValueObservationInfo> info;
        std::shared_ptr<KeyValueLink> link;
        std::vector<std::shared_ptr<KeyValuePathObservation>> dependencies;
    };

    // The raw pointer may be used only while the object's info can be locked and still names an
    // owner. Locking alone is not enough: the destructor and announce hold the info for a while,
    // when the object may already be going away or gone.
    static KeyValueObject *liveObject(KeyValueObject *object, const std::weak_ptr<KeyValueObservationInfo> &info)
    {
        const auto locked = info.lock();
        return locked && locked->owner ? object : nullptr;
    }

    void attach(qsizetype from);
    void attachDependencies(Level &entry, qsizetype level);
    void attachMembers(qsizetype level, const QVariant &collection);
    void detach(qsizetype from);

    KeyValueObject *m_root;
    std::weak_ptr<KeyValueObservationInfo> m_rootInfo;
    QStringList m_keys;
    std::vector<Level> m_levels;
    bool m_active = false;
};

namespace {

std::atomic<KeyValueObject::ObserverToken> lastObserverToken{0};

// The keys whose dependencies are being expanded on this thread; a key met again is a dependency cycle.
thread_local std::vector<std::pair<const KeyValueObject *, QString>> expandingKeys;

// Marks a key as being expanded for the guard's lifetime. If fullName and firstName depended on
// each other, expanding fullName would expand firstName, whose dependency on fullName meets the
// marker and goes no deeper. Only a guard that entered pops, and as guards end in reverse order,
// the last entry is its own.
class ExpansionGuard {
public:
    ExpansionGuard(const KeyValueObject *object, const QString &key)
    {
        const auto marker = std::make_pair(object, key);
        m_entered = std::find(expandingKeys.begin(), expandingKeys.end(), marker) == expandingKeys.end();
        if (m_entered)
            expandingKeys.push_back(marker);
    }
    ~ExpansionGuard()
    {
        if (m_entered)
            expandingKeys.pop_back();
    }
    bool entered() const { return m_entered; }

private:
    bool m_entered;
};

// An observer's own observation: turns link changes into change notifications.
class UserObservation final : public KeyValuePathObservation {
public:
    UserObservation(KeyValueObject *root, const QString &keyPath, KeyValueObservingOptions options,
                    KeyValueObject::ObserverAction action)
        : KeyValuePathObservation(root, keyPath.split(u'.')), m_keyPath(keyPath), m_options(options),
          m_action(std::move(action))
    {}

    void deliverInitial()
    {
        KeyValueChange change;
        if (m_options & KeyValueObservingOption::New)
            change.newValue = currentValue();
        deliver(change);
    }

protected:
    // Runs while the old value can still be read, the last chance to capture it. The pending entry
    // is pushed before a prior notification goes out, so pairs announced from inside the action
    // stack above it.
    void willChange(qsizetype level, const KeyValueChangeRecord &record) override
    {
        Pending pending{record, isElementwise(level, record), {}};
        if (m_options & KeyValueObservingOption::Old)
            pending.oldValue = pending.elementwise ? elements(record, KeyValueChangeKind::Removal) : currentValue();
        m_pending.append(pending);
        if (m_options & KeyValueObservingOption::Prior) {
            KeyValueChange change = describe(pending);
            change.isPrior = true;
            deliver(change);
        }
    }

    // Takes the newest pending entry, which matches nested pairs as long as the inner one ends
    // first. That entry's record, not the one passed here, then describes the change.
    void didChange(qsizetype level, const KeyValueChangeRecord &record) override
    {
        // A did-change without its will-change (the observer came in between) reports no old value.
        const Pending pending =
            m_pending.isEmpty() ? Pending{record, isElementwise(level, record), {}} : m_pending.takeLast();
        KeyValueChange change = describe(pending);
        if (m_options & KeyValueObservingOption::New)
            change.newValue =
                pending.elementwise ? elements(pending.record, KeyValueChangeKind::Insertion) : currentValue();
        deliver(change);
    }

private:
    struct Pending {
        KeyValueChangeRecord record;
        bool elementwise; // a to-many change of the path's last key
        QVariant oldValue;
    };

    // Only a to-many change of the last key is told by elements. Inserting into items while
    // "items.name" is observed arrives at level 0 of two and is reported as a plain setting.
    bool isElementwise(qsizetype level, const KeyValueChangeRecord &record) const
    {
        return level == keys().size() - 1 && record.kind != KeyValueChangeKind::Setting;
    }

    QVariant currentValue() const
    {
        KeyValueObject *root = liveRoot();
        if (!root)
            return {};
        // An unanswered key reads as nil here; otherwise the exception would travel through the
        // announcement into the code that is changing the value.
        try {
            return root->valueForKeyPath(m_keyPath);
        } catch (const KeyValueCodingException &) {
            return {};
        }
    }

    // The elements a to-many change removes (side Removal) or inserts (side Insertion); nil when it does not.
    QVariant elements(const KeyValueChangeRecord &record, KeyValueChangeKind side) const
    {
        if (record.kind != side && record.kind != KeyValueChangeKind::Replacement)
            return {};
        if (record.unordered)
            return record.objects;
        // The same indexes serve both sides because of when this runs: before the change it picks
        // what leaves, after it what came in. Removing index 1 from [a, b, c] gives [b] as old;
        // inserting b at 1 into [a, c] gives [b] as new.
        const QVariantList collection = collectionElements(currentValue());
        QVariantList picked;
        for (const qsizetype index : record.indexes) {
            if (index >= 0 && index < collection.size())
                picked.append(collection.at(index));
        }
        return picked;
    }

    KeyValueChange describe(const Pending &pending) const
    {
        KeyValueChange change;
        if (pending.elementwise) {
            change.kind = pending.record.kind;
            change.indexes = pending.record.indexes;
        }
        if (m_options & KeyValueObservingOption::Old)
            change.oldValue = pending.oldValue;
        return change;
    }

    void deliver(KeyValueChange change)
    {
        change.object = liveRoot();
        change.keyPath = m_keyPath;
        // The action may remove this observation; neither it nor the action may go away while it runs.
        const auto keepAlive = shared_from_this();
        const KeyValueObject::ObserverAction action = m_action;
        action(change);
    }

    QString m_keyPath;
    KeyValueObservingOptions m_options;
    KeyValueObject::ObserverAction m_action;
    QList<Pending> m_pending;
};

// Observes one key path a key depends on, and reports its changes as changes of that key; or, for a member of a
// to-many key along another observation's path, the rest of that path.
class DependencyObservation final : public KeyValuePathObservation {
public:
    enum class Role { Dependency, Member };

    // The dependent owns this observation through its level, so the reference back is weak; a
    // shared one would close an ownership cycle.
    DependencyObservation(KeyValueObject *object, const QString &keyPath,
                          std::weak_ptr<KeyValuePathObservation> dependent, qsizetype dependentLevel,
                          Role role = Role::Dependency)
        : KeyValuePathObservation(object, keyPath.split(u'.')), m_dependent(std::move(dependent)),
          m_dependentLevel(dependentLevel), m_role(role)
    {}

protected:
    void willChange(qsizetype, const KeyValueChangeRecord &) override
    {
        const auto dependent = m_dependent.lock();
        if (!dependent)
            return;
        if (m_role == Role::Member)
            dependent->memberWillChange(m_dependentLevel);
        else
            dependent->linkWillChange(m_dependentLevel, KeyValueChangeRecord());
    }

    // The record is dropped, because an insertion into the affecting key says nothing about
    // elements of the dependent one. A dependency goes through linkDidChange, as the key may now
    // have another value and the later levels must be re-linked; a member goes through
    // memberDidChange, as the collection is the same.
    void didChange(qsizetype, const KeyValueChangeRecord &) override
    {
        const auto dependent = m_dependent.lock();
        if (!dependent)
            return;
        if (m_role == Role::Member)
            dependent->memberDidChange(m_dependentLevel);
        else
            dependent->linkDidChange(m_dependentLevel, KeyValueChangeRecord());
    }

private:
    std::weak_ptr<KeyValuePathObservation> m_dependent;
    qsizetype m_dependentLevel;
    Role m_role;
};

} // namespace

// Walks the path from the given level, reading each object from the one before it, and stops at
// the first nil or value that is neither object nor collection. The levels from there on stay
// empty until a change of an earlier key re-links them. Expects those levels to be detached
// already.
void KeyValuePathObservation::attach(qsizetype from)
{
    QVariant holder; // keeps an object made on the fly by a getter alive while it is linked
    for (qsizetype level = from; level < m_keys.size(); ++level) {
        KeyValueObject *object = nullptr;
        if (level == 0) {
            object = liveRoot();
        } else if (KeyValueObject *previous = liveObject(m_levels[level - 1].object, m_levels[level - 1].info)) {
            try {
                holder = previous->valueForKey(m_keys[level - 1]);
                object = objectInValue(holder);
            } catch (const KeyValueCodingException &) {
                // An unanswered key along the path leaves the rest unobserved, as nil does.
            }
            if (isCollectionValue(holder)) {
                attachMembers(level, holder);
                return;
            }
        }
        if (!object)
            return;
        Level &entry = m_levels[level];
        entry.object = object;
        const auto &info = object->observationInfo();
        entry.info = info;
        entry.link = std::make_shared<KeyValueLink>(KeyValueLink{weak_from_this(), level, true});
        info->links[m_keys[level]].append(entry.link);
        attachDependencies(entry, level);
    }
}

void KeyValuePathObservation::attachDependencies(Level &entry, qsizetype level)
{
    const QString &key = m_keys[level];
    const QStringList keyPaths = entry.object->keyPathsForValuesAffectingValueForKey(key);
    if (keyPaths.isEmpty())
        return;
    // The guard must live through the loop: starting a dependency attaches its own keys and comes
    // back here, where the marker is found.
    const ExpansionGuard guard(entry.object, key);
    if (!guard.entered())
        return;
    for (const QString &keyPath : keyPaths) {
        auto dependency = std::make_shared<DependencyObservation>(entry.object, keyPath, weak_from_this(), level);
        dependency->start();
        entry.dependencies.push_back(std::move(dependency));
    }
}

void KeyValuePathObservation::attachMembers(qsizetype level, const QVariant &collection)
{
    // Kept at the level the members stand at, so a change of the to-many key itself re-links them.
    Level &entry = m_levels[level];
    // For "items.owner.name" the collection is met at level 1, the rest is "owner.name", and each
    // member reports to level 0, where items is waited on. An element that is no object is
    // skipped.
    const QString rest = m_keys.mid(level).join(u'.');
    for (const QVariant &element : collectionElements(collection)) {
        KeyValueObject *member = objectInValue(element);
        if (!member)
            continue;
        auto observation = std::make_shared<DependencyObservation>(member, rest, weak_from_this(), level - 1,
                                                                   DependencyObservation::Role::Member);
        observation->start();
        entry.dependencies.push_back(std::move(observation));
    }
}

// Leaves the levels from the given one on empty, so it may run twice or on levels never attached.
// The link is deactivated even when the object is gone, since an announcement under way may still
// hold it.
void KeyValuePathObservation::detach(qsizetype from)
{
    for (qsizetype level = from; level < qsizetype(m_levels.size()); ++level) {
        Level &entry = m_levels[level];
        if (entry.link) {
            entry.link->active = false;
            if (const auto info = entry.info.lock()) {
                const auto found = info->links.find(m_keys[level]);
                if (found != info->links.end()) {
                    found->removeOne(entry.link);
                    if (found->isEmpty())
                        info->links.erase(found);
                }
            }
        }
        for (const auto &dependency : entry.dependencies)
            dependency->stop();
        entry = Level();
    }
}

KeyValueObject::KeyValueObject() = default;

// Retires observers without a notification. The owner is cleared first: the info is still lockable
// here, and without that liveObject would hand out an object whose derived part is already
// destroyed. The links are cleared and the observations moved out before being stopped, so each
// stop finds nothing left of this object's table to edit.
KeyValueObject::~KeyValueObject()
{
    if (!m_observationInfo)
        return;
    const auto info = m_observationInfo;
    info->owner = nullptr;
    for (const auto &links : std::as_const(info->links)) {
        for (const auto &link : links)
            link->active = false;
    }
    info->links.clear();
    const auto observations = std::exchange(info->observations, {});
    for (const auto &entry : observations)
        entry.second->stop();
}

QVariant KeyValueObject::valueForKey(const QString &key) const
{
    if (const KeyValuePropertyTable *table = keyValueProperties()) {
        if (const auto *accessor = table->accessorForKey(key); accessor && accessor->get)
            return accessor->get(*this);
    }
    return valueForUndefinedKey(key);
}

void KeyValueObject::setValueForKey(const QVariant &value, const QString &key)
{
    if (const KeyValuePropertyTable *table = keyValueProperties()) {
        if (const auto *accessor = table->accessorForKey(key); accessor && accessor->set) {
            // nil reaches the setter only for non-scalar keys; a scalar has no value for it, so
            // the nil handler decides, and here it raises. An accessor without a setter counts as
            // an undefined key.
            if (accessor->isScalar && isNil(value))
                setNilValueForKey(key);
            else
                accessor->set(*this, value);
            return;
        }
    }
    setValueForUndefinedKey(value, key);
}

// Takes one key off per call: "a.b.c" reads a, then asks the result for "b.c". The local variant
// keeps a shared object made by a getter alive meanwhile. Anything but an object, nil and
// collections included, goes to the free function.
QVariant KeyValueObject::valueForKeyPath(const QString &keyPath) const
{
    const qsizetype dot = keyPath.indexOf(u'.');
    if (dot < 0)
        return valueForKey(keyPath);
    const QVariant next = valueForKey(keyPath.left(dot));
    if (const KeyValueObject *object = objectInValue(next))
        return object->valueForKeyPath(keyPath.mid(dot + 1));
    return foundation::valueForKeyPath(next, keyPath.mid(dot + 1));
}

void KeyValueObject::setValueForKeyPath(const QVariant &value, const QString &keyPath)
{
    const qsizetype dot = keyPath.indexOf(u'.');
    if (dot < 0) {
        setValueForKey(value, keyPath);
        return;
    }
    const QVariant next = valueForKey(keyPath.left(dot));
    const QString rest = keyPath.mid(dot + 1);
    const QVariantList targets = isCollectionValue(next) ? next.toList() : QVariantList{next};
    // A collection passes the value on to each member, nil targets are skipped, and a plain value
    // raises. When one target raises, those before it have already been set.
    for (const QVariant &each : targets) {
        if (KeyValueObject *object = objectInValue(each))
            object->setValueForKeyPath(value, rest);
        else if (!isNil(each))
            throw KeyValueCodingException::undefinedKey(rest, QString::fromLatin1(each.metaType().name()));
    }
}

QVariantMap KeyValueObject::dictionaryWithValuesForKeys(const QStringList &keys) const
{
    QVariantMap values;
    for (const QString &key : keys)
        values.insert(key, valueForKey(key));
    return values;
}

void KeyValueObject::setValuesForKeysWithDictionary(const QVariantMap &keyedValues)
{
    for (auto entry = keyedValues.cbegin(); entry != keyedValues.cend(); ++entry)
        setValueForKey(entry.value(), entry.key());
}

bool KeyValueObject::validateValueForKey(QVariant *, const QString &, Error *)
{
    return true;
}

bool KeyValueObject::validateValueForKeyPath(QVariant *value, const QString &keyPath, Error *error)
{
    const qsizetype dot = keyPath.indexOf(u'.');
    if (dot < 0)
        return validateValueForKey(value, keyPath, error);
    const QVariant holder = valueForKey(keyPath.left(dot)); // keeps an object made on the fly alive
    KeyValueObject *next = objectInValue(holder);
    return !next || next->validateValueForKeyPath(value, keyPath.mid(dot + 1), error);
}

QVariant KeyValueObject::valueForUndefinedKey(const QString &key) const
{
    throw KeyValueCodingException::undefinedKey(key, QString::fromLatin1(typeid(*this).name()));
}

void KeyValueObject::setValueForUndefinedKey(const QVariant &, const QString &key)
{
    throw KeyValueCodingException::undefinedKey(key, QString::fromLatin1(typeid(*this).name()));
}

void KeyValueObject::setNilValueForKey(const QString &key)
{
    throw KeyValueCodingException(InvalidArgumentException,
                                  QStringLiteral("%1 could not set nil as the value for the key %2.")
                                      .arg(QString::fromLatin1(typeid(*this).name()), key),
                                  {{UnknownKeyUserInfoKey, key}});
}

// Registered, then started, then told the initial value, so an initial action finds the links in
// place and may already change the object. It runs before this returns, hence before the caller
// has the token.
KeyValueObject::ObserverToken KeyValueObject::addObserver(const QString &keyPath, KeyValueObservingOptions options,
                                                          ObserverAction action)
{
    const ObserverToken token = ++lastObserverToken;
    auto observation = std::make_shared<UserObservation>(this, keyPath, options, std::move(action));
    observationInfo()->observations.emplace(token, observation);
    observation->start();
    if (options & KeyValueObservingOption::Initial)
        observation->deliverInitial();
    return token;
}

std::shared_ptr<ObservationToken> KeyValueObject::observe(const QString &keyPath, KeyValueObservingOptions options,
                                                          ObserverAction action, LifetimeOwner *owner)
{
    // The registration is known only after an initial delivery, which must already find the token.
    const auto registration = std::make_shared<ObserverToken>(0);
    auto token = std::make_shared<ObservationToken>(
        [info = std::weak_ptr<KeyValueObservationInfo>(observationInfo()), registration] {
            const auto locked = info.lock();
            if (locked && locked->owner)
                locked->owner->removeObserver(*registration);
        });
    // Weak, because the observation stores the action: a strong reference would keep the token
    // alive for as long as the registration lasts. Once the token is gone, changes are dropped
    // here.
    const std::weak_ptr<ObservationToken> weakToken = token;
    *registration =
        addObserver(keyPath, options, [weakToken, action = std::move(action)](const KeyValueChange &change) {
            if (const auto locked = weakToken.lock())
                locked->fire([&] { action(change); });
        });
    if (owner)
        OwnerBoundObservation::attachToOwner(token, *owner);
    return token;
}

void KeyValueObject::removeObserver(ObserverToken token)
{
    if (!m_observationInfo)
        return;
    const auto found = m_observationInfo->observations.find(token);
    if (found == m_observationInfo->observations.end())
        return;
    const auto observation = found->second;
    m_observationInfo->observations.erase(found);
    observation->stop();
}

// Each will call needs its did call for the same key, with nested pairs closed innermost first;
// the will entries wait on a stack.
void KeyValueObject::willChangeValueForKey(const QString &key)
{
    announce(key, KeyValueChangeRecord(), true);
}

void KeyValueObject::didChangeValueForKey(const QString &key)
{
    announce(key, KeyValueChangeRecord(), false);
}

void KeyValueObject::willChange(KeyValueChangeKind kind, const QList<qsizetype> &indexes, const QString &key)
{
    announce(key, KeyValueChangeRecord{kind, indexes, {}, false}, true);
}

void KeyValueObject::didChange(KeyValueChangeKind kind, const QList<qsizetype> &indexes, const QString &key)
{
    announce(key, KeyValueChangeRecord{kind, indexes, {}, false}, false);
}

void KeyValueObject::willChangeValueForKey(const QString &key, KeyValueChangeKind kind, const QVariantList &objects)
{
    announce(key, KeyValueChangeRecord{kind, {}, objects, true}, true);
}

void KeyValueObject::didChangeValueForKey(const QString &key, KeyValueChangeKind kind, const QVariantList &objects)
{
    announce(key, KeyValueChangeRecord{kind, {}, objects, true}, false);
}

bool KeyValueObject::automaticallyNotifiesObserversForKey(const QString &) const
{
    return true;
}

QStringList KeyValueObject::keyPathsForValuesAffectingValueForKey(const QString &) const
{
    return {};
}

const KeyValuePropertyTable *KeyValueObject::keyValueProperties() const
{
    return nullptr;
}

// Created on first need, so an object nobody observed holds only an empty pointer and announce
// returns at once. The reference is to a member and ends with the object.
const std::shared_ptr<KeyValueObservationInfo> &KeyValueObject::observationInfo()
{
    if (!m_observationInfo) {
        m_observationInfo = std::make_shared<KeyValueObservationInfo>();
        m_observationInfo->owner = this;
    }
    return m_observationInfo;
}

void KeyValueObject::announce(const QString &key, const KeyValueChangeRecord &record, bool before)
{
    if (!m_observationInfo)
        return;
    // Observers may add and remove observations, or release this object, while they are told.
    const auto info = m_observationInfo;
    const auto found = info->links.constFind(key);
    if (found == info->links.constEnd())
        return;
    // A copy, because actions and re-linking edit the table during the loop. Links added meanwhile
    // are not told of this change; removed ones are caught by the active flag.
    const QList<std::shared_ptr<KeyValueLink>> links = found.value();
    for (const auto &link : links) {
        if (!link->active)
            continue;
        const auto observation = link->observation.lock();
        if (!observation)
            continue;
        if (before)
            observation->linkWillChange(link->level, record);
        else
            observation->linkDidChange(link->level, record);
    }
}

} // namespace foundation
