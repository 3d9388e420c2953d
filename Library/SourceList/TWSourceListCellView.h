#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <limits>
#include <memory>

class TWSourceViewController;
namespace foundation {
class ObservationToken;
}

// What every cell view of a source-list row offers its row: the source it shows (its object value), the editing
// transition value the row passes on, the row size and whether the row's background is dark (selected). The row
// view owns its cell; main thread only.
class TWSourceListCellView : public QWidget {
    Q_OBJECT
public:
    explicit TWSourceListCellView(QWidget *parent = nullptr);
    ~TWSourceListCellView() override;

    TWSourceViewController *objectValue() const;
    // Re-runs every observer of the source; null stops them.
    virtual void setObjectValue(TWSourceViewController *objectValue);

    double editingTransitionValue() const { return m_editingTransitionValue; }
    virtual void setEditingTransitionValue(double editingTransitionValue);

    // 1 small, 2 medium, 3 large (TWSourceListOutlineView::RowSizeStyle).
    int rowSizeStyle() const { return m_rowSizeStyle; }
    virtual void setRowSizeStyle(int rowSizeStyle);

    bool hasDarkBackground() const { return m_darkBackground; }
    virtual void setDarkBackground(bool dark);

protected:
    // Observes a key path of the object value for as long as it stays the object value.
    void observeObjectValue(const QString &keyPath, bool initial, std::function<void()> action);
    // Called after the object value changed, with the old observers gone.
    virtual void objectValueDidChange() {}
    // The row's title and count for assistive technology, on this view and on the row.
    void updateAccessibleText();

private:
    QPointer<TWSourceViewController> m_objectValue;
    QList<std::shared_ptr<foundation::ObservationToken>> m_observers;
    double m_editingTransitionValue = 0.0;
    int m_rowSizeStyle = 2;
    bool m_darkBackground = false;
};
