#pragma once

#include "CalendarStore.h"

#include <QtCore/QHash>
#include <QtCore/QTimer>

class QFileSystemWatcher;

namespace calendarstore {

// The calendars kept as a folder of folders, as Linux calendar programs and synchronisers write them: one folder
// per calendar holding its "displayname" and "color" files (with "description" for its notes and "creator" for
// the mark of the program that made it) and one iCalendar file per event. Read on first use; the folders are then
// watched, and what other programs change is found by comparing the files with what was last read or written
// here, so the store's own writes are never reported. Event files over 1 MiB are skipped with a log line; names
// read from the folder never make paths of their own: new files are named by identifiers the store makes.
// Main thread.
class ICalendarFolderStore : public CalendarStore {
    Q_OBJECT
public:
    explicit ICalendarFolderStore(const QString &folderPath = defaultFolderPath());
    ~ICalendarFolderStore() override;

    // $XDG_DATA_HOME/calendars
    static QString defaultFolderPath();
    QString folderPath() const { return m_folderPath; }

    QList<Calendar> calendars() const override;
    std::optional<Calendar> calendarWithIdentifier(const QString &identifier) const override;
    bool saveCalendar(Calendar &calendar, QString *errorDescription = nullptr) override;
    bool removeCalendar(const QString &identifier, QString *errorDescription = nullptr) override;
    std::optional<Event> eventWithIdentifier(const QString &identifier) const override;
    QList<Event> eventsInCalendar(const QString &calendarIdentifier) const override;
    bool saveEvent(Event &event, QString *errorDescription = nullptr) override;
    bool removeEvent(const QString &identifier, QString *errorDescription = nullptr) override;

    // Reads the folder now and reports what other programs changed; the watcher does this by itself shortly
    // after a change.
    void rescan();
    // The file of the event, empty when there is none.
    QString filePathOfEvent(const QString &identifier) const;

private:
    struct EventFile {
        QString path;
        QByteArray digest;
        Event event;
    };
    struct CalendarFolder {
        QString path;
        Calendar calendar;
    };
    struct Snapshot {
        QList<CalendarFolder> calendars;
        QHash<QString, EventFile> events;
    };

    Snapshot readFolder() const;
    const Snapshot &snapshot() const;
    const CalendarFolder *calendarFolder(const QString &identifier) const;
    void watch() const;

    const QString m_folderPath;
    mutable std::optional<Snapshot> m_snapshot;
    mutable QFileSystemWatcher *m_watcher = nullptr;
    QTimer m_rescanTimer;
};

} // namespace calendarstore
