#pragma once

#include <QtCore/QDate>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <optional>

class QColor;
class QPainter;

// The loan badge: a diagonal "Out" sash over the corner of a lent item's picture or row, "Late!" once the due date
// has passed, or just a coloured corner triangle. Clicks go through it to what lies beneath. The list rows, the
// details header and the search results each own theirs. Main thread only.
class TWOutBadgeView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QVariant dueDate READ dueDate WRITE setDueDate)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize)

public:
    explicit TWOutBadgeView(QWidget *parent = nullptr);

    // The loan's due date (a QDate or QDateTime); null, or a selection marker, draws nothing.
    const QVariant &dueDate() const { return m_dueDate; }
    void setDueDate(const QVariant &dueDate);
    bool drawAsTriangleOnly() const { return m_drawAsTriangleOnly; }
    // Takes effect at the next redraw.
    void setDrawAsTriangleOnly(bool triangleOnly) { m_drawAsTriangleOnly = triangleOnly; }
    // Points of the badge's text; 0 means 12.
    double fontSize() const { return m_fontSize; }
    void setFontSize(double fontSize);

    // The due date's day in the local time zone; none for nil and for selection markers.
    static std::optional<QDate> dueDay(const QVariant &dueDate);
    // Late once the due day lies before `today`.
    static bool isLate(const QDate &dueDay, const QDate &today);
    static QColor badgeColor(bool late);
    // Draws a badge into `bounds` as the view does; table rows draw theirs without a widget each.
    static void drawBadge(QPainter &painter, const QRectF &bounds, const QVariant &dueDate, bool triangleOnly,
                          double fontSize);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariant m_dueDate;
    bool m_drawAsTriangleOnly = false;
    double m_fontSize = 0;
};
