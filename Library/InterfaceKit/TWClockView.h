#pragma once

#include <QtCore/QDateTime>
#include <QtWidgets/QWidget>

// An analogue clock face showing the time of a date (local time, Gregorian calendar): a grey rim and two hands,
// scaled to the view's width. Without a date it shows the rim alone. Main thread.
class TWClockView : public QWidget {
    Q_OBJECT
public:
    explicit TWClockView(QWidget *parent = nullptr);

    QDateTime date() const { return m_date; }
    void setDate(const QDateTime &date);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QDateTime m_date;
};
