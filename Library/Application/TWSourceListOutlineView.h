#pragma once

#include <QtWidgets/QTreeView>

#include <memory>

class TWRootSource;
class TWSourceViewController;
class QStandardItem;
class QStandardItemModel;

namespace foundation {
class ObservationToken;
}

// The source list in the window's left pane: the root source's headers with their sources below, the root's
// selection shown and changed here. Owned by the library window; main thread only.
class TWSourceListOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit TWSourceListOutlineView(QWidget *parent = nullptr);
    ~TWSourceListOutlineView() override;

    // Shows the root's tree and follows its selection; the root outlives the view or clears it first.
    void setRootSource(TWRootSource *rootSource);
    // Whether the list had to scroll to show the source.
    bool scrollSourceToVisible(TWSourceViewController *source, bool animate);

private:
    void rebuild();
    void appendSources(QStandardItem *parent, TWSourceViewController *source);
    QModelIndex indexOfSource(const TWSourceViewController *source) const;
    void showRootSelection();
    void selectionDidChange();

    QStandardItemModel *m_model;
    TWRootSource *m_rootSource = nullptr;
    std::shared_ptr<foundation::ObservationToken> m_selectionObservation;
    bool m_showingRootSelection = false;
};
