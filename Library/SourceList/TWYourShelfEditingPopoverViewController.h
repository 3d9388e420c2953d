#pragma once

#include "TWEditingPopoverViewController.h"
#include "TWRuleEditorDelegate.h"
#include "TWRuleEditorRowDelegate.h"
#include "TWTextFieldDelegate.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <memory>
#include <optional>

class LibraryDocument;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStringListModel;
class TWForceAnimationAndNoDeleteLastPredicateEditor;
class TWForceAnimationAndNoDeleteLastRuleEditor;
class TWPredicateEditorRowTemplate;
class TWRuleEditorRow;
class TWVerticallyResizingDocumentView;
class TWYourShelfMediaChoices;
class TWYourShelfSourceProtocol;

namespace coredata {
class ManagedObject;
}
namespace foundation {
class ObservationToken;
class Predicate;
class SortDescriptor;
} // namespace foundation

// The editing popover of a user shelf and of the "New Shelf" entry: the shelf's name (the generated name as
// placeholder), its wood, its rules in a predicate editor, and two editors of hand-picked items, "Plus Added Items"
// and "Minus Removed Items", one item per row chosen in a completing combo box. It works on the source through
// TWYourShelfSourceProtocol, so an existing shelf changes at once (with undo) and the entry collects the description
// of the shelf OK makes. While the rules area is hidden, rules and item lists are not connected to the source.
// Made by its source for one editing session; main thread only.
class TWYourShelfEditingPopoverViewController : public TWEditingPopoverViewController,
                                                public TWRuleEditorDelegate,
                                                public TWTextFieldDelegate,
                                                public TWRuleEditorRowDelegate {
    Q_OBJECT
public:
    using MediaList = QList<std::shared_ptr<coredata::ManagedObject>>;
    using PredicatePtr = std::shared_ptr<const foundation::Predicate>;

    static QString className() { return QStringLiteral("TWYourShelfEditingPopoverViewController"); }
    // "New Shelf": the title of the ghost entry.
    static QString title();
    static const QString &imageViewCriterion();
    static const QString &mediumComboBoxCriterion();

    explicit TWYourShelfEditingPopoverViewController(TWSourceViewController *sourceViewController);
    ~TWYourShelfEditingPopoverViewController() override;

    // --- Outlets (made with the view) ---
    QLineEdit *shelfNameTextField() const;
    QComboBox *woodPopUpButton() const;
    QPushButton *showRulesButton() const;
    QScrollArea *rulesScrollView() const;
    TWVerticallyResizingDocumentView *verticallyResizingDocumentView() const;
    TWForceAnimationAndNoDeleteLastPredicateEditor *predicateEditor() const;
    TWForceAnimationAndNoDeleteLastRuleEditor *addedItemsRuleEditor() const;
    TWForceAnimationAndNoDeleteLastRuleEditor *removedItemsRuleEditor() const;
    QPushButton *okButton() const;
    QPushButton *cancelButton() const;

    // --- State ---
    TWYourShelfSourceProtocol *yourShelfSourceProtocolObject() const;
    bool showingRules() const { return m_showingRules; }
    void setShowingRules(bool showingRules);
    // "Hide Rules" while the rules show; else "Show Rules" for a source with rules and "Add Rules" for one without.
    QString showRulesButtonTitle() const;
    bool shelfIncludedAndExcludedMediaAreBound() const { return m_bound; }
    void setShelfIncludedAndExcludedMediaAreBound(bool bound);
    bool isChangedFromEmptyShelf() const;
    // The height the popover's view asks for now.
    int viewHeight() const;
    // The heights recorded from the first popover loaded (0 before).
    static int recordedFullHeight();
    static int recordedRulesScrollViewHeight();

    // --- Rules ---
    QList<std::shared_ptr<TWPredicateEditorRowTemplate>> predicateEditorRowTemplates();
    // The source's rules, or the starter rules when it has none.
    PredicatePtr editingMediaPredicate() const;
    // Stores what the editor shows (as the evaluation predicate) on the source when it differs.
    void setEditingMediaPredicate(const PredicatePtr &predicate);
    static PredicatePtr evaluationPredicateFromEditingPredicate(const PredicatePtr &editingPredicate,
                                                                const LibraryDocument *libraryDocument);

    // --- Items ---
    MediaList shelfIncludedMedia() const;
    void setShelfIncludedMedia(const MediaList &media);
    MediaList shelfExcludedMedia() const;
    void setShelfExcludedMedia(const MediaList &media);
    static const QList<foundation::SortDescriptor> &ruleEditorFriendlyMediaSortDescriptors();
    const MediaList &sortedMedia();
    const QStringList &sortedMediaNames();
    // The combo-box data source.
    int numberOfItemsInComboBox(QComboBox *comboBox);
    QString comboBoxObjectValueForItemAtIndex(QComboBox *comboBox, int index);
    int comboBoxIndexOfItemWithStringValue(QComboBox *comboBox, const QString &string);
    QString comboBoxCompletedString(QComboBox *comboBox, const QString &string);
    // The combo boxes' action: pushes the changed editor's items to the source.
    void processMediumChangeInComboBox(QComboBox *comboBox);
    // The combo boxes of an item editor's rows, in row order.
    QList<QComboBox *> comboBoxesOfRuleEditor(TWForceAnimationAndNoDeleteLastRuleEditor *editor) const;
    // The row object behind a combo box (null for none).
    TWRuleEditorRow *ruleEditorRowForComboBox(QComboBox *comboBox) const;

    // --- Overrides of the editing popover ---
    bool commitEditing() override;
    void ok(QObject *sender) override;
    void forceEndEditing() override;
    void popoverWillClose() override;

    // --- Delegates ---
    int numberOfChildrenForCriterion(TWRuleEditor *editor, const QVariant &criterion,
                                     TWRuleEditor::RowType rowType) override;
    QVariant child(TWRuleEditor *editor, int index, const QVariant &criterion, TWRuleEditor::RowType rowType) override;
    QVariant displayValueForCriterion(TWRuleEditor *editor, const QVariant &criterion, int row) override;
    void ruleEditorRowsDidChange(TWRuleEditor *editor) override;
    void ruleEditorRowDidChangeSubrows(TWRuleEditorRow *row) override;
    void controlTextDidBeginEditing(TWCompletingTextField *field) override;
    void controlTextDidChange(TWCompletingTextField *field) override;
    QStringList completions(TWCompletingTextField *field, int partialWordStart, int partialWordLength,
                            int *indexOfSelectedItem) override;
    // Name editing ended: the name goes to the source and the placeholder is refreshed.
    void controlTextDidEndEditing();
    // Rebuilds the wood pop-up's items.
    void menuNeedsUpdate();

    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

protected:
    QWidget *loadView() override;
    void awakeFromNib() override;

private:
    enum class ItemList { Included, Excluded };

    TWForceAnimationAndNoDeleteLastRuleEditor *ruleEditorFor(ItemList list) const;
    TWRuleEditorRow *rootRowFor(ItemList list) const;
    MediaList readRuleEditor(ItemList list) const;
    void loadRuleEditor(ItemList list, const MediaList &media);
    void updateItems(ItemList list);
    void syncRowObjects(ItemList list);
    void updateNamePlaceholder();
    void updateShowRulesButtonTitle();
    void loadEditingPredicateIntoEditor();
    void completeTypingInComboBox(QComboBox *comboBox, const QString &typed);
    QString displayedTextForMedium(const std::shared_ptr<coredata::ManagedObject> &medium);
    void setRowImage(QComboBox *comboBox, const std::shared_ptr<coredata::ManagedObject> &medium, bool found);
    TWYourShelfMediaChoices &mediaChoices();
    foundation::KeyValueObject *sourceObject() const;

    QPointer<QLineEdit> m_shelfNameTextField;
    QPointer<QComboBox> m_woodPopUpButton;
    QPointer<QPushButton> m_showRulesButton;
    QPointer<QScrollArea> m_rulesScrollView;
    QPointer<TWVerticallyResizingDocumentView> m_verticallyResizingDocumentView;
    QPointer<TWForceAnimationAndNoDeleteLastPredicateEditor> m_predicateEditor;
    QPointer<TWForceAnimationAndNoDeleteLastRuleEditor> m_addedItemsRuleEditor;
    QPointer<TWForceAnimationAndNoDeleteLastRuleEditor> m_removedItemsRuleEditor;
    QPointer<QPushButton> m_okButton;
    QPointer<QPushButton> m_cancelButton;

    std::shared_ptr<TWRuleEditorRow> m_addedItemsRootRow;
    std::shared_ptr<TWRuleEditorRow> m_removedItemsRootRow;
    QHash<const QComboBox *, std::shared_ptr<TWRuleEditorRow>> m_rowsByComboBox;

    bool m_showingRules = false;
    bool m_bound = false;
    int m_heightConstraint = 0;
    int m_changingItemEditors = 0; // raised while the popover itself changes the item editors
    int m_pushingRulesToSource = 0;
    int m_loadingPredicateEditor = 0;
    QString m_lastTypedText;
    QHash<const QComboBox *, QString> m_lastTypedInComboBox;
    std::unique_ptr<TWYourShelfMediaChoices> m_mediaChoices;
    QPointer<QStringListModel> m_comboBoxModel;
    QList<std::shared_ptr<TWPredicateEditorRowTemplate>> m_rowTemplates;
    QList<std::shared_ptr<foundation::ObservationToken>> m_bindingObservers;
    std::shared_ptr<foundation::ObservationToken> m_woodObserver;
    std::shared_ptr<foundation::ObservationToken> m_nameObserver;
    std::shared_ptr<foundation::ObservationToken> m_rulesTitleObserver;
};
