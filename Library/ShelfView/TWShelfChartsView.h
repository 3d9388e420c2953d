#pragma once

#include <QtCore/QAbstractItemModel>
#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace appkit {
class ArrayController;
}

// The charts style of a shelf for now: a bar chart of the shelf's arranged items per media type, named by the
// types' plural names, redrawn whenever the arranged items change while it follows an array controller. A name too
// long for the labels' third of the chart ends in an ellipsis and shows whole as its tooltip. Owned by the shelf's
// tab view; main thread only.
class TWShelfChartsView : public QWidget {
    Q_OBJECT
public:
    struct Bar {
        QString mediaType;
        QString title; // the type's plural name
        int count = 0;
        bool operator==(const Bar &) const = default;
    };

    explicit TWShelfChartsView(QWidget *parent = nullptr);
    ~TWShelfChartsView() override;

    // Follows the controller's arranged items; null stops following (the bars stay as they were).
    void setArrayController(appkit::ArrayController *controller);
    appkit::ArrayController *arrayController() const { return m_model ? m_arrayController : nullptr; }
    // One bar per type present, in the native types' order, then other types by name.
    const QList<Bar> &bars() const { return m_bars; }
    void reloadBars();

    QSize sizeHint() const override;

    // Where each bar's row is drawn: its label as shown (cut with an ellipsis when longer than the labels' room),
    // the whole title, the bar and the count.
    struct BarRow {
        QRect labelRect;
        QString label;
        QString title;
        QRectF barRect;
        QRectF countRect;
        int count = 0;
    };
    QList<BarRow> barRows() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    appkit::ArrayController *m_arrayController = nullptr;
    QPointer<QAbstractItemModel> m_model; // tells whether the controller still exists
    QList<QMetaObject::Connection> m_connections;
    QList<Bar> m_bars;
};
