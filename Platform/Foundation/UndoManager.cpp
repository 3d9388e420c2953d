/*
 * Keeps reversible changes as two stacks of groups, where a group is a list of actions to call. A
 * new action goes into the open group, which moves to the undo stack when the outermost grouping
 * level ends, by hand or at the end of an event-loop pass. undo() and redo() take the last group
 * of one stack and pass it through runGroup(), which gathers what the actions register meanwhile
 * into a group for the other stack.
 */
#include "UndoManager.h"

#include "NotificationCenter.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "SystemLog.h"

#include <algorithm>

namespace foundation {

namespace {

void post(const QString &name, const UndoManager *manager)
{
    NotificationCenter::defaultCenter().postNotification(name, manager);
}

QString menuItemTitle(const QString &command, const QString &actionName)
{
    if (actionName.isEmpty())
        return localizedString(command);
    // Command and placeholder are looked up as one string, so a translation can place the action
    // name where its grammar needs it: "Undo" with a name uses the key "Undo %@".
    return stringWithFormat(localizedString(command + QStringLiteral(" %@")), actionName);
}

} // namespace

// The callback captures `this`, so the destructor has to withdraw it. The token is the last member
// declared, so the others are initialised before the loop holds the callback.
UndoManager::UndoManager() : m_endOfPassToken(RunLoop::addEndOfPassAction([this] { endOfEventLoopPass(); })) {}

UndoManager::~UndoManager()
{
    RunLoop::removeEndOfPassAction(m_endOfPassToken);
}

void UndoManager::registerUndoWithTarget(const void *target, Action action)
{
    if (!isUndoRegistrationEnabled())
        return;
    // While undoing or redoing, the grouping level doesn't matter and the redo stack is left
    // alone: clearing it here would make one redo discard the redo steps still waiting.
    if (isCollecting()) {
        m_collecting->actions.append({target, std::move(action)});
        return;
    }
    if (m_groupingLevel == 0) {
        if (!m_groupsByEvent) {
            // Registering outside any group is the caller's mistake; keeping the action as a step of its own
            // loses less than dropping it.
            logToSystem(QStringLiteral("UndoManager: an undo action was registered outside any undo group"));
            m_undoStack.append(Group{{{target, std::move(action)}}, {}});
            m_redoStack.clear();
            return;
        }
        beginUndoGrouping();
        m_closeAtEndOfPass = true;
    }
    m_openGroup->actions.append({target, std::move(action)});
    m_redoStack.clear();
}

void UndoManager::beginUndoGrouping()
{
    // Only the outermost begin makes a group; inner ones just raise the level, so their actions
    // join it. During undo or redo the level is counted without an open group.
    if (m_groupingLevel == 0 && !isCollecting())
        m_openGroup = Group();
    ++m_groupingLevel;
    post(UndoManagerDidOpenUndoGroupNotification, this);
}

void UndoManager::endUndoGrouping()
{
    if (m_groupingLevel == 0) {
        logToSystem(QStringLiteral("UndoManager: endUndoGrouping without a matching beginUndoGrouping"));
        return;
    }
    --m_groupingLevel;
    if (m_groupingLevel == 0) {
        if (m_openGroup) {
            // A group that recorded nothing is dropped, so an empty begin and end adds no step.
            if (!m_openGroup->actions.isEmpty())
                m_undoStack.append(std::move(*m_openGroup));
            m_openGroup.reset();
        }
    }
    post(UndoManagerDidCloseUndoGroupNotification, this);
}

void UndoManager::endOfEventLoopPass()
{
    // The pass's group may have been ended and a new one begun in its place (one group per scanned code); that
    // one ends with the pass too. A group opened by hand inside it keeps it open until a later pass finds it alone.
    if (!m_closeAtEndOfPass)
        return;
    if (m_groupingLevel == 1)
        endUndoGrouping();
    if (m_groupingLevel == 0)
        m_closeAtEndOfPass = false;
}

void UndoManager::setActionName(const QString &actionName)
{
    if (isCollecting())
        m_collecting->actionName = actionName;
    else if (m_openGroup)
        m_openGroup->actionName = actionName;
    else if (!m_undoStack.isEmpty())
        m_undoStack.last().actionName = actionName;
}

QString UndoManager::undoActionName() const
{
    // undo() would close this group and take it first, so its name wins over the stack's. An empty
    // one is passed over because closing it adds no step.
    if (m_openGroup && !m_openGroup->actions.isEmpty())
        return m_openGroup->actionName;
    return m_undoStack.isEmpty() ? QString() : m_undoStack.last().actionName;
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.isEmpty() ? QString() : m_redoStack.last().actionName;
}

QString UndoManager::undoMenuItemTitle() const
{
    return menuItemTitle(QStringLiteral("Undo"), undoActionName());
}

QString UndoManager::redoMenuItemTitle() const
{
    return menuItemTitle(QStringLiteral("Redo"), redoActionName());
}

bool UndoManager::canUndo() const
{
    return !m_undoStack.isEmpty() || (m_openGroup && !m_openGroup->actions.isEmpty());
}

bool UndoManager::canRedo() const
{
    return !m_redoStack.isEmpty();
}

void UndoManager::undo()
{
    if (isCollecting())
        return;
    // Only a top-level group can be closed on the caller's behalf; inside a nested one the caller is mid-change.
    if (m_groupingLevel > 1) {
        logToSystem(QStringLiteral("UndoManager: undo refused while undo groups are nested"));
        return;
    }
    if (m_groupingLevel == 1)
        endUndoGrouping();
    // Tested only now, since closing the group above may have added the one step there is.
    if (m_undoStack.isEmpty())
        return;
    post(UndoManagerWillUndoChangeNotification, this);
    runGroup(m_undoStack, m_redoStack, true);
    post(UndoManagerDidUndoChangeNotification, this);
}

void UndoManager::redo()
{
    if (isCollecting() || m_groupingLevel > 0 || m_redoStack.isEmpty())
        return;
    post(UndoManagerWillRedoChangeNotification, this);
    runGroup(m_redoStack, m_undoStack, false);
    post(UndoManagerDidRedoChangeNotification, this);
}

void UndoManager::runGroup(QList<Group> &from, QList<Group> &to, bool undoing)
{
    // Taken off the stack before anything runs, so actions that change the stacks can't disturb
    // the loop below. The stack must not be empty; both callers check.
    const Group group = from.takeLast();
    bool &flag = undoing ? m_undoing : m_redoing;
    flag = true;
    // Starts with the same name, so undoing "Typing" offers a redo of "Typing" unless an action
    // sets another.
    m_collecting = Group{{}, group.actionName};
    // An action that raises still leaves the manager able to go on, with what was recorded so far.
    struct Finish {
        UndoManager &manager;
        QList<Group> &to;
        bool &flag;
        ~Finish()
        {
            flag = false;
            if (!manager.m_collecting->actions.isEmpty())
                to.append(std::move(*manager.m_collecting));
            manager.m_collecting.reset();
        }
    } finish{*this, to, flag};
    // Newest first: actions registered as A, B, C run as C, B, A, because a later change was made
    // on the state the earlier ones left.
    for (auto action = group.actions.crbegin(); action != group.actions.crend(); ++action)
        action->second();
}

void UndoManager::enableUndoRegistration()
{
    // Registration is on only at exactly 0, so letting the count reach -1 would switch it off.
    if (m_disabledCount == 0) {
        logToSystem(QStringLiteral("UndoManager: enableUndoRegistration without a matching disable"));
        return;
    }
    --m_disabledCount;
}

void UndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    // Emptied rather than reset: the grouping level still counts this group, and the next
    // registration appends to it.
    if (m_openGroup)
        m_openGroup->actions.clear();
}

void UndoManager::removeAllActionsWithTarget(const void *target)
{
    const auto concerns = [target](const std::pair<const void *, Action> &action) { return action.first == target; };
    const auto purge = [&](QList<Group> &stack) {
        for (Group &group : stack)
            group.actions.removeIf(concerns);
        // A group left without actions would be an undo step that does nothing.
        stack.removeIf([](const Group &group) { return group.actions.isEmpty(); });
    };
    purge(m_undoStack);
    purge(m_redoStack);
    if (m_openGroup)
        m_openGroup->actions.removeIf(concerns);
}

} // namespace foundation
