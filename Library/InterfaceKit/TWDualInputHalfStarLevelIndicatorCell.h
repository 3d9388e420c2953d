#pragma once

#include <QtWidgets/QStyledItemDelegate>

class QPainter;

// The star rating of item views, drawn in tables (as their delegate) and by a LevelIndicator control. It shows two
// ratings: the item's own (the value) and, only while the own rating is unset, a second one carried in the critical
// value, in another glyph and colour. Stars are tinted by rating (green from 3 up, red below) and embossed with a
// one-pixel shadow; an unrated cell outside a table is dimmed. A view, or an ancestor, whose dynamic property
// "vibrantAppearance" is true draws vibrant: no shadow and no tint of the own rating. Main thread only.
class TWDualInputHalfStarLevelIndicatorCell : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The model role a table gives the second rating in; the value is the edit role's.
    static constexpr int CriticalValueRole = Qt::UserRole + 0x125;
    // Below it a rating counts as unset, and from it the second rating counts as set.
    static constexpr float UnsetRatingThreshold = 0.05f;

    explicit TWDualInputHalfStarLevelIndicatorCell(QObject *parent = nullptr);
    ~TWDualInputHalfStarLevelIndicatorCell() override;

    double doubleValue() const { return m_value; }
    void setDoubleValue(double value) { m_value = value; }
    // The value's whole part.
    qint64 integerValue() const { return qint64(m_value); }
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double maxValue) { m_maxValue = maxValue; }
    double criticalValue() const { return m_criticalValue; }
    void setCriticalValue(double criticalValue) { m_criticalValue = criticalValue; }

    // True while forced, else whether the row or control shows as selected.
    bool isHighlighted() const;
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    // A counter, so that nested forcing works.
    qint64 forceHighlighted() const { return m_forceHighlighted; }
    void setForceHighlighted(qint64 forceHighlighted) { m_forceHighlighted = forceHighlighted; }

    // The focus ring surrounds the whole cell.
    void drawFocusRingMaskWithFrame(QPainter *painter, const QRectF &frame, QWidget *controlView) const;
    QRectF focusRingMaskBoundsForFrame(const QRectF &frame, QWidget *controlView) const;

    void drawWithFrame(QPainter *painter, const QRectF &frame, QWidget *controlView) const;

    // The rating a click at x within the frame sets: the slot under it, counted from 1.
    double valueForPosition(double x, const QRectF &frame) const;

    // Item delegate: draws the edit role's rating; clicks set it, and the editor is a keyboard-operable control.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    // Stars up to the value, and marks in the empty slots while highlighted or focused.
    void drawPlatformRating(QPainter &painter, const QRectF &frame, const QColor &color, bool showEmptySlots) const;
    void drawSecondRating(QPainter &painter, const QRectF &frame) const;

    // Per-draw state: a table sets it from each row before drawing.
    mutable double m_value = 0;
    double m_maxValue = 5;
    mutable double m_criticalValue = 0;
    mutable bool m_highlighted = false;
    mutable qint64 m_forceHighlighted = 0;
};
