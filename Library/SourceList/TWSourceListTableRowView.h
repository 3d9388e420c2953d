#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

class QToolButton;
class TWGhostSourceBox;
class TWSlidingToggleView;
class TWSourceListCellView;
class TWSourceListGrabberImageView;
class TWSourceListOutlineView;
class TWSourceViewController;
namespace appkit {
class KeyValueBinding;
}
namespace foundation {
class ObservationToken;
}

// One row of the source list, holding its cell view and the controls of editing mode: the delete button at the
// leading edge, the drag handle or the on/off toggle at the trailing edge, and a background box. The controls
// follow the outline view's editing transition value: at 0 they wait one control's width outside the row, at 1 they
// sit in place, and in between they slide. A ghost row draws a dashed box instead. The row also carries the
// disclosure button of a row with children, and draws the selection. Owned by the outline view (its index widget);
// main thread only.
class TWSourceListTableRowView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double editingTransitionValue READ editingTransitionValue WRITE setEditingTransitionValue)
    Q_PROPERTY(double widthOfTrailingControls READ widthOfTrailingControls NOTIFY widthOfTrailingControlsChanged)
public:
    enum class Kind { Standard, Ghost };

    explicit TWSourceListTableRowView(Kind kind = Kind::Standard, QWidget *parent = nullptr);
    ~TWSourceListTableRowView() override;

    Kind kind() const { return m_kind; }
    QWidget *editingModeBackgroundBox() const { return m_editingModeBackgroundBox; }
    QToolButton *deleteButton() const { return m_deleteButton; }
    TWSourceListGrabberImageView *dragHandle() const { return m_dragHandle; }
    TWSlidingToggleView *toggleView() const { return m_toggleView; }
    // Null for rows that are not ghost rows.
    TWGhostSourceBox *ghostBox() const { return m_ghostBox; }
    QToolButton *disclosureButton() const { return m_disclosureButton; }
    // The current constants of the controls' positions, in points.
    double deleteButtonLeadingConstraint() const { return m_deleteButtonLeading; }
    double trailingControlsConstraint() const { return m_trailingControls; }

    TWSourceViewController *sourceViewController() const;
    // Re-runs every observer of the row for the new source.
    void setSourceViewController(TWSourceViewController *source);
    // The handle's width for a reorderable source, else the toggle's for a toggleable one, else 0.
    double widthOfTrailingControls() const;

    // NaN before the row follows the outline view.
    double editingTransitionValue() const { return m_editingTransitionValue; }
    void setEditingTransitionValue(double editingTransitionValue);
    // Follows the outline view's editingTransitionValue from now on, starting with its current value.
    void bindEditingTransitionValue(TWSourceListOutlineView *outlineView);
    void unbindEditingTransitionValue();
    bool isEditingTransitionValueBound() const { return m_transitionConnection; }

    TWSourceListOutlineView *outlineView() const;
    void setOutlineView(TWSourceListOutlineView *outlineView);
    TWSourceListCellView *cellView() const;
    // Takes the cell (a TWSourceListCellView) and gives it the row's source as object value.
    void setCellView(QWidget *cellView);
    void clearCellObjectValues();

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isGroupRowStyle() const { return m_groupRowStyle; }
    void setGroupRowStyle(bool groupRowStyle);
    // A selected row of an ordinary source draws a dark background; its contents turn light.
    bool hasDarkInteriorBackground() const { return m_selected && !m_groupRowStyle; }
    void setRowSizeStyle(int rowSizeStyle);
    int rowSizeStyle() const { return m_rowSizeStyle; }

    QSize sizeHint() const override;
    // The list shows its rows again on every layout; the row of a source being dragged to a new place stays hidden.
    void setVisible(bool visible) override;

public slots:
    void userPressedDelete();

signals:
    void widthOfTrailingControlsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateForSelectionState();
    void updateDisclosureButtonHiddenState();
    void updateToggleBinding();
    void toggleExpansion();
    void layoutSubviews();
    void dropObservers();

    Kind m_kind;
    QWidget *m_editingModeBackgroundBox;
    TWGhostSourceBox *m_ghostBox = nullptr;
    QToolButton *m_deleteButton;
    TWSourceListGrabberImageView *m_dragHandle;
    TWSlidingToggleView *m_toggleView;
    QToolButton *m_disclosureButton;
    QPointer<TWSourceListCellView> m_cellView;
    QPointer<TWSourceViewController> m_sourceViewController;
    QPointer<TWSourceListOutlineView> m_outlineView;
    QPointer<appkit::KeyValueBinding> m_toggleBinding;
    QPointer<TWSourceViewController> m_toggleBoundSource;
    QList<std::shared_ptr<foundation::ObservationToken>> m_observers;
    QMetaObject::Connection m_transitionConnection;
    QList<QMetaObject::Connection> m_outlineConnections;
    double m_editingTransitionValue;
    double m_deleteButtonLeading;
    double m_trailingControls;
    bool m_selected = false;
    bool m_groupRowStyle = false;
    int m_rowSizeStyle = 2;
};
