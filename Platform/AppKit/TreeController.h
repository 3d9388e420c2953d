#pragma once

#include "KeyValueObject.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QItemSelectionModel>

#include <memory>
#include <vector>

namespace foundation {
class ObservationToken;
}

namespace appkit {

// An outline of objects: the content objects are the top rows, and each object's children are what its children
// key path answers. The controller observes every node's children and turns each change into the fewest row
// removals, moves and insertions, so outline views keep their expansion and selection. A QObject owned by its
// parent; main thread only.
class TreeController : public QAbstractItemModel, public foundation::KeyValueObject {
    Q_OBJECT

public:
    enum Role { ObjectRole = Qt::UserRole + 1 };

    explicit TreeController(QObject *parent = nullptr);
    ~TreeController() override;

    const QString &childrenKeyPath() const { return m_childrenKeyPath; }
    void setChildrenKeyPath(const QString &keyPath);
    QVariantList content() const;
    void setContent(const QVariantList &objects);
    // The outline's columns; none: one column whose cells are the objects themselves.
    void setColumnKeyPaths(const QStringList &keyPaths);

    QModelIndex indexOfObject(const QVariant &object) const;
    // Moves the node to `row` of another node (or of the top level when `newParent` is invalid), changing both
    // children collections; views see one move.
    void moveNode(const QModelIndex &node, const QModelIndex &newParent, int row);

    QItemSelectionModel *selectionModel() const { return m_selectionModel; }
    QVariantList selectedObjects() const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    QVariant valueForKey(const QString &key) const override;

private:
    struct Node {
        QVariant object;
        Node *parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
        std::shared_ptr<foundation::ObservationToken> observation;
    };

    std::unique_ptr<Node> makeNode(const QVariant &object, Node *parent);
    QVariantList childObjects(const QVariant &object) const;
    void setChildObjects(Node *node, const QVariantList &objects);
    void syncChildren(Node *node, const QVariantList &objects);
    QModelIndex indexOfNode(const Node *node) const;
    Node *nodeAt(const QModelIndex &index) const;
    static int rowOf(const Node *node);

    QString m_childrenKeyPath = QStringLiteral("children");
    QStringList m_columnKeyPaths;
    std::unique_ptr<Node> m_root;
    QItemSelectionModel *m_selectionModel;
    bool m_movingNode = false;
};

} // namespace appkit
