/*
 * Keeps calendars in a list and events in a map by identifier, and answers reads with copies. The
 * store's own saves and removals first ask failing(), which can refuse them, and emit no signal.
 * The external calls skip that check, do not count as own event writes, and can announce
 * themselves through eventsChangedExternally. Both kinds share the code that changes the data, so
 * they differ in checks, counting and reporting alone.
 */
#include "InMemoryCalendarStore.h"

#include <QtCore/QUuid>

namespace calendarstore {

namespace {

QString newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QList<Calendar> InMemoryCalendarStore::calendars() const
{
    return m_calendars;
}

std::optional<Calendar> InMemoryCalendarStore::calendarWithIdentifier(const QString &identifier) const
{
    for (const Calendar &calendar : m_calendars)
        if (calendar.identifier == identifier)
            return calendar;
    return std::nullopt;
}

// Uses up one planned failure per call. It is asked before other checks, so a call that would fail
// anyway, say for an unknown identifier, also takes one: after failNextSaves(2, ...) the next two
// calls fail and the third goes through.
bool InMemoryCalendarStore::failing(QString *errorDescription)
{
    if (m_failuresLeft <= 0)
        return false;
    --m_failuresLeft;
    if (errorDescription)
        *errorDescription = m_failureDescription;
    return true;
}

bool InMemoryCalendarStore::saveCalendar(Calendar &calendar, QString *errorDescription)
{
    if (failing(errorDescription))
        return false;
    externallySaveCalendar(calendar);
    return true;
}

// A new identifier is written back to the caller's calendar. Emits nothing, which is why
// saveCalendar can use it too.
void InMemoryCalendarStore::externallySaveCalendar(Calendar &calendar)
{
    if (calendar.identifier.isEmpty())
        calendar.identifier = newIdentifier();
    for (Calendar &existing : m_calendars)
        if (existing.identifier == calendar.identifier) {
            // Replaced in place, so the calendar keeps its position in the list.
            existing = calendar;
            return;
        }
    m_calendars.append(calendar);
}

bool InMemoryCalendarStore::removeCalendar(const QString &identifier, QString *errorDescription)
{
    if (failing(errorDescription))
        return false;
    // Checked here because externallyRemoveCalendar passes over an unknown identifier in silence.
    if (!calendarWithIdentifier(identifier)) {
        if (errorDescription)
            *errorDescription = QStringLiteral("No such calendar");
        return false;
    }
    // The calendar's events go too, unannounced and without raising m_ownEventWrites.
    externallyRemoveCalendar(identifier, false);
    return true;
}

void InMemoryCalendarStore::externallyRemoveCalendar(const QString &identifier, bool announce)
{
    m_calendars.removeIf([&](const Calendar &calendar) { return calendar.identifier == identifier; });
    EventChanges changes;
    for (auto it = m_events.begin(); it != m_events.end();) {
        if (it->calendarIdentifier == identifier) {
            changes.deleted.append(it.key());
            // erase returns the following entry, so the iterator moves on by itself only when
            // nothing was erased.
            it = m_events.erase(it);
        } else {
            ++it;
        }
    }
    // Lists the deleted events, not the calendar; a calendar without events gives an empty report.
    if (announce)
        emit eventsChangedExternally(changes);
}

std::optional<Event> InMemoryCalendarStore::eventWithIdentifier(const QString &identifier) const
{
    const auto it = m_events.constFind(identifier);
    if (it == m_events.cend())
        return std::nullopt;
    return *it;
}

// Events come in the order of their identifiers, as the map keeps them; an unknown calendar gives
// an empty list.
QList<Event> InMemoryCalendarStore::eventsInCalendar(const QString &calendarIdentifier) const
{
    QList<Event> events;
    for (const Event &event : m_events)
        if (event.calendarIdentifier == calendarIdentifier)
            events.append(event);
    return events;
}

// Identifier and time stamp are written to the caller's event as well, so it matches the stored
// copy. An event with the same identifier is replaced.
void InMemoryCalendarStore::store(Event &event)
{
    if (event.identifier.isEmpty())
        event.identifier = newIdentifier();
    event.dateStamp = QDateTime::currentDateTimeUtc();
    m_events.insert(event.identifier, event);
}

bool InMemoryCalendarStore::saveEvent(Event &event, QString *errorDescription)
{
    if (failing(errorDescription))
        return false;
    // Own saves need an existing calendar; externallySaveEvent does not look for one.
    if (!calendarWithIdentifier(event.calendarIdentifier)) {
        if (errorDescription)
            *errorDescription = QStringLiteral("The event's calendar does not exist");
        return false;
    }
    ++m_ownEventWrites;
    store(event);
    return true;
}

bool InMemoryCalendarStore::removeEvent(const QString &identifier, QString *errorDescription)
{
    if (failing(errorDescription))
        return false;
    if (!m_events.remove(identifier)) {
        if (errorDescription)
            *errorDescription = QStringLiteral("No such event");
        return false;
    }
    ++m_ownEventWrites;
    return true;
}

void InMemoryCalendarStore::externallySaveEvent(Event &event, bool announce)
{
    // Decided before store(), which fills in the identifier and inserts the event; afterwards
    // every event would look like an old one.
    const bool isNew = event.identifier.isEmpty() || !m_events.contains(event.identifier);
    store(event);
    if (announce) {
        EventChanges changes;
        (isNew ? changes.inserted : changes.updated).append(event.identifier);
        emit eventsChangedExternally(changes);
    }
}

void InMemoryCalendarStore::externallyRemoveEvent(const QString &identifier, bool announce)
{
    // The removal comes first in the condition, so it happens even when announce is false. An
    // unknown identifier is not reported.
    if (!m_events.remove(identifier) || !announce)
        return;
    EventChanges changes;
    changes.deleted.append(identifier);
    emit eventsChangedExternally(changes);
}

// Passes the changes on as given, without comparing them with what is stored.
void InMemoryCalendarStore::reportExternalChanges(const EventChanges &changes)
{
    emit eventsChangedExternally(changes);
}

// Replaces what is left of an earlier call instead of adding to it.
void InMemoryCalendarStore::failNextSaves(int count, const QString &errorDescription)
{
    m_failuresLeft = count;
    m_failureDescription = errorDescription;
}

} // namespace calendarstore
