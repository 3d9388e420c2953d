/*
 * Maps between the text a binding holds and the chosen item: setSelectedObject() looks up the
 * index for a value, and selectedObject() reads the value back from the index. The change signal
 * is raised from QComboBox::activated, which setCurrentIndex() does not emit, so a value written
 * by the binding is not reported back as a user's choice.
 */
#include "TWDetailsFieldsPopUpButton.h"

#include "KeyValueComparison.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionComboBox>

TWDetailsFieldsPopUpButton::TWDetailsFieldsPopUpButton(QWidget *parent) : TWMediaTableViewPopUpButton(parent)
{
    connect(this, &QComboBox::activated, this, [this](int) { emit selectedObjectChanged(); });
}

TWDetailsFieldsPopUpButton::~TWDetailsFieldsPopUpButton() = default;

QString TWDetailsFieldsPopUpButton::selectedObject() const
{
    return currentIndex() >= 0 ? itemData(currentIndex()).toString() : QString();
}

int TWDetailsFieldsPopUpButton::indexOfItemWithRepresentedObject(const QVariant &object) const
{
    // A null object means no item, even when the list holds an entry without data, such as a
    // separator.
    if (!object.isValid() || object.isNull())
        return -1;
    for (int index = 0; index < count(); ++index) {
        if (foundation::valuesAreEqual(itemData(index), object))
            return index;
    }
    return -1;
}

void TWDetailsFieldsPopUpButton::setSelectedObject(const QString &object)
{
    const int index = indexOfItemWithRepresentedObject(object);
    // With index -1 selectedObject() answers a null string, not this placeholder.
    setPlaceholderText(index < 0 ? object : QString());
    setCurrentIndex(index);
    updateGeometry();
}

QSize TWDetailsFieldsPopUpButton::sizeHint() const
{
    QSize size = TWMediaTableViewPopUpButton::sizeHint();
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QSize text(fontMetrics().horizontalAdvance(placeholderText()), fontMetrics().height());
        size = size.expandedTo(style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this));
    }
    return size;
}
