#pragma once

#include "TWMediaTableViewPopUpButton.h"

#include <QtCore/QVariant>

// The pop-up button of a details row (the country, the media type): its items carry their represented objects, and
// the bound value is the represented object of the chosen item. A value no item represents (a placeholder such as
// "differing values") shows as the button's placeholder text with no item chosen. Owned by the fields section's
// view; main thread only.
class TWDetailsFieldsPopUpButton : public TWMediaTableViewPopUpButton {
    Q_OBJECT
    Q_PROPERTY(
        QString selectedObject READ selectedObject WRITE setSelectedObject NOTIFY selectedObjectChanged USER true)

public:
    explicit TWDetailsFieldsPopUpButton(QWidget *parent = nullptr);
    ~TWDetailsFieldsPopUpButton() override;

    // Represented objects are codes and type names: text.
    QString selectedObject() const;
    void setSelectedObject(const QString &object);
    // Wide enough for a placeholder shown in place of an item, too.
    QSize sizeHint() const override;

    // The first item representing the object; -1 for none.
    int indexOfItemWithRepresentedObject(const QVariant &object) const;

signals:
    // Only when the user chooses an item.
    void selectedObjectChanged();
};
