#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>

#include <memory>

class QAbstractItemDelegate;
class QWidget;
class TWLAbstractMediumSearchResultTableCellView;
class TWSearchResultsViewController;

// Item cells of the search popover kept for the next rows and the next popovers: a one-letter search shows a popover
// full of item rows at once, and making each cell's widgets anew (then laying them out and polishing them for the
// first time) is a good part of the first keystroke's work. Cells not in use wait, hidden, with nothing bound. Main
// thread only.
class TWSearchResultCellViewPool : public QObject {
    Q_OBJECT
public:
    explicit TWSearchResultCellViewPool(QObject *parent = nullptr);
    ~TWSearchResultCellViewPool() override;

    // A cell working for `controller`: a waiting one, or a new one.
    TWLAbstractMediumSearchResultTableCellView *takeCell(TWSearchResultsViewController *controller);
    // Unbinds the cell and has it wait for the next row.
    void giveBack(TWLAbstractMediumSearchResultTableCellView *cell);
    // Makes and polishes cells until `count` wait, ahead of the first popover.
    void makeCellsAhead(int count);
    // Where cells wait: their parent while they wait.
    QWidget *waitingRoom() const { return m_waitingRoom.get(); }

    // For a results table: lets go of the cells the table no longer shows, giving the pool's kind back to it (while
    // the pool lasts) and deleting the others.
    QAbstractItemDelegate *makeItemDelegate(QObject *parent);

private:
    std::unique_ptr<QWidget> m_waitingRoom;
    QList<TWLAbstractMediumSearchResultTableCellView *> m_waiting;
};
