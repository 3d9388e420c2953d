#pragma once

#include "TWDetailsCommonSectionViewController.h"
#include "TWDetailsLabelActionPopUpButton.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtWidgets/QLabel>

#include <functional>
#include <memory>

class LibraryDocument;
class QGridLayout;
class QMenu;
class QToolButton;
class TWDetailsFieldsPopUpButton;
class TWLibraryDocumentManagedObject;
class TWManagedLibrary;

// The lowest section of the details inspector: one row per attribute of the selected items, a label and a value
// control, grouped under small headings, in the order of the document's key catalogue for the items' media types.
// Which rows show depends on the values, on edit mode and on whether the user may edit the items. Every value
// control is bound to the inspector's array controller through each item's undo proxy, so an edit changes every
// selected item at once, as one undo step. Four labels are pull-down menus of item commands, and the borrower row
// lends, re-lends and returns the items. Controls are made once per key path and reused by every reset. Owned by its
// inspector; main thread only.
class TWDetailsFieldsViewController : public TWDetailsCommonSectionViewController {
    Q_OBJECT

public:
    // One row's controls: an attribute row has a label (a text label, or the label pull-down of a menu row) and a
    // value control; a heading row has only its heading field.
    struct FieldControlDictionary {
        QString keyPath; // the heading's key for a heading row
        QPointer<QWidget> labelControl;
        QPointer<TWDetailsLabelActionPopUpButton> actionPopUpButton;
        QPointer<QWidget> valueCell;
        QPointer<QLabel> headerField;
        bool isHeading() const { return headerField != nullptr; }
    };

    // What a heading row is stored under, followed by the heading text.
    static inline const QString headingKeyPrefix = QStringLiteral("(ThisIsAHeading)-");

    explicit TWDetailsFieldsViewController(QObject *parent = nullptr);
    ~TWDetailsFieldsViewController() override;

    // Fixed key sets.
    static const QSet<QString> &neverShownKeyPaths();
    static const QSet<QString> &alwaysShownKeyPaths();
    static const QSet<QString> &editableKeyPaths();
    static const QStringList &menuRowKeyPaths();

    // Every row ever built, by key path (headings by headingKeyPrefix + heading).
    const QHash<QString, FieldControlDictionary> &keyPathsToFieldControlDictionaries() const
    {
        return m_keyPathsToFieldControlDictionaries;
    }
    // The rows shown, in display order.
    const QList<FieldControlDictionary> &fieldControlDictionaries() const { return m_fieldControlDictionaries; }
    // The borrower pull-down, made with the first borrower row.
    QToolButton *loanToPopUpButton() const { return m_loanToPopUpButton; }

    // The label texts of the rows shown, by key path.
    QVariantMap keyPathsToLocalizedMediaSpecificLabels() const { return m_keyPathsToLocalizedMediaSpecificLabels; }
    void setKeyPathsToLocalizedMediaSpecificLabels(const QVariantMap &labels);

    // The menus of the label pull-downs and of the borrower pull-down are filled here before they show.
    void menuNeedsUpdate(QMenu *menu);
    // The action of the borrower menu's items: lends every selected item to the item's library, or returns them.
    Q_INVOKABLE void changeLoanToDude(QObject *sender);
    // Hands the text fields over to the new inspector.
    void setDetailsViewController(TWDetailsViewController *detailsViewController) override;
    void reset() override;
    // A new value control for the key path, bound to the selection; null when no control suits it.
    QWidget *cellViewForMediumKeyPath(const QString &keyPath, const QStringList &mediaTypes);

    void _loanToMenuNeedsUpdate(QMenu *menu);
    void _asinMenuNeedsUpdate(QMenu *menu);
    void _associatedURLMenuNeedsUpdate(QMenu *menu);
    void _currentValueMenuNeedsUpdate(QMenu *menu);
    void _priceMenuNeedsUpdate(QMenu *menu);
    void _addPriceDisclaimerToMenu(QMenu *menu);

    // A new control from the template of the identifier ("labelControl", "stringCell", ...); null for an unknown one.
    static QWidget *makeControlFromTemplate(const QString &identifier);
    // The document of the shown items: the inspector's, else the items' own.
    LibraryDocument *libraryDocument() const;
    // The friends of the library in the friends header's order.
    QList<std::shared_ptr<TWManagedLibrary>> friendLibraries() const;
    // The loan of the selected items when they are all lent to the same person (null when none is lent);
    // `loansDiffer` tells when some are lent to different people, or only some are lent.
    std::shared_ptr<TWLibraryDocumentManagedObject> commonLoan(bool *loansDiffer) const;

    QVariant valueForKey(const QString &key) const override;

protected:
    QWidget *loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct RowMetrics {
        int fieldToField = 4;
    };
    void awakeFromNib();
    QVariantList selectedObjects() const;
    QVariant selectionValueForKeyPath(const QString &keyPath) const;
    bool rowShowsForKeyPath(const QString &keyPath, bool allEditable, bool hasFriends) const;
    FieldControlDictionary headingRow(const QString &heading);
    bool attributeRow(const QString &keyPath, const QStringList &mediaTypes, FieldControlDictionary *row);
    void applyEditability(const QString &keyPath, QWidget *valueCell, bool allEditable) const;
    void layOutRows(const QList<RowMetrics> &metrics);
    void updateLabelTexts();
    void updateKeyViewLoop();
    QWidget *plainControlFromTemplate(const QString &identifier, const QString &keyPath);
    // A pop-up filled by `fill` and bound to the selection's value at the key path through the undo proxy.
    QWidget *boundPopUp(const QString &keyPath, const std::function<void(TWDetailsFieldsPopUpButton *)> &fill);
    QWidget *countryPopUp(const QString &keyPath);
    QWidget *mediaTypePopUp(const QString &keyPath);
    QWidget *borrowerPullDown();
    void addMenuItem(QMenu *menu, const QByteArray &action);
    QObject *menuItemTarget() const;

    bool m_awokeFromNib = false;
    QHash<QString, FieldControlDictionary> m_keyPathsToFieldControlDictionaries;
    QList<FieldControlDictionary> m_fieldControlDictionaries;
    QGridLayout *m_fieldLayout = nullptr;
    QPointer<QToolButton> m_loanToPopUpButton;
    QVariantMap m_keyPathsToLocalizedMediaSpecificLabels;
    double m_labelColumnWidth = 0;
};
