/*
 * Keeps each calendar as a subfolder and each event as an .ics file, and answers queries from one
 * snapshot of them in memory. The snapshot is read on first use; saves and removals change the
 * disk first and then the snapshot. A file watcher starts a short timer, after which rescan reads
 * the folder anew, compares it with the snapshot and announces the differences. Because the
 * store's own changes are already in the snapshot, that comparison finds nothing to report for
 * them.
 */
#include "ICalendarFolderStore.h"

#include "ICalendarText.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>

namespace calendarstore {

namespace {

// Event files above 1048576 bytes are skipped whole, while a calendar's property file is cut at
// 65536 bytes.
constexpr qint64 maximumEventFileSize = 1024 * 1024;
constexpr qint64 maximumCalendarFileSize = 64 * 1024;
// Editors write a file in several steps; one look after they are done.
constexpr int rescanDelayMilliseconds = 200;

const QString displayNameFile = QStringLiteral("displayname");
const QString colorFile = QStringLiteral("color");
const QString descriptionFile = QStringLiteral("description");
const QString creatorFile = QStringLiteral("creator");
const QString creatorProperty = QStringLiteral("X-BRAMBLY-CREATOR");

QString newIdentifier()
{
    // An upper-case UUID of 36 characters, used for calendar folders, event UIDs and file names.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool isSafeFileName(const QString &name)
{
    // An event's UID may come from another program, so it becomes a file name only if it has no
    // slash, does not start with a dot and has at most 128 characters. "a/b" fails and "a.b"
    // passes.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_@-][A-Za-z0-9._@-]{0,127}$"));
    return safe.match(name).hasMatch();
}

QString readSmallFile(const QString &path)
{
    QFile file(path);
    // A missing file reads as empty, the same as a property that was never set.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(maximumCalendarFileSize)).trimmed();
}

bool writeFile(const QString &path, const QByteArray &data, QString *errorDescription)
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the old file whole and a reader never sees half of the new one.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())
        return true;
    if (errorDescription)
        *errorDescription = QStringLiteral("Unable to write %1: %2").arg(path, file.errorString());
    return false;
}

QByteArray digestOf(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// The first event of the text; an event without start is no event.
std::optional<Event> eventFromText(const QByteArray &text)
{
    Event event;
    bool inEvent = false;
    bool seenEvent = false;
    QDateTime lastModified;
    QDateTime stamp;
    for (const ContentLine &line : ical::contentLines(text)) {
        if (line.name == QLatin1String("BEGIN") &&
            line.value.trimmed().compare(QLatin1String("VEVENT"), Qt::CaseInsensitive) == 0) {
            // A second event ends the reading, so a file yields one event at most.
            if (seenEvent)
                break;
            inEvent = seenEvent = true;
            continue;
        }
        // Skips what lies outside the event, such as the DTSTART lines of a time zone placed
        // before it.
        if (!inEvent)
            continue;
        if (line.name == QLatin1String("END")) {
            if (line.value.trimmed().compare(QLatin1String("VEVENT"), Qt::CaseInsensitive) == 0)
                inEvent = false;
            // The end of a component nested in the event does not end the event itself.
            continue;
        }
        if (line.name == QLatin1String("UID"))
            event.identifier = line.value.trimmed();
        else if (line.name == QLatin1String("SUMMARY"))
            event.title = ical::unescapeText(line.value);
        else if (line.name == QLatin1String("DESCRIPTION"))
            event.notes = ical::unescapeText(line.value);
        else if (line.name == QLatin1String("DTSTART")) {
            event.startDate = ical::dateTimeFromLine(line);
            // All-day is told by VALUE=DATE or, when a program leaves that out, by the length:
            // "20240501" has 8 characters, "20240501T090000Z" has 16.
            event.allDay =
                line.parameters.value(QStringLiteral("VALUE")).compare(QLatin1String("DATE"), Qt::CaseInsensitive) ==
                    0 ||
                line.value.trimmed().size() == 8;
        } else if (line.name == QLatin1String("DTEND"))
            event.endDate = ical::dateTimeFromLine(line);
        else if (line.name == QLatin1String("LAST-MODIFIED"))
            lastModified = ical::dateTimeFromLine(line);
        else if (line.name == QLatin1String("DTSTAMP"))
            stamp = ical::dateTimeFromLine(line);
        else if (line.name == creatorProperty)
            event.creator = ical::unescapeText(line.value);
    }
    if (!seenEvent || !event.startDate.isValid())
        return std::nullopt;
    // Without a usable end, an all-day event lasts one day and a timed one ends when it starts.
    if (!event.endDate.isValid())
        event.endDate = event.allDay ? event.startDate.addDays(1) : event.startDate;
    // LAST-MODIFIED is preferred to DTSTAMP. If neither is valid the stamp stays invalid, and
    // readFolder takes the file's time.
    event.dateStamp = lastModified.isValid() ? lastModified : stamp;
    return event;
}

QByteArray textOfEvent(const Event &event)
{
    // Both stamps are the moment of writing; the event's own dateStamp is not written.
    const QString now = ical::utcDateTimeValue(QDateTime::currentDateTimeUtc());
    QStringList lines{QStringLiteral("BEGIN:VCALENDAR"),
                      QStringLiteral("VERSION:2.0"),
                      QStringLiteral("PRODID:-//Brambly Kestrane//Brambly Library 3//EN"),
                      QStringLiteral("BEGIN:VEVENT"),
                      QStringLiteral("UID:") + event.identifier,
                      QStringLiteral("DTSTAMP:") + now,
                      QStringLiteral("LAST-MODIFIED:") + now};
    if (event.allDay) {
        // The day is taken in local time, because the same moment can fall on another date in UTC.
        const QDate start = event.startDate.toLocalTime().date();
        QDate end = event.endDate.isValid() ? event.endDate.toLocalTime().date() : start.addDays(1);
        // The end day is exclusive, so it must be later than the start: an event from 3 May to 3
        // May is written with 4 May as its end.
        if (end <= start)
            end = start.addDays(1);
        lines << QStringLiteral("DTSTART;VALUE=DATE:") + ical::dateValue(start)
              << QStringLiteral("DTEND;VALUE=DATE:") + ical::dateValue(end);
    } else {
        // Timed events are written in UTC, so the file needs no time zone definition.
        lines << QStringLiteral("DTSTART:") + ical::utcDateTimeValue(event.startDate)
              << QStringLiteral("DTEND:") +
                     ical::utcDateTimeValue(event.endDate.isValid() ? event.endDate : event.startDate);
    }
    lines << QStringLiteral("SUMMARY:") + ical::escapeText(event.title);
    if (!event.notes.isEmpty())
        lines << QStringLiteral("DESCRIPTION:") + ical::escapeText(event.notes);
    if (!event.creator.isEmpty())
        lines << creatorProperty + u':' + ical::escapeText(event.creator);
    lines << QStringLiteral("END:VEVENT") << QStringLiteral("END:VCALENDAR");
    QByteArray text;
    for (const QString &line : std::as_const(lines))
        text += ical::foldedLine(line);
    return text;
}

} // namespace

ICalendarFolderStore::ICalendarFolderStore(const QString &folderPath) : m_folderPath(folderPath)
{
    // Each start of a running timer begins the wait again: changes at 0 and 150 ms lead to one
    // rescan at about 350 ms.
    m_rescanTimer.setSingleShot(true);
    m_rescanTimer.setInterval(rescanDelayMilliseconds);
    connect(&m_rescanTimer, &QTimer::timeout, this, &ICalendarFolderStore::rescan);
}

ICalendarFolderStore::~ICalendarFolderStore() = default;

QString ICalendarFolderStore::defaultFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/calendars");
}

// Builds a fresh snapshot from the disk without touching the current one, so rescan can compare
// the two. Files that cannot be opened or hold no usable event are left out.
ICalendarFolderStore::Snapshot ICalendarFolderStore::readFolder() const
{
    Snapshot snapshot;
    const QDir root(m_folderPath);
    // Folders and files are read in name order, which decides which of two events with the same
    // UID is kept.
    for (const QFileInfo &folder : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        CalendarFolder calendarFolder;
        calendarFolder.path = folder.filePath();
        Calendar &calendar = calendarFolder.calendar;
        calendar.identifier = folder.fileName();
        calendar.title = readSmallFile(folder.filePath() + u'/' + displayNameFile);
        // A folder made without a displayname file still gets a title.
        if (calendar.title.isEmpty())
            calendar.title = folder.fileName();
        calendar.color = readSmallFile(folder.filePath() + u'/' + colorFile);
        calendar.notes = readSmallFile(folder.filePath() + u'/' + descriptionFile);
        calendar.creator = readSmallFile(folder.filePath() + u'/' + creatorFile);
        snapshot.calendars.append(calendarFolder);

        const QDir events(folder.filePath());
        for (const QFileInfo &file :
             events.entryInfoList({QStringLiteral("*.ics")}, QDir::Files | QDir::Readable, QDir::Name)) {
            if (file.size() > maximumEventFileSize) {
                qWarning().noquote() << "Skipping calendar file" << file.filePath() << "of" << file.size() << "bytes";
                continue;
            }
            QFile eventFile(file.filePath());
            if (!eventFile.open(QIODevice::ReadOnly))
                continue;
            // The read is limited as well, since the file may have grown after its size was
            // checked.
            const QByteArray text = eventFile.read(maximumEventFileSize);
            std::optional<Event> event = eventFromText(text);
            if (!event)
                continue;
            // An event without a UID is known by its file name, so "trip.ics" gives "trip" and the
            // identifier is the same on the next reading.
            if (event->identifier.isEmpty())
                event->identifier = file.completeBaseName();
            // Events are keyed by UID across all calendars, so the first file found wins and later
            // ones are skipped.
            if (snapshot.events.contains(event->identifier)) {
                qWarning().noquote() << "Skipping calendar file" << file.filePath() << "- another event has UID"
                                     << event->identifier;
                continue;
            }
            event->calendarIdentifier = calendar.identifier;
            // A program that does not keep LAST-MODIFIED still changes the file's time.
            const QDateTime modified = file.lastModified().toUTC();
            // The later time wins: a LAST-MODIFIED of 10:00 in a file changed at 10:05 gives
            // 10:05.
            if (!event->dateStamp.isValid() || modified > event->dateStamp)
                event->dateStamp = modified;
            // The digest is of the raw bytes, so rescan also notices changes in properties that
            // Event does not hold.
            snapshot.events.insert(event->identifier, EventFile{file.filePath(), digestOf(text), *event});
        }
    }
    return snapshot;
}

// Brings the watched paths in line with the snapshot, which must already be set. It is const
// because the first reading may come from a const query, hence the casts for the watcher's parent
// and its connections.
void ICalendarFolderStore::watch() const
{
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(const_cast<ICalendarFolderStore *>(this));
        auto *self = const_cast<ICalendarFolderStore *>(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, self, [self] { self->m_rescanTimer.start(); });
        connect(m_watcher, &QFileSystemWatcher::fileChanged, self, [self] { self->m_rescanTimer.start(); });
    }
    // The root is watched for new calendars, the calendar folders for new files, and the files for
    // changes to their content.
    QStringList wanted{m_folderPath};
    for (const CalendarFolder &folder : m_snapshot->calendars)
        wanted.append(folder.path);
    for (const EventFile &file : m_snapshot->events)
        wanted.append(file.path);
    // The watcher drops a file that was removed or replaced, so its real list is compared each
    // time; a replaced file is then added back on the rescan.
    const QStringList watched = m_watcher->directories() + m_watcher->files();
    QStringList gone;
    for (const QString &path : watched)
        if (!wanted.contains(path))
            gone.append(path);
    if (!gone.isEmpty())
        m_watcher->removePaths(gone);
    QStringList added;
    // Paths that have vanished since the reading are left out, as the watcher could not add them.
    for (const QString &path : std::as_const(wanted))
        if (!watched.contains(path) && QFileInfo::exists(path))
            added.append(path);
    if (!added.isEmpty())
        m_watcher->addPaths(added);
}

const ICalendarFolderStore::Snapshot &ICalendarFolderStore::snapshot() const
{
    if (!m_snapshot) {
        // The folder must exist before watch, or calendars added to it later would go unnoticed.
        QDir().mkpath(m_folderPath);
        m_snapshot = readFolder();
        // Called after m_snapshot is set, because watch reads it.
        watch();
    }
    return *m_snapshot;
}

void ICalendarFolderStore::rescan()
{
    // With no earlier snapshot there is nothing to compare, so the first reading is not announced.
    if (!m_snapshot) {
        snapshot();
        return;
    }
    Snapshot now = readFolder();
    EventChanges changes;
    // An event is deleted if its UID is gone, and updated if its bytes or its calendar differ. A
    // file merely renamed within its calendar, or given a new time, counts as neither.
    for (auto it = m_snapshot->events.cbegin(); it != m_snapshot->events.cend(); ++it) {
        const auto current = now.events.constFind(it.key());
        if (current == now.events.cend())
            changes.deleted.append(it.key());
        else if (current->digest != it->digest || current->event.calendarIdentifier != it->event.calendarIdentifier)
            changes.updated.append(it.key());
    }
    for (auto it = now.events.cbegin(); it != now.events.cend(); ++it)
        if (!m_snapshot->events.contains(it.key()))
            changes.inserted.append(it.key());
    // The new snapshot is in place before the signal, so listeners that query the store get the
    // new state. A change to calendars alone is taken over without a signal.
    m_snapshot = std::move(now);
    watch();
    if (!changes.inserted.isEmpty() || !changes.updated.isEmpty() || !changes.deleted.isEmpty())
        emit eventsChangedExternally(changes);
}

QList<Calendar> ICalendarFolderStore::calendars() const
{
    QList<Calendar> calendars;
    for (const CalendarFolder &folder : snapshot().calendars)
        calendars.append(folder.calendar);
    return calendars;
}

// The pointer leads into the snapshot and is valid only until the calendar list changes or is read
// again.
const ICalendarFolderStore::CalendarFolder *ICalendarFolderStore::calendarFolder(const QString &identifier) const
{
    for (const CalendarFolder &folder : snapshot().calendars)
        if (folder.calendar.identifier == identifier)
            return &folder;
    return nullptr;
}

std::optional<Calendar> ICalendarFolderStore::calendarWithIdentifier(const QString &identifier) const
{
    if (const CalendarFolder *folder = calendarFolder(identifier))
        return folder->calendar;
    return std::nullopt;
}

bool ICalendarFolderStore::saveCalendar(Calendar &calendar, QString *errorDescription)
{
    snapshot();
    QString path;
    // An identifier that no folder has, the empty one included, leads to a new folder and a new
    // identifier.
    if (const CalendarFolder *folder = calendarFolder(calendar.identifier)) {
        path = folder->path;
    } else {
        calendar.identifier = newIdentifier();
        path = m_folderPath + u'/' + calendar.identifier;
        if (!QDir().mkpath(path)) {
            if (errorDescription)
                *errorDescription = QStringLiteral("Unable to make the folder %1").arg(path);
            return false;
        }
    }
    const std::pair<const QString &, const QString &> files[] = {{displayNameFile, calendar.title},
                                                                 {colorFile, calendar.color},
                                                                 {descriptionFile, calendar.notes},
                                                                 {creatorFile, calendar.creator}};
    for (const auto &[name, value] : files) {
        // An empty value is stored as no file, which readSmallFile reads back as empty. The
        // newline added to other values is trimmed on reading.
        if (value.isEmpty())
            QFile::remove(path + u'/' + name);
        else if (!writeFile(path + u'/' + name, value.toUtf8() + '\n', errorDescription))
            return false;
    }
    // The snapshot follows only after all files are written; a failure above returns with it
    // unchanged.
    auto &folders = m_snapshot->calendars;
    const auto existing = std::find_if(folders.begin(), folders.end(), [&](const CalendarFolder &folder) {
        return folder.calendar.identifier == calendar.identifier;
    });
    if (existing != folders.end())
        existing->calendar = calendar;
    else
        folders.append(CalendarFolder{path, calendar});
    watch();
    return true;
}

bool ICalendarFolderStore::removeCalendar(const QString &identifier, QString *errorDescription)
{
    const CalendarFolder *folder = calendarFolder(identifier);
    if (!folder) {
        if (errorDescription)
            *errorDescription = QStringLiteral("There is no calendar %1").arg(identifier);
        return false;
    }
    // Copied, because removing the entry below ends the life of what folder points to.
    const QString path = folder->path;
    if (!QDir(path).removeRecursively()) {
        if (errorDescription)
            *errorDescription = QStringLiteral("Unable to remove the folder %1").arg(path);
        return false;
    }
    m_snapshot->calendars.removeIf([&](const CalendarFolder &each) { return each.calendar.identifier == identifier; });
    // The calendar's events went with its folder; left in the snapshot, the next rescan would
    // report them as deleted from outside.
    m_snapshot->events.removeIf(
        [&](const QHash<QString, EventFile>::iterator &it) { return it->event.calendarIdentifier == identifier; });
    watch();
    return true;
}

std::optional<Event> ICalendarFolderStore::eventWithIdentifier(const QString &identifier) const
{
    const auto &events = snapshot().events;
    const auto it = events.constFind(identifier);
    if (it == events.cend())
        return std::nullopt;
    return it->event;
}

QString ICalendarFolderStore::filePathOfEvent(const QString &identifier) const
{
    // An unknown identifier gives an empty path.
    return snapshot().events.value(identifier).path;
}

QList<Event> ICalendarFolderStore::eventsInCalendar(const QString &calendarIdentifier) const
{
    QList<Event> events;
    for (const EventFile &file : snapshot().events)
        if (file.event.calendarIdentifier == calendarIdentifier)
            events.append(file.event);
    // The hash has no order of its own, so events are sorted by start; those with equal starts
    // come in no set order.
    std::sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.startDate < b.startDate; });
    return events;
}

// Writes the event to its present file, or to a new one if it is new or has changed calendar, and
// then records it in the snapshot with the digest of the written bytes.
bool ICalendarFolderStore::saveEvent(Event &event, QString *errorDescription)
{
    const CalendarFolder *folder = calendarFolder(event.calendarIdentifier);
    if (!folder) {
        if (errorDescription)
            *errorDescription = QStringLiteral("The event's calendar does not exist");
        return false;
    }
    if (event.identifier.isEmpty())
        event.identifier = newIdentifier();
    QString oldPath;
    QString path;
    if (const auto it = m_snapshot->events.constFind(event.identifier); it != m_snapshot->events.cend()) {
        // Within the same calendar the file keeps its name, even one chosen by another program.
        // Otherwise it is remembered as oldPath for removal.
        if (QFileInfo(it->path).absolutePath() == QFileInfo(folder->path).absoluteFilePath())
            path = it->path;
        else
            oldPath = it->path;
    }
    if (path.isEmpty()) {
        // A UID unfit for a file name gets a random one; the UID itself is still kept inside the
        // file.
        const QString baseName = isSafeFileName(event.identifier) ? event.identifier : newIdentifier();
        path = folder->path + u'/' + baseName + QStringLiteral(".ics");
        // Another event's file of that name is never overwritten.
        while (QFileInfo::exists(path))
            path = folder->path + u'/' + newIdentifier() + QStringLiteral(".ics");
    }
    event.dateStamp = QDateTime::currentDateTimeUtc();
    const QByteArray text = textOfEvent(event);
    if (!writeFile(path, text, errorDescription))
        return false;
    // The old file goes only after the new one is written, so a failed move leaves the event where
    // it was.
    if (!oldPath.isEmpty())
        QFile::remove(oldPath);
    // The file's time may be later than the stamp; keep what a new reading would give.
    Event stored = event;
    if (const QDateTime modified = QFileInfo(path).lastModified().toUTC(); modified > stored.dateStamp)
        stored.dateStamp = modified;
    // The digest of the written text makes the rescan set off by this save find no difference.
    m_snapshot->events.insert(event.identifier, EventFile{path, digestOf(text), stored});
    watch();
    return true;
}

bool ICalendarFolderStore::removeEvent(const QString &identifier, QString *errorDescription)
{
    // Loads the snapshot on a first call, since the lines below use m_snapshot directly.
    snapshot();
    const auto it = m_snapshot->events.constFind(identifier);
    if (it == m_snapshot->events.cend()) {
        if (errorDescription)
            *errorDescription = QStringLiteral("There is no event %1").arg(identifier);
        return false;
    }
    // A file that is already gone counts as removed; only one that still exists is a failure.
    if (!QFile::remove(it->path) && QFileInfo::exists(it->path)) {
        if (errorDescription)
            *errorDescription = QStringLiteral("Unable to remove %1").arg(it->path);
        return false;
    }
    // Taken out before the watcher's rescan runs, so our own removal is not announced as an
    // outside one.
    m_snapshot->events.remove(identifier);
    watch();
    return true;
}

} // namespace calendarstore
