#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include "RunLoop.h"

#include <functional>
#include <optional>
#include <utility>

namespace foundation {

inline const QString UndoManagerWillUndoChangeNotification = QStringLiteral("NSUndoManagerWillUndoChangeNotification");
inline const QString UndoManagerDidUndoChangeNotification = QStringLiteral("NSUndoManagerDidUndoChangeNotification");
inline const QString UndoManagerWillRedoChangeNotification = QStringLiteral("NSUndoManagerWillRedoChangeNotification");
inline const QString UndoManagerDidRedoChangeNotification = QStringLiteral("NSUndoManagerDidRedoChangeNotification");
inline const QString UndoManagerDidOpenUndoGroupNotification =
    QStringLiteral("NSUndoManagerDidOpenUndoGroupNotification");
inline const QString UndoManagerDidCloseUndoGroupNotification =
    QStringLiteral("NSUndoManagerDidCloseUndoGroupNotification");

// Records how to reverse changes, in groups that the Undo and Redo commands take one at a time. Everything
// registered during one pass of the event loop forms one group unless groups are opened by hand; groups nest, and
// an inner group belongs to the outer one. Actions registered while undoing form the redo group, and those
// registered while redoing the next undo group. The notifications above go to the default notification centre
// with this manager as their object. Owned by its document; main thread only.
class UndoManager {
public:
    using Action = std::function<void()>;

    UndoManager();
    ~UndoManager();
    UndoManager(const UndoManager &) = delete;
    UndoManager &operator=(const UndoManager &) = delete;

    // `target` identifies whom the action concerns, for removeAllActionsWithTarget: an object, or for class-level
    // actions (which carry UUID strings and dictionaries rather than objects) a tag of the class.
    void registerUndoWithTarget(const void *target, Action action);
    // The call of `function` with copies of `arguments`, made when the action runs.
    template <class Function, class... Arguments>
    requires(sizeof...(Arguments) > 0) void registerUndoWithTarget(const void *target, Function function,
                                                                   Arguments... arguments)
    {
        registerUndoWithTarget(target,
                               Action([function = std::move(function), ... arguments = std::move(arguments)]() mutable {
                                   std::invoke(function, arguments...);
                               }));
    }

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return m_groupingLevel; }
    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool groupsByEvent) { m_groupsByEvent = groupsByEvent; }

    // Names the group being built (the redo group while undoing), else the last group on the undo stack.
    void setActionName(const QString &actionName);
    QString undoActionName() const;
    QString redoActionName() const;
    QString undoMenuItemTitle() const;
    QString redoMenuItemTitle() const;

    bool canUndo() const;
    bool canRedo() const;
    // Closes the open top-level group first, whether the event-loop pass or the caller opened it, so that it is the
    // step undone; refused while groups are nested.
    void undo();
    void redo();
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }

    // Nests: registration resumes after as many enables as disables.
    void disableUndoRegistration() { ++m_disabledCount; }
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disabledCount == 0; }

    void removeAllActions();
    void removeAllActionsWithTarget(const void *target);

private:
    struct Group {
        QList<std::pair<const void *, Action>> actions;
        QString actionName;
    };

    void endOfEventLoopPass();
    bool isCollecting() const { return m_undoing || m_redoing; }
    void runGroup(QList<Group> &from, QList<Group> &to, bool undoing);

    QList<Group> m_undoStack;
    QList<Group> m_redoStack;
    std::optional<Group> m_openGroup;  // while groupingLevel > 0, outside undo and redo
    std::optional<Group> m_collecting; // while undoing or redoing
    int m_groupingLevel = 0;
    int m_disabledCount = 0;
    bool m_groupsByEvent = true;
    bool m_closeAtEndOfPass = false;
    bool m_undoing = false;
    bool m_redoing = false;
    RunLoop::Token m_endOfPassToken = 0;
};

} // namespace foundation
