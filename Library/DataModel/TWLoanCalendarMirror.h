#pragma once

#include "CalendarStore.h"

#include <QtCore/QString>

#include <functional>
#include <optional>

class LibraryDocumentInterface;

// Name of the preference that keeps every loan's due date in the user's calendar.
inline const QString TWSyncWithCalendarStorePreference = QStringLiteral("TWSyncWithCalendarStorePreference");
// The mark the application leaves on the calendars and events it made, so that it never removes the user's own.
inline const QString TWLoanCalendarCreatorMark = QStringLiteral("com.bramblykestrane.library3");

// The document's mirror of its loans in the calendar store, as the loans see it: the loans calendar, the
// suspension of its watch for outside changes while a loan writes its own event, and the alert for a failed
// calendar operation. The mirror lives above the data model and registers itself for its document. Main thread.
class TWLoanCalendarMirror {
public:
    virtual ~TWLoanCalendarMirror() = default;

    // Null while the mirror is off or the calendar can't be made.
    virtual std::optional<calendarstore::Calendar> calendar() = 0;
    virtual void performWithoutObservingCalendarChanges(const std::function<void()> &block) = 0;
    // failure names what went wrong ("saving due dates"), reason why (may be empty).
    virtual void presentLocalizedCalendarFailure(const QString &failure, const QString &reason) = 0;

    static TWLoanCalendarMirror *forDocument(const LibraryDocumentInterface *document);
    // Null removes the document's mirror.
    static void setForDocument(const LibraryDocumentInterface *document, TWLoanCalendarMirror *mirror);
};
