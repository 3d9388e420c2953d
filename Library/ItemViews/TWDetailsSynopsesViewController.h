#pragma once

#include "TWDetailsCommonSectionViewController.h"

#include <QtCore/QList>

#include <memory>

class QVBoxLayout;
class TWManagedAbstractSynopsis;
class TWManagedPhysicalMedium;
class TWSynopsisCellView;

// The inspector's synopses section: a table of the shown item's descriptions, the user's own first (editable in
// edit mode), the downloaded ones below. A click on a row expands it to its full text; another click collapses it.
// The user's description is created only once the user has typed one. Owned by its inspector; main thread only.
class TWDetailsSynopsesViewController : public TWDetailsCommonSectionViewController {
    Q_OBJECT
public:
    // A row's plain height, and the text a collapsed row shows.
    static constexpr int rowHeight = 72;
    static constexpr int collapsedTextHeight = 45;

    explicit TWDetailsSynopsesViewController(QObject *parent = nullptr);
    ~TWDetailsSynopsesViewController() override;

    void setEditingDetails(bool editingDetails) override;
    void reset() override;

    // The synopses shown, sorted by "order"; a null entry stands for the user's description not yet written.
    appkit::ArrayController *synopsesArrayController() const { return m_synopsesArrayController; }
    void setSynopsesArrayController(appkit::ArrayController *controller) { m_synopsesArrayController = controller; }
    int numberOfRows() const { return int(m_rows.size()); }
    std::shared_ptr<TWManagedAbstractSynopsis> synopsisAtRow(int row) const;
    TWSynopsisCellView *cellViewAtRow(int row) const;
    int overrideRow() const { return m_overrideRow; }
    int overrideRowTextFieldHeight() const { return m_overrideRowTextFieldHeight; }
    int editingUserSynopsisTextFieldHeight() const { return m_editingUserSynopsisTextFieldHeight; }

    // The table's delegate: rows are selected only in edit mode (row 0); a click elsewhere expands or collapses.
    bool tableViewShouldSelectRow(int row);
    int tableViewHeightOfRow(int row) const;
    // The user's description grows while typed.
    void controlTextDidChange(QWidget *field);
    // Stores what was typed into the user's description (creating it for a first text), as one undo step.
    void commitUserSynopsisEdit();

protected:
    QWidget *loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reloadData();
    void _calculateUserSynopsisRowHeight();
    void _calculateOverrideRowHeight();
    void _clearOverrideRow();
    void noteHeightOfRowChanged(int row);
    std::shared_ptr<TWManagedPhysicalMedium> shownMedium() const;

    appkit::ArrayController *m_synopsesArrayController;
    QWidget *m_tableView = nullptr;
    QVBoxLayout *m_tableLayout = nullptr;
    QList<std::shared_ptr<TWManagedAbstractSynopsis>> m_rows;
    QList<TWSynopsisCellView *> m_cells;
    int m_overrideRow = -1;
    int m_overrideRowTextFieldHeight = 0;
    int m_editingUserSynopsisTextFieldHeight = 0;
    int m_selectedRow = -1;
    bool m_userSynopsisEdited = false;
    std::weak_ptr<TWManagedPhysicalMedium> m_editedMedium;
    quint64 m_synopsisDidChangeObserver = 0;
};
