#pragma once

#include "KeyValueObject.h"

#include <QtCore/QMetaType>
#include <QtWidgets/QTableView>

// The rows a table shows, as a location and a length.
struct TWRowRange {
    quint64 location = 0;
    quint64 length = 0;
    friend bool operator==(const TWRowRange &, const TWRowRange &) = default;
};
Q_DECLARE_METATYPE(TWRowRange)

// A table that publishes which rows are inside its visible rectangle, so controllers load covers and other data only
// for those. Observable under "visibleRowRange" (a TWRowRange) and "visibleRowIndexes" (a list of row numbers), which
// depends on it. Owned by its parent widget; main thread only.
class TWVisibleRowRangeTableView : public QTableView, public foundation::KeyValueObject {
    Q_OBJECT

public:
    explicit TWVisibleRowRangeTableView(QWidget *parent = nullptr);
    ~TWVisibleRowRangeTableView() override;

    TWRowRange visibleRowRange() const { return m_visibleRowRange; }
    void setVisibleRowRange(const TWRowRange &range);
    QList<int> visibleRowIndexes() const;
    static QStringList keyPathsForValuesAffectingVisibleRowIndexes();

    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

protected:
    // Called whenever the table's place in its window changes: scrolling, resizing and relayout.
    void renewGState();
    // The rows inside the visible rectangle.
    TWRowRange rowsInVisibleRect() const;

    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    TWRowRange m_visibleRowRange;
};
