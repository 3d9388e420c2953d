#pragma once

#include "KeyValueObject.h"
#include "TWClipViewDelegate.h"
#include "TWControlWithKeyboardInputDelegate.h"
#include "TWTextFieldDelegate.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>
#include <vector>

class LibraryDocument;
class QMenu;
class QToolButton;
class QWidget;
class TWClipView;
class TWDetailsCommonSectionViewController;
class TWDetailsImageAndTitleAndCreatorViewController;
class TWDetailsSeparatorButton;
class TWDetailsSynopsesViewController;
class TWManagedPhysicalMedium;
class TWMediaActionResponder;
class TWPopoverContentView;
class TWScrollView;

namespace appkit {
class ArrayController;
class Popover;
} // namespace appkit
namespace foundation {
class Error;
class ObservationToken;
class UndoManager;
struct Notification;
} // namespace foundation

// The details inspector: the items selected in the library window, shown and edited in three sections stacked in
// one scroll area (header with cover, title and creators; synopses; fields). Each section is headed by a separator
// bar that stays pinned to the top or bottom edge once its section scrolled out of view, so the bars pile up in two
// stacks; a click on a bar scrolls its section into view. It follows the document's selection, keeping owned items
// only, and carries the text-field behaviour of every section's fields (completion at the end of a line, keyboard
// movements, commit and discard, silent formatter errors). Shown in the shelf's details popover or in the detached
// details window; its view (a TWPopoverContentView) owns it. Main thread only.
class TWDetailsViewController : public QObject,
                                public foundation::KeyValueObject,
                                public TWClipViewDelegate_Viewport,
                                public TWClipViewDelegate_FadedEdges,
                                public TWTextFieldDelegate,
                                public TWControlTextDidEndEditingDelegate {
    Q_OBJECT
public:
    using PhysicalMediaList = QList<std::shared_ptr<TWManagedPhysicalMedium>>;

    // The movements a text edit ends with ("NSTextMovement"), besides those of TWControlWithKeyboardInputDelegate.
    enum TextMovement {
        OtherTextMovement = 0,
        ReturnTextMovement = 16,
        TabTextMovement = 17,
        BacktabTextMovement = 18,
        LeftTextMovement = 19,
        RightTextMovement = 20,
        UpTextMovement = 21,
        DownTextMovement = 22,
        CancelTextMovement = 23,
    };
    static inline const QString NSTextDidEndEditingNotification = QStringLiteral("NSTextDidEndEditingNotification");
    static inline const QString NSFieldEditor = QStringLiteral("NSFieldEditor");
    // The height of a separator bar, which the content leaves free above each section.
    static constexpr int headHeight = 17;

    explicit TWDetailsViewController(LibraryDocument *libraryDocument);
    ~TWDetailsViewController() override;

    LibraryDocument *libraryDocument() const { return m_libraryDocument; }
    // The controller's view, loaded on first use; it owns the controller from then on.
    TWPopoverContentView *view();
    TWPopoverContentView *contentView() { return view(); }
    bool isViewLoaded() const;

    // The popover showing the inspector; set before the view loads. Null in the detached window.
    appkit::Popover *owningPopover() const;
    void setOwningPopover(appkit::Popover *popover);

    const PhysicalMediaList &selectedMedia() const { return m_selectedMedia; }
    void setSelectedMedia(const PhysicalMediaList &selectedMedia);
    const QList<TWDetailsCommonSectionViewController *> &stackedSectionViewControllers() const
    {
        return m_stackedSectionViewControllers;
    }
    // The selection is non-empty and every item is in the user's own library ("allMediaAreInUsersPersonalLibrary").
    bool allMediaAreInUsersPersonalLibrary() const { return m_allMediaAreInUsersPersonalLibrary; }
    // ... or in a friend's library ("allMediaPotentiallyRatable").
    bool allMediaPotentiallyRatable() const { return m_allMediaPotentiallyRatable; }

    appkit::ArrayController *mediaArrayController() const { return m_mediaArrayController; }
    QWidget *headerView() const { return m_headerView; }
    QToolButton *actionMenuButton() const;
    QWidget *stackedDetailsContainerView() const { return m_stackedDetailsContainerView; }
    TWScrollView *scrollView() const;
    TWClipView *clipView() const;
    TWDetailsImageAndTitleAndCreatorViewController *pictureAndTitleViewController() const
    {
        return m_pictureAndTitleViewController;
    }
    TWDetailsSynopsesViewController *synopsesViewController() const { return m_synopsesViewController; }
    // The fields section (a TWDetailsFieldsViewController).
    TWDetailsCommonSectionViewController *fieldsViewController() const { return m_fieldsViewController; }
    TWMediaActionResponder *actionResponder() const { return m_actionResponder; }

    const QList<TWDetailsSeparatorButton *> &sectionSeparatorButtons() const { return m_sectionSeparatorButtons; }
    const QList<TWDetailsSeparatorButton *> &visibleSectionSeparatorButtons() const
    {
        return m_visibleSectionSeparatorButtons;
    }
    TWDetailsSeparatorButton *lastTopStackedSeparator() const { return m_lastTopStackedSeparator; }
    TWDetailsSeparatorButton *firstBottomStackedSeparator() const { return m_firstBottomStackedSeparator; }
    TWDetailsSeparatorButton *separatorForSection(const TWDetailsCommonSectionViewController *section) const;

    // Gives the keyboard to the first control of the inspector that takes it, so the fields can be reached from
    // the keyboard when the popover opens.
    void focusFirstField();
    // Lays the sections out again for the selection and resets each of them.
    void reset();
    // Detaches the sections.
    void invalidate();
    // Sent by the detached window once the view is in its panel.
    void viewDidDetachToWindow();
    // The action of every separator bar: scrolls the sender's section to just below the bars above it.
    Q_INVOKABLE void scrollSeparatorToTop(QObject *sender);
    foundation::UndoManager *undoManager() const;
    Q_INVOKABLE QObject *supplementalTargetForAction(const QByteArray &action, QObject *sender);
    // The action pull-down's menu: the item commands after the inspector's own items.
    void menuNeedsUpdate(QMenu *menu);

    // Formatting errors (the codes a formatter reports for text it cannot read) are handled without a word.
    static bool errorIsValidationError(const foundation::Error &error);
    // Answers whether the error was handled: a formatting error recovers with option 1 and counts as handled.
    bool presentError(const foundation::Error &error);
    // A formatting error discards the pending edit instead of showing a sheet.
    void presentErrorModalForWindow(const foundation::Error &error, QWidget *window);

    // Text fields of the sections. A section makes the inspector the delegate of each of its text fields (line
    // edits and multi-line text edits); the inspector then hears of their editing and key commands.
    static void setTextFieldDelegate(QWidget *field, TWDetailsViewController *delegate);
    static TWDetailsViewController *textFieldDelegate(const QWidget *field);
    void controlTextDidBeginEditing(QWidget *field);
    void controlTextDidChange(QWidget *field);
    void controlTextDidEndEditing(const foundation::Notification &notification) override;
    // Handles "insertNewline:", "insertTab:", "insertBacktab:", "moveDown:", "moveUp:" and "cancelOperation:" as
    // the inspector's fields want them; false leaves the command to the field.
    bool doCommandBySelector(QWidget *field, const QByteArray &selector);
    // Completions from the values other items have at the field's key path.
    QStringList completions(QWidget *control, int partialWordStart, int partialWordLength, int *indexOfSelectedItem);
    // Offers the completions of the word before the cursor (what "complete:" does to a field editor).
    void completeField(QWidget *field);
    // The completion list the inspector shows under multi-line fields, or null.
    QWidget *completionPopup() const;

    // TWTextFieldDelegate, for completing line edits.
    void controlTextDidBeginEditing(TWCompletingTextField *field) override;
    void controlTextDidChange(TWCompletingTextField *field) override;
    QStringList completions(TWCompletingTextField *field, int partialWordStart, int partialWordLength,
                            int *indexOfSelectedItem) override;

    // TWClipViewDelegate_Viewport, TWClipViewDelegate_FadedEdges
    void clipViewDocumentVisibleRectDidChange(TWClipView_Delegate *clipView,
                                              const QRectF &documentVisibleRect) override;
    std::optional<QRectF> clipViewAdjustScrolledRect(TWClipView_Delegate *clipView, const QRectF &rect,
                                                     QWidget *view) override;
    std::optional<double> clipViewStrengthOfFadeOnEdge(TWClipView_Delegate *clipView, unsigned edgeIndex) override;
    std::optional<bool> clipViewWillAddFadedEdgeView(TWClipView_Delegate *clipView, BKFadedEdgeView *view) override;

    QVariant valueForKey(const QString &key) const override;

    // Runs the separator adjustment now (it also runs after every frame change, scroll and reset).
    void adjustSectionSeparatorButtons() { _adjustSectionSeparatorButtons(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadView();
    void followSelection();
    void _adjustSectionSeparatorButtons();
    void placeSeparators();
    void layOutContainer();
    void setAllMediaAreInUsersPersonalLibrary(bool value);
    void setAllMediaPotentiallyRatable(bool value);
    void managedObjectContextObjectsDidChange(const foundation::Notification &notification);
    void handleTextMovement(QWidget *control, int movement);
    QString textUpToEndOfCompletionRange(const QWidget *field) const;

    LibraryDocument *m_libraryDocument;
    QPointer<TWPopoverContentView> m_view;
    QPointer<appkit::Popover> m_owningPopover;
    PhysicalMediaList m_selectedMedia;
    QList<TWDetailsCommonSectionViewController *> m_stackedSectionViewControllers;
    bool m_allMediaAreInUsersPersonalLibrary = false;
    bool m_allMediaPotentiallyRatable = false;
    appkit::ArrayController *m_mediaArrayController;
    QPointer<QWidget> m_headerView;
    QPointer<QToolButton> m_actionMenuButton;
    QPointer<QWidget> m_stackedDetailsContainerView;
    QPointer<TWScrollView> m_scrollView;
    QPointer<TWClipView> m_clipView;
    TWDetailsImageAndTitleAndCreatorViewController *m_pictureAndTitleViewController = nullptr;
    TWDetailsSynopsesViewController *m_synopsesViewController = nullptr;
    TWDetailsCommonSectionViewController *m_fieldsViewController = nullptr;

    TWMediaActionResponder *m_actionResponder;
    int m_actionMenuButtonDefaultItemCount = 0;
    unsigned m_adjustingSectionSeparatorButtons = 0;
    QList<TWDetailsSeparatorButton *> m_sectionSeparatorButtons;
    QList<TWDetailsSeparatorButton *> m_visibleSectionSeparatorButtons;
    QPointer<BKFadedEdgeView> m_topFadedEdgeView;
    QPointer<BKFadedEdgeView> m_bottomFadedEdgeView;
    double m_topFadedEdgeConstant = 0;
    double m_bottomFadedEdgeConstant = 0;
    TWDetailsSeparatorButton *m_lastTopStackedSeparator = nullptr;
    TWDetailsSeparatorButton *m_firstBottomStackedSeparator = nullptr;
    QString m_previousTableTextFieldContentsToEndOfCurrentWordForAutocompletion;
    bool m_hasPreviousText = false;
    bool m_detached = false;
    bool m_hasPresentedValidationError = false;

    std::shared_ptr<foundation::ObservationToken> m_selectionObserver;
    std::shared_ptr<foundation::ObservationToken> m_sourceSelectionObserver;
    quint64 m_customAttributesObserver = 0;
    quint64 m_contextObserver = 0;
    quint64 m_windowObserver = 0;
    QPointer<QWidget> m_completionPopup;
};
