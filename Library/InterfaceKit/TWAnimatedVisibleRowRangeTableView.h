#pragma once

#include "OrderedSet.h"
#include "TWVisibleRowRangeTableView.h"

#include <QtCore/QFlags>
#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace foundation {
class ObservationToken;
}

// A table whose rows follow a bound content array and move, slide in or slide out when the content changed only by
// reordering, by insertions or by removals; any other change, and every change while an import runs, reloads the
// rows at once. Rows are told apart by identity keys: a string row by its text, a catalogue object by its UUID, any
// other object by its address. Its model is its own (one row per content object, ObjectRole giving the object and
// each column showing its key path of it). Owned by its parent widget; main thread only.
class TWAnimatedVisibleRowRangeTableView : public TWVisibleRowRangeTableView {
    Q_OBJECT

public:
    using IdentityKey = std::variant<QString, quintptr>;
    enum RowAnimationOption {
        AnimationNone = 0x0,
        AnimationEffectFade = 0x1,
        AnimationEffectGap = 0x2,
        AnimationSlideUp = 0x10,
        AnimationSlideDown = 0x20,
        AnimationSlideLeft = 0x30,
        AnimationSlideRight = 0x40,
    };
    Q_DECLARE_FLAGS(RowAnimationOptions, RowAnimationOption)

    explicit TWAnimatedVisibleRowRangeTableView(QWidget *parent = nullptr);
    ~TWAnimatedVisibleRowRangeTableView() override;

    // The content binding: the rows are the collection at the key path of the object ("arrangedObjects" of an array
    // controller), reloaded whenever it changes. Binding reloads at once.
    void bindContent(foundation::KeyValueObject *observedObject, const QString &observedKeyPath);
    void unbindContent();
    foundation::KeyValueObject *contentObservedObject() const;
    const QString &contentObservedKeyPath() const { return m_observedKeyPath; }
    // The table's columns, each showing its key path of the row's object.
    void setColumnKeyPaths(const QStringList &keyPaths);

    // Brings the rows up to the content, animated where the change allows it.
    virtual void reloadData();
    const std::optional<foundation::OrderedSet<IdentityKey>> &objectPointersFromLastReloadData() const
    {
        return m_objectPointersFromLastReloadData;
    }
    static IdentityKey identityKeyForObject(const QVariant &object);

    // Whether an import of an earlier version's library is running; the importer registers its answer here.
    static void setImportRunningQuery(std::function<bool()> query);
    static bool isImportRunning();

protected:
    QVariantList contentObjects() const;
    // The plain reload: every row at once.
    virtual void reloadRowsWithoutAnimation(const QVariantList &content);
    virtual void moveRowAtIndex(int oldIndex, int newIndex);
    virtual void insertRowsAtIndexes(const QList<int> &indexes, const QVariantList &content,
                                     RowAnimationOptions options);
    virtual void removeRowsAtIndexes(const QList<int> &indexes, RowAnimationOptions options);
    // Views placed in a row being removed let go of their object before they slide away.
    void clearObjectValuesOfRowViews(int row);

private:
    class Rows;
    // Takes the content's objects for rows whose identity stayed, telling views where the object itself changed.
    void adoptContentObjects(const QVariantList &content);

    Rows *m_rows;
    foundation::KeyValueObject *m_observedObject = nullptr;
    QPointer<QObject> m_observedQObject;
    bool m_observedIsQObject = false;
    QString m_observedKeyPath;
    std::shared_ptr<foundation::ObservationToken> m_contentObservation;
    std::optional<foundation::OrderedSet<IdentityKey>> m_objectPointersFromLastReloadData;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TWAnimatedVisibleRowRangeTableView::RowAnimationOptions)
