/*
 * Keeps an item's description as one stored text and derives its styled and plain forms on demand.
 * Reading runs from the plain form through the styled one to the stored text, and each derived
 * form is cached on the way. Styled edits run the other way: they become RTF and go through the
 * setter of the stored text, which drops both caches before observers are told. Access by key
 * leads to the same accessors, so subclass answers and cache handling hold there too. The user's
 * own variant hands undoable edits to its item and widens the cleanup predicate to texts that are
 * empty.
 */
#include "TWManagedAbstractSynopsis.h"

#include "AttributedStringMinimalHTMLReading.h"
#include "KeyValuePropertyTable.h"
#include "Predicate.h"
#include "StringTable.h"
#include "TWManagedConceptualMedium.h"
#include "TWRichTextFormat.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextDocument>

namespace {

const QString htmlStringKey = QStringLiteral("htmlString");
const QString attributedStringKey = QStringLiteral("attributedString");
const QString stringKey = QStringLiteral("string");
const QString sourceKey = QStringLiteral("source");
const QString orderKey = QStringLiteral("order");
const QString conceptualMediumKey = QStringLiteral("conceptualMedium");

} // namespace

// The plain form is computed through the styled one, yet both name the stored key directly, so a
// single change of htmlString reaches the observers of either.
QStringList TWManagedAbstractSynopsisClass::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    if (key == attributedStringKey || key == stringKey)
        return {htmlStringKey};
    return TWLibraryDocumentManagedObjectClass::keyPathsForValuesAffectingValueForKey(key);
}

const TWManagedAbstractSynopsisClass &TWManagedAbstractSynopsis::classObject()
{
    static const TWManagedAbstractSynopsisClass synopsisClass(QStringLiteral("TWManagedAbstractSynopsis"),
                                                              &TWLibraryDocumentManagedObject::classObject(),
                                                              QStringLiteral("AbstractSynopsis"));
    return synopsisClass;
}

// The look is fixed by the first call. A first call made before the GUI application exists keeps
// the fallback font and grey for the rest of the process, and later palette changes are not picked
// up.
const QTextCharFormat &TWManagedAbstractSynopsis::baseTextAttributes()
{
    // Qt has no hyphenation factor; the text view hyphenates by its own rules. Without a GUI application (the
    // plug-ins) there is no system font or palette to ask.
    static const QTextCharFormat attributes = [] {
        QTextCharFormat format;
        const bool hasGuiApplication = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
        format.setFontFamilies(QStringList{hasGuiApplication
                                               ? QGuiApplication::font().family()
                                               : QString::fromLatin1(BK::MinimalHTMLDefaultFontFamily)});
        format.setFontPointSize(12);
        format.setForeground(hasGuiApplication ? QGuiApplication::palette().color(QPalette::PlaceholderText)
                                               : QColor(Qt::darkGray));
        return format;
    }();
    return attributes;
}

QString TWManagedAbstractSynopsis::htmlString() const
{
    return typedValue<QString>(htmlStringKey);
}

// The order matters: the caches go after the new value is stored and before didChangeValueForKey,
// so an observer that reads attributedString or string at once gets the new text. A null string is
// stored as nil, while an empty non-null one is stored as it is.
void TWManagedAbstractSynopsis::setHtmlString(const QString &htmlString)
{
    willChangeValueForKey(htmlStringKey);
    setPrimitiveValueForKey(htmlString.isNull() ? QVariant() : QVariant(htmlString), htmlStringKey);
    dropCaches();
    didChangeValueForKey(htmlStringKey);
}

QString TWManagedAbstractSynopsis::source() const
{
    // The base class is named on purpose: this class's valueForKey sends this key back to
    // source(), so an unqualified call would recurse without end. order() and setOrder() name the
    // base for the same reason.
    return TWLibraryDocumentManagedObject::valueForKey(sourceKey).toString();
}

void TWManagedAbstractSynopsis::setSource(const QString &source)
{
    TWLibraryDocumentManagedObject::setValueForKey(source, sourceKey);
}

std::shared_ptr<TWManagedConceptualMedium> TWManagedAbstractSynopsis::conceptualMedium() const
{
    // Null when the relationship is empty or holds an object of another class.
    return std::dynamic_pointer_cast<TWManagedConceptualMedium>(objectForRelationship(conceptualMediumKey));
}

void TWManagedAbstractSynopsis::setConceptualMedium(const std::shared_ptr<TWManagedConceptualMedium> &medium)
{
    TWLibraryDocumentManagedObject::setValueForKey(foundation::objectValue(medium), conceptualMediumKey);
}

double TWManagedAbstractSynopsis::order() const
{
    return TWLibraryDocumentManagedObject::valueForKey(orderKey).toDouble();
}

void TWManagedAbstractSynopsis::setOrder(double order)
{
    TWLibraryDocumentManagedObject::setValueForKey(order, orderKey);
}

TWAttributedString TWManagedAbstractSynopsis::attributedString() const
{
    // The optional tells "not yet computed" from "computed and empty": an empty text caches a null
    // result and is not looked at again until dropCaches.
    if (!m_cachedAttributedString) {
        const QString text = htmlString();
        TWAttributedString parsed;
        if (!text.isEmpty()) {
            // Only the HTML reader is given the base attributes; RTF is read without them.
            if (TW::textLooksLikeRTF(text))
                parsed = TW::attributedStringFromRTF(text.toUtf8());
            else
                parsed = BK::attributedStringByMinimallyParsingHTMLString(text, baseTextAttributes());
        }
        m_cachedAttributedString = parsed;
    }
    return TW::attributedStringIsEmpty(*m_cachedAttributedString) ? nullptr : *m_cachedAttributedString;
}

// A description that arrived as HTML is held as RTF in htmlString after its first styled edit. The
// given text is not cached; the next read parses the stored RTF.
void TWManagedAbstractSynopsis::setAttributedString(const TWAttributedString &text)
{
    if (TW::attributedStringIsEmpty(text)) {
        setHtmlString(QString());
        return;
    }
    setHtmlString(QString::fromUtf8(TW::RTFFromAttributedString(*text)));
}

QString TWManagedAbstractSynopsis::string() const
{
    if (!m_cachedString)
        m_cachedString = TW::attributedStringPlainText(attributedString());
    return *m_cachedString;
}

// Going through the virtual accessors makes key access agree with them: for a user synopsis the
// key "order" answers -1000, whatever is stored.
QVariant TWManagedAbstractSynopsis::valueForKey(const QString &key) const
{
    // Modelled keys that subclasses answer differently.
    if (key == orderKey)
        return order();
    if (key == sourceKey)
        return source();
    if (key == attributedStringKey)
        return TW::attributedStringValue(attributedString());
    return TWLibraryDocumentManagedObject::valueForKey(key);
}

void TWManagedAbstractSynopsis::setValueForKey(const QVariant &value, const QString &key)
{
    // Writes by key must pass through setHtmlString as well, or the cached forms would outlive the
    // text they were made from.
    if (key == htmlStringKey) {
        setHtmlString(foundation::isNil(value) ? QString() : value.toString());
        return;
    }
    if (key == orderKey) {
        setOrder(value.toDouble());
        return;
    }
    if (key == attributedStringKey) {
        setAttributedString(TW::attributedStringInValue(value));
        return;
    }
    TWLibraryDocumentManagedObject::setValueForKey(value, key);
}

void TWManagedAbstractSynopsis::willTurnIntoFault()
{
    dropCaches();
    TWLibraryDocumentManagedObject::willTurnIntoFault();
}

// Built once, as a copy of the base table with two more entries. isEditable is virtual, so the
// pointer to it still reaches the override of the user synopsis.
const foundation::KeyValuePropertyTable *TWManagedAbstractSynopsis::keyValueProperties() const
{
    static const foundation::KeyValuePropertyTable table =
        foundation::KeyValuePropertyTable(TWLibraryDocumentManagedObject::keyValueProperties())
            .property(stringKey, &TWManagedAbstractSynopsis::string)
            .property(QStringLiteral("isEditable"), &TWManagedAbstractSynopsis::isEditable);
    return &table;
}

// Both go together, since the plain form is made from the styled one. Const works because the
// caches are mutable.
void TWManagedAbstractSynopsis::dropCaches() const
{
    m_cachedAttributedString.reset();
    m_cachedString.reset();
}

const TWManagedAbstractSynopsisClass &TWManagedSynopsis::classObject()
{
    static const TWManagedAbstractSynopsisClass synopsisClass(
        QStringLiteral("TWManagedSynopsis"), &TWManagedAbstractSynopsis::classObject(), QStringLiteral("Synopsis"));
    return synopsisClass;
}

std::shared_ptr<const foundation::Predicate> TWManagedUserSynopsisClass::predicateToFetchDanglingInstances() const
{
    // Tests for nil and for the empty string, because setHtmlString can store either.
    const foundation::PredicatePtr empty = foundation::Predicate::predicateWithFormat(
        QStringLiteral("(%K == NULL) OR (%K == \"\")"), {htmlStringKey, htmlStringKey});
    foundation::PredicatePtr owning = TWManagedAbstractSynopsisClass::predicateToFetchDanglingInstances();
    // The base may have no predicate; a constant false then leaves the emptiness test alone to
    // decide.
    if (!owning)
        owning = foundation::Predicate::predicateWithValue(false);
    return foundation::Predicate::orPredicateWithSubpredicates({empty, owning});
}

const TWManagedUserSynopsisClass &TWManagedUserSynopsis::classObject()
{
    static const TWManagedUserSynopsisClass synopsisClass(QStringLiteral("TWManagedUserSynopsis"),
                                                          &TWManagedAbstractSynopsis::classObject(),
                                                          QStringLiteral("UserSynopsis"));
    return synopsisClass;
}

QString TWManagedUserSynopsis::source() const
{
    return foundation::localizedString(QStringLiteral("Your Description"));
}

bool TWManagedUserSynopsis::setValue(const QVariant &value, const QString &key, bool withUndo)
{
    // The synopsis may be swept away once emptied; the item keeps the undo step working.
    if (withUndo && key == attributedStringKey) {
        // Without an item, or without undo, the change falls through to the synopsis itself.
        if (const auto medium = conceptualMedium())
            return medium->setValue(value, QStringLiteral("userSynopsisAttributedString"), true);
    }
    return TWManagedAbstractSynopsis::setValue(value, key, withUndo);
}
