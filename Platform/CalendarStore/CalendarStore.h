#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

namespace calendarstore {

// One calendar of the store. The identifier is given by the store when the calendar is first saved.
struct Calendar {
    QString identifier;
    QString title;
    QString notes;
    QString color; // "#RRGGBB"
    // Who made the calendar: the maker's own mark, empty for calendars the user made.
    QString creator;
};

// One event. The identifier (the event's UID) is given by the store when the event is first saved; it stays the
// same when the event moves to another calendar. All-day events span whole days from the start date's day up to,
// not including, the end date's day.
struct Event {
    QString identifier;
    QString calendarIdentifier;
    QString title;
    QString notes;
    QDateTime startDate;
    QDateTime endDate;
    bool allDay = false;
    // When the event was last changed; the store sets it on every save.
    QDateTime dateStamp;
    QString creator;
};

// What changed outside the application. When the store cannot tell which events changed, recordsKnown is false and
// the lists are empty.
struct EventChanges {
    QStringList inserted;
    QStringList updated;
    QStringList deleted;
    bool recordsKnown = true;
};

// The user's calendars and their events, as the application reads and writes them. Changes made through the store
// itself are never reported back; changes made by other programs are announced by eventsChangedExternally on the
// main thread. Main thread only.
class CalendarStore : public QObject {
    Q_OBJECT
public:
    ~CalendarStore() override;

    // In the store's own order.
    virtual QList<Calendar> calendars() const = 0;
    virtual std::optional<Calendar> calendarWithIdentifier(const QString &identifier) const = 0;
    // Creates the calendar when it has no identifier yet (and gives it one), else replaces it. On failure the
    // description says why.
    virtual bool saveCalendar(Calendar &calendar, QString *errorDescription = nullptr) = 0;
    // Removes the calendar with all its events.
    virtual bool removeCalendar(const QString &identifier, QString *errorDescription = nullptr) = 0;

    virtual std::optional<Event> eventWithIdentifier(const QString &identifier) const = 0;
    virtual QList<Event> eventsInCalendar(const QString &calendarIdentifier) const = 0;
    // Creates or replaces the event in its calendar (moving it there when it was in another), gives it an
    // identifier when it has none, and sets its date stamp.
    virtual bool saveEvent(Event &event, QString *errorDescription = nullptr) = 0;
    virtual bool removeEvent(const QString &identifier, QString *errorDescription = nullptr) = 0;

    // The calendar folder under $XDG_DATA_HOME/calendars unless a test replaced it.
    static std::shared_ptr<CalendarStore> shared();
    // Null restores the calendar folder.
    static void setShared(std::shared_ptr<CalendarStore> store);

signals:
    void eventsChangedExternally(const calendarstore::EventChanges &changes);
};

} // namespace calendarstore
