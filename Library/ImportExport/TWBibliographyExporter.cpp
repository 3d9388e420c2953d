#include "TWBibliographyExporter.h"

#include "Bundle.h"
#include "Error.h"
#include "LibraryDocument.h"
#include "PropertyListSerialization.h"
#include "TWManagedAbstractMedium.h"
#include "TWNameLexer.h"
#include "TWRichTextFormat.h"
#include "UserDefaults.h"

#include <QtCore/QDateTime>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>

namespace {

// A document that never loads what the style's HTML links to.
class StyleTextDocument : public QTextDocument {
protected:
    // An invalid variant means that the resource is unavailable, so the text is laid out without
    // its linked images or style sheets.
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

// The subclass has to be in place before setHtml(), because parsing the markup can already ask for
// linked resources.
std::unique_ptr<QTextDocument> documentFromHTML(const QString &html)
{
    auto document = std::make_unique<StyleTextDocument>();
    document->setHtml(html);
    return document;
}

// Replaces the first occurrence, keeping the placeholder's character format.
bool replaceFirst(QTextDocument &document, const QString &placeholder, const QString &replacement,
                  QTextDocument::FindFlags flags = QTextDocument::FindCaseSensitively)
{
    QTextCursor found = document.find(placeholder, 0, flags);
    if (found.isNull())
        return false;
    // With the match selected, charFormat() gives the format of the placeholder's last character.
    // Passing it on explicitly keeps, for example, a title italic where the template sets $TITLE
    // in italics.
    const QTextCharFormat format = found.charFormat();
    found.insertText(replacement, format);
    return true;
}

} // namespace

TWBibliographyExporter::TWBibliographyExporter(LibraryDocument *document) : TWExporter(document)
{
    // Runs for each exporter built, so the style key has a registered value before styleName()
    // first reads it.
    registerDefaults();
}

TWBibliographyExporter::~TWBibliographyExporter() = default;

void TWBibliographyExporter::registerDefaults()
{
    foundation::UserDefaults::standard().registerDefaults({{styleDefaultsKey, defaultStyleName}});
}

const QVariantMap &TWBibliographyExporter::bibliographyStylesDictionary()
{
    if (!m_stylesLoaded) {
        // Set before the file is read, so a missing or unreadable file leaves an empty dictionary
        // and is not tried again. A dictionary given through the setter sets the same flag and
        // therefore never gets overwritten from the bundle.
        m_stylesLoaded = true;
        const QString path = foundation::Bundle::main().pathForResource(u"BibliographyStyles"_qs, u"plist"_qs);
        if (!path.isEmpty())
            m_styles = foundation::PropertyListSerialization::propertyListWithContentsOfFile(path).toMap();
    }
    return m_styles;
}

QStringList TWBibliographyExporter::styles()
{
    return bibliographyStylesDictionary().keys();
}

QString TWBibliographyExporter::styleName()
{
    const QString chosen = foundation::UserDefaults::standard().stringForKey(styleDefaultsKey);
    // The fallback name is returned without checking that it exists either. If the dictionary
    // lacks it too, styleDictionary() is an empty map and the templates read from it are empty
    // strings.
    return bibliographyStylesDictionary().contains(chosen) ? chosen : defaultStyleName;
}

QVariantMap TWBibliographyExporter::styleDictionary()
{
    return bibliographyStylesDictionary().value(styleName()).toMap();
}

std::unique_ptr<QTextDocument> TWBibliographyExporter::styleReference()
{
    return documentFromHTML(styleDictionary().value(u"Reference"_qs).toString());
}

// Splits the composite string into names, shortens the list if the style sets a limit, and runs
// each remaining name through the template for its position. Without any names the style's default
// text is returned as it is, with no terminator added.
QString TWBibliographyExporter::formattedAuthors(const QString &creatorsCompositeString)
{
    const QVariantMap author = styleDictionary().value(u"Author"_qs).toMap();
    const QList<QVariantMap> names = TWNameLexer::namePartDictionariesFromCompositeString(
        creatorsCompositeString, author.value(u"Initial separator"_qs).toString(), QString());
    if (names.isEmpty())
        return author.value(u"Default"_qs).toString();

    // A trigger of 0 or a missing one means no limit. With a trigger of 4 and a display of 1,
    // three names are all shown, while five are cut to one followed by the limit indicator. qBound
    // keeps a display count from the styles file between zero and the number of names.
    const qint64 trigger = author.value(u"Limit trigger"_qs).toLongLong();
    qsizetype shown = names.size();
    if (trigger > 0 && names.size() >= trigger)
        shown = qBound<qsizetype>(0, author.value(u"Limit display"_qs).toLongLong(), names.size());

    QString text;
    for (qsizetype i = 0; i < shown; ++i) {
        // The first position is tested before the last, so a single shown name uses "Format
        // first". With two shown names the middle template is not used at all.
        const QString templateKey = i == 0           ? u"Format first"_qs
                                    : i == shown - 1 ? u"Format last"_qs
                                                     : u"Format middle"_qs;
        QString entry = author.value(templateKey).toString();
        const QVariantMap &name = names[i];
        if (!name.value(TWNameLexer::partialNameKey).toString().isEmpty()) {
            // Longer keys first, so that "$PARTIAL_NAME" is not taken for a shorter key's placeholder.
            QStringList keys = name.keys();
            std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
            for (const QString &key : keys)
                entry.replace(u'$' + key, name.value(key).toString());
        } else {
            // A name without a partial name cannot fill the placeholders one by one. The
            // template's text before its first dollar sign is kept and the full name replaces the
            // rest: ", and $PARTIAL_NAME." with "Plato" gives ", and Plato".
            const qsizetype dollar = entry.indexOf(u'$');
            entry = (dollar < 0 ? entry : entry.left(dollar)) + name.value(TWNameLexer::fullNameKey).toString();
        }
        text += entry;
    }
    if (shown < names.size())
        text += author.value(u"Limit indicator"_qs).toString();
    const QString terminator = author.value(u"Terminator"_qs).toString();
    // Not doubled when the text already ends with it, as after an initial: "Smith, J." stays the
    // same with a terminator of ".". Text shorter than the terminator, such as an empty one, gets
    // none.
    if (text.size() >= terminator.size() && !text.endsWith(terminator))
        text += terminator;
    return text;
}

QString TWBibliographyExporter::formattedTitle(const QString &title)
{
    return title.isEmpty() ? QStringLiteral("Title") : title;
}

QString TWBibliographyExporter::formattedPublisher(const QString &publishers)
{
    return publishers.isEmpty() ? QStringLiteral("Publisher") : publishers;
}

QString TWBibliographyExporter::yearFromDate(const QVariant &date)
{
    const QDateTime dateTime = date.toDateTime();
    // The year is taken in local time, so 2000-01-01 02:00 UTC gives 1999 where the clock is five
    // hours behind. A value that does not convert to a date gives the word "Year".
    return dateTime.isValid() ? QString::number(dateTime.toLocalTime().date().year()) : QStringLiteral("Year");
}

std::unique_ptr<QTextDocument> TWBibliographyExporter::bibliographyForMedium(const TWManagedAbstractMedium &medium)
{
    const QString format = styleDictionary().value(u"Format"_qs).toString();
    std::unique_ptr<QTextDocument> entry = documentFromHTML(format);
    const QString authors = formattedAuthors(medium.creatorsCompositeString());
    // An empty author text takes the space after the placeholder with it, so no gap is left before
    // the next part.
    if (authors.isEmpty())
        replaceFirst(*entry, u"$AUTHOR "_qs, QString());
    else
        replaceFirst(*entry, u"$AUTHOR"_qs, authors);
    replaceFirst(*entry, u"$TITLE"_qs, formattedTitle(medium.valueForKey(u"title"_qs).toString()));
    replaceFirst(*entry, u"$PUBLISHER"_qs,
                 formattedPublisher(medium.valueForKey(u"publishersCompositeString"_qs).toString()));
    replaceFirst(*entry, u"$YEAR"_qs, yearFromDate(medium.valueForKey(u"publishDate"_qs)));
    // The page count is read only for styles that mention it. A count of 0, which a missing or
    // non-numeric value also converts to, is shown as "#Pages".
    if (format.contains(u"$PAGES"_qs, Qt::CaseInsensitive)) {
        const qint64 pages = medium.valueForKey(u"pages"_qs).toLongLong();
        replaceFirst(*entry, u"$PAGES"_qs, pages != 0 ? QString::number(pages) : u"#Pages"_qs);
    }
    return entry;
}

std::unique_ptr<QTextDocument> TWBibliographyExporter::bibliography()
{
    auto text = std::make_unique<QTextDocument>();
    QTextCursor cursor(text.get());
    cursor.insertText(u"Brambly Library Bibliography ("_qs + styleName() + u" Style)"_qs, QTextCharFormat());
    for (const auto &object : mediaToExport()) {
        // The cast gives null for objects of another class and for null pointers, so both are left
        // out.
        const auto *medium = dynamic_cast<const TWManagedAbstractMedium *>(object.get());
        if (!medium)
            continue;
        // Each line feed starts a new paragraph, which leaves an empty one between entries. The
        // plain format keeps the previous entry's italics or bold out of the gap.
        cursor.insertText(u"\n\n"_qs, QTextCharFormat());
        std::unique_ptr<QTextDocument> entry = bibliographyForMedium(*medium);
        cursor.insertFragment(QTextDocumentFragment(entry.get()));
    }
    return text;
}

void TWBibliographyExporter::exportToFile(const QString &path)
{
    std::unique_ptr<QTextDocument> text = bibliography();
    foundation::Error error;
    // A failed write is shown to the user and ends here, so didExportToFile() runs only for a file
    // that was written.
    if (!writeData(TW::RTFFromAttributedString(*text), path, true, &error)) {
        presentWriteError(error);
        return;
    }
    didExportToFile(path);
}
