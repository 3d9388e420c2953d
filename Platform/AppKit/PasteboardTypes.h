#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

namespace appkit {

// The one table between pasteboard type identifiers and the MIME formats that carry them, with how a value of each
// type is written. Public types follow the declared uniform types (the string type is plain text, a URL is a
// uri-list line); the application's own types ("com.bramblykestrane." family) travel as
// "application/x-<identifier>" and carry binary property lists. Any thread.
class PasteboardTypes {
public:
    // The pasteboard's string type.
    static inline const QString String = QStringLiteral("public.utf8-plain-text");
    // The title of a dropped link; it travels with its URL as "text/x-moz-url" (URL and title, one per line).
    static inline const QString URLName = QStringLiteral("public.url-name");

    // Empty when the type has no MIME format (it cannot leave the process).
    static QString mimeTypeForType(const QString &type);
    // Empty for a format that names no type.
    static QString typeForMimeType(const QString &mimeType);
    static bool isPrivateType(const QString &type);

    // A string in UTF-8 (a URL as one uri-list line), binary data as it is, and for the application's own types
    // a property list. Empty for a value the type cannot carry.
    static QByteArray dataForValue(const QString &type, const QVariant &value);
    // The reverse; a private type's data must be a well-formed property list, else the answer is null.
    static QVariant valueForData(const QString &type, const QByteArray &data);
    // Whether values of the type are text (joined line by line when several items share a pasteboard).
    static bool isTextType(const QString &type);
    // Whether an image can be read from values of the type (an image type Qt has a reader for).
    static bool isReadableImageType(const QString &type);
    // The URL (first line) and title (second line) of "text/x-moz-url" data, which is UTF-16 or UTF-8.
    static QStringList urlAndNameFromMozURLData(const QByteArray &data);
};

} // namespace appkit
