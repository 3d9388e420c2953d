#pragma once

#include "TWRuleEditor.h"

#include <QtCore/QPointer>

class QPropertyAnimation;

// A rule editor as tall as its rows, whose height glides over 0.2 s when rows are added or removed (so a
// container laid out around it grows and shrinks smoothly), and that never removes its first row, so it is never
// left empty. While a drop is performed it follows the rows at once. Main thread only.
class TWForceAnimationAndNoDeleteLastRuleEditor : public TWRuleEditor {
    Q_OBJECT
    Q_PROPERTY(double intrinsicHeight READ intrinsicHeight WRITE setIntrinsicHeight)

public:
    explicit TWForceAnimationAndNoDeleteLastRuleEditor(QWidget *parent = nullptr);
    ~TWForceAnimationAndNoDeleteLastRuleEditor() override;

    // No intrinsic width (-1), and intrinsicHeight.
    QSize intrinsicContentSize() const;
    QSize sizeHint() const override { return intrinsicContentSize(); }
    double intrinsicHeight() const { return m_intrinsicHeight; }
    void setIntrinsicHeight(double height);

    // An animation of the key "intrinsicHeight" (0.2 s, ease in and out), none for other keys; the caller owns it.
    static QPropertyAnimation *defaultAnimationForKey(const QString &key);

    unsigned disableAutomaticHeightCalculations() const { return m_disableAutomaticHeightCalculations; }
    bool acceptingDrop() const { return m_acceptingDrop; }
    // The height animation under way, if any.
    QPropertyAnimation *heightAnimation() const;

    void bind(const QByteArray &binding, foundation::KeyValueObject *object, const QString &keyPath,
              const appkit::KeyValueBindingOptions &options) override;
    bool performDragOperation(const QMimeData *data, int destinationRow) override;
    // Animated when `animate` is true and no drop is under way; otherwise the height follows at once.
    void insertRowAtIndex(int index, RowType rowType, int parentRow, bool animate) override;
    // Row 0 stays. Without animation the height follows at once.
    void removeRowsAtIndexes(const QList<int> &indexes, bool includeSubrows, bool animate);
    // Animated.
    void removeRowsAtIndexes(const QList<int> &indexes, bool includeSubrows) override;
    // Sets the height to the rows' at once.
    void fixIntrinsicHeight();

protected:
    void observeValueForKeyPath(const QString &keyPath) override;
    bool rowCanBeRemoved(int row) const override;

private:
    double heightOfRows() const;
    void animateHeight();

    unsigned m_disableAutomaticHeightCalculations = 0;
    bool m_acceptingDrop = false;
    double m_intrinsicHeight = 0;
    QPointer<QPropertyAnimation> m_heightAnimation;
};
