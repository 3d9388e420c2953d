#pragma once

#include "TWAttributedString.h"
#include "TWLibraryDocumentManagedObject.h"
#include "TWOrderedManagedObject.h"

#include <optional>

class QTextCharFormat;
class TWManagedConceptualMedium;

// The class side of the synopses: "attributedString" and "string" change with "htmlString".
class TWManagedAbstractSynopsisClass : public TWLibraryDocumentManagedObjectClass {
public:
    using TWLibraryDocumentManagedObjectClass::TWLibraryDocumentManagedObjectClass;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;
};

// A description of an item: its text (RTF when it starts with "{\rtf", else a small HTML fragment) shown as styled
// text, where it came from, and its place among the item's descriptions. The styled and plain forms are computed
// once and kept until the text changes or the object turns into a fault. Made by the library context; main thread.
class TWManagedAbstractSynopsis : public TWLibraryDocumentManagedObject, public TWOrderedManagedObject {
public:
    static const TWManagedAbstractSynopsisClass &classObject();

    // The secondary-label look every synopsis is shown in: the system font at 12 points, the secondary text
    // colour; built once.
    static const QTextCharFormat &baseTextAttributes();

    QString htmlString() const;
    // Drops the cached forms of the text with the change.
    void setHtmlString(const QString &htmlString);
    virtual QString source() const;
    void setSource(const QString &source);
    std::shared_ptr<TWManagedConceptualMedium> conceptualMedium() const;
    void setConceptualMedium(const std::shared_ptr<TWManagedConceptualMedium> &medium);
    double order() const override;
    void setOrder(double order) override;

    // Null for an empty text.
    TWAttributedString attributedString() const;
    // Stores a non-empty text as RTF; an empty text or null stores nil.
    void setAttributedString(const TWAttributedString &text);
    // The plain characters of attributedString.
    QString string() const;
    virtual bool isEditable() const { return false; }

    // The user never deletes a synopsis: it goes with its item.
    bool isAutomaticallyDeleted() const override { return true; }

    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;
    void willTurnIntoFault() override;

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override;

private:
    void dropCaches() const;

    mutable std::optional<TWAttributedString> m_cachedAttributedString;
    mutable std::optional<QString> m_cachedString;
};

// A downloaded or imported description; never edited.
class TWManagedSynopsis : public TWManagedAbstractSynopsis {
public:
    static const TWManagedAbstractSynopsisClass &classObject();
};

// The user's own description of an item, at most one per item. It always sorts first, and edits made with undo
// are recorded on the item, which outlives the synopsis (an emptied one is swept away).
class TWManagedUserSynopsisClass : public TWManagedAbstractSynopsisClass {
public:
    using TWManagedAbstractSynopsisClass::TWManagedAbstractSynopsisClass;
    // Synopses with no text as well as those whose item is gone.
    std::shared_ptr<const foundation::Predicate> predicateToFetchDanglingInstances() const override;
};

class TWManagedUserSynopsis : public TWManagedAbstractSynopsis {
public:
    static constexpr double TWUserSynopsisOrder = -1000.0;

    static const TWManagedUserSynopsisClass &classObject();

    // "Your Description".
    QString source() const override;
    double order() const override { return TWUserSynopsisOrder; }
    void setOrder(double) override {}
    bool isEditable() const override { return true; }

    bool setValue(const QVariant &value, const QString &key, bool withUndo) override;
};
