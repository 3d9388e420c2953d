/*
 * Lets a test set a source's row state directly and watch how the outline view responds. Most
 * answers come from plain public fields, while count and progress change through setters that
 * announce the new value. itemFor links a model item to its source by raw pointer, so the source
 * must outlive the item. The delegate records the row views it is told about and then passes each
 * call on to its base class.
 */
#pragma once

// Fake sources, a fake delegate and a small item model for the tests of the source list's views: sources with
// settable row states, fed to the outline view the way the root's model feeds it (the source in SourceRole).

#include "TWSourceListOutlineModel.h"
#include "TWSourceListOutlineView.h"
#include "TWSourceListOutlineViewDelegate.h"
#include "TWSourceListTableRowView.h"
#include "TWSourceViewController.h"

#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QStandardItemModel>

#include <memory>

namespace views_test {

class FakeViewSource : public TWSourceViewController {
public:
    // The source has no managed object, so it can be made without a document or library.
    explicit FakeViewSource(TWSourceViewController *parent, const QString &title = {})
        : TWSourceViewController(parent, nullptr)
    {
        setTitle(title);
    }

    // Writing these fields announces nothing. Set them before the view reads the row, or make the
    // view read it again.
    bool header = false;
    bool ghost = false;
    bool deletable = false;
    bool reorderable = false;
    bool toggleable = false;
    bool duplicable = false;
    QString editorClass;
    QIcon iconImage;
    int deleteRequests = 0;
    int duplicateRequests = 0;

    bool drawAsHeader() const override { return header; }
    bool isGhostSource() const override { return ghost; }
    bool canBeToggled() const override { return toggleable; }
    bool isDeletableByUser() const override { return deletable; }
    bool isReorderableByUser() const override { return reorderable; }
    QString editingPopoverViewControllerClass() const override { return editorClass; }
    QIcon icon() const override { return iconImage; }
    quint64 count() const override { return m_count; }
    double normalizedProgress() const override { return m_progress; }
    bool userRequestsDelete() override
    {
        // Only counts the request and reports success; the source stays among its parent's
        // children.
        ++deleteRequests;
        return true;
    }
    bool canDuplicateChildSource(const TWSourceViewController *) const override { return duplicable; }
    std::shared_ptr<TWSourceViewController> userRequestsDuplicateChildSource(TWSourceViewController *) override
    {
        // Counts the request and returns null, so no copy ever joins the children.
        ++duplicateRequests;
        return nullptr;
    }

    void setCount(quint64 count)
    {
        // The assignment runs inside changeValueForKey, so observers of "count" hear of it;
        // writing m_count directly would leave them with the old number.
        changeValueForKey(QStringLiteral("count"), [&] { m_count = count; });
    }
    void setProgress(double progress)
    {
        changeValueForKey(QStringLiteral("normalizedProgress"), [&] { m_progress = progress; });
    }

    std::shared_ptr<FakeViewSource> addChild(const QString &title)
    {
        auto child = std::make_shared<FakeViewSource>(this, title);
        // The list is copied, extended and set as a whole, so the change goes through
        // setChildSources. Until then the child knows its parent but is not yet among its
        // children.
        TWSourceList children = childSources();
        children.append(child);
        setChildSources(children);
        return child;
    }

private:
    quint64 m_count = 0;
    double m_progress = 1.0;
};

class FakeDelegate : public TWSourceListOutlineViewDelegate {
public:
    TWSourceViewController *displayed = nullptr;
    // Raw pointers that keep nothing alive. Count or compare them, but do not dereference a
    // removed row view without knowing that it still exists.
    QList<TWSourceListTableRowView *> added;
    QList<TWSourceListTableRowView *> removed;
    int enteredDrags = 0;

    TWSourceViewController *sourceForDisplay() const override { return displayed; }
    void outlineViewDidAddRowView(TWSourceListOutlineView *outlineView, TWSourceListTableRowView *rowView,
                                  int row) override
    {
        added.append(rowView);
        // The base class is still called, so recording does not replace its own handling of the
        // row.
        TWSourceListOutlineViewDelegate::outlineViewDidAddRowView(outlineView, rowView, row);
    }
    void outlineViewDidRemoveRowView(TWSourceListOutlineView *outlineView, TWSourceListTableRowView *rowView,
                                     int row) override
    {
        removed.append(rowView);
        TWSourceListOutlineViewDelegate::outlineViewDidRemoveRowView(outlineView, rowView, row);
    }
};

// An item model that can announce a whole reload, as the root's model does for a new snapshot.
class ReloadableModel : public QStandardItemModel {
public:
    // Nothing changes between the two calls. The items stay the same, but attached views must drop
    // their state and persistent indexes become invalid.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }
};

inline QStandardItem *itemFor(TWSourceViewController *source)
{
    // The title is copied now, so a later setTitle on the source does not reach the item. The
    // caller owns the item until a model takes it.
    auto *item = new QStandardItem(source->title());
    // Stored as a QObject pointer, so a reader must ask the variant for that type and cast back to
    // the source.
    item->setData(QVariant::fromValue(static_cast<QObject *>(source)), TWSourceListOutlineModel::SourceRole);
    return item;
}

// A square icon of one colour with a darker rim, standing in for a source's image.
inline QIcon solidIcon(const QColor &color)
{
    // A new pixmap has undefined content, so it is cleared before the rounded square is drawn.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(QPen(color.darker(140), 2));
    painter.drawRoundedRect(QRectF(3, 3, 26, 26), 5, 5);
    painter.end();
    return QIcon(pixmap);
}

} // namespace views_test
