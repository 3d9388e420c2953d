#pragma once

#include "CalendarStore.h"

#include <QtCore/QMap>

namespace calendarstore {

// A calendar store held in memory, for tests. The external* calls change it as another program would and report
// the change (or, with announce false, leave that to reportExternalChanges); failNextSaves makes saves and
// removals fail on demand. Main thread.
class InMemoryCalendarStore : public CalendarStore {
    Q_OBJECT
public:
    QList<Calendar> calendars() const override;
    std::optional<Calendar> calendarWithIdentifier(const QString &identifier) const override;
    bool saveCalendar(Calendar &calendar, QString *errorDescription = nullptr) override;
    bool removeCalendar(const QString &identifier, QString *errorDescription = nullptr) override;
    std::optional<Event> eventWithIdentifier(const QString &identifier) const override;
    QList<Event> eventsInCalendar(const QString &calendarIdentifier) const override;
    bool saveEvent(Event &event, QString *errorDescription = nullptr) override;
    bool removeEvent(const QString &identifier, QString *errorDescription = nullptr) override;

    // Another program's changes.
    void externallySaveCalendar(Calendar &calendar);
    void externallyRemoveCalendar(const QString &identifier, bool announce = true);
    void externallySaveEvent(Event &event, bool announce = true);
    void externallyRemoveEvent(const QString &identifier, bool announce = true);
    void reportExternalChanges(const EventChanges &changes);

    // The next count saves or removals fail with the description; 0 ends that.
    void failNextSaves(int count, const QString &errorDescription);
    // How many saves and removals of events went through the store itself.
    int ownEventWrites() const { return m_ownEventWrites; }

private:
    bool failing(QString *errorDescription);
    void store(Event &event);

    QList<Calendar> m_calendars;
    QMap<QString, Event> m_events;
    int m_failuresLeft = 0;
    QString m_failureDescription;
    int m_ownEventWrites = 0;
};

} // namespace calendarstore
