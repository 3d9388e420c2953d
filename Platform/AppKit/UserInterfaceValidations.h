#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QPointer>
#include <QtCore/QString>

namespace appkit {

// A menu item or control being validated: the action it sends and its tag, and what validation may change about
// it. Validation starts from the item's current title, state and visibility.
struct UserInterfaceItem {
    QByteArray action;
    int tag = 0;
    QString title;
    Qt::CheckState state = Qt::Unchecked;
    bool hidden = false;
    QPointer<QObject> sender; // the QAction or control itself, when there is one
};

// Implemented by a responder that decides, beyond taking an action, whether an item sending it is enabled now.
// A responder that takes the action without implementing this enables every item. Main thread only.
class UserInterfaceValidations {
public:
    virtual ~UserInterfaceValidations() = default;
    // Answers whether the item is enabled; may change its title, state and visibility.
    virtual bool validateUserInterfaceItem(UserInterfaceItem &item) = 0;
};

} // namespace appkit
