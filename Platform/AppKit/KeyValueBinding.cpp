/*
 * Keeps a widget property and an object's key path in step. Changes of the object arrive through
 * the observation and go to updateWidget(), which applies the transformer, the formatter and the
 * placeholders; changes by the user mark an edit as pending, and commitEditing() takes the value
 * back the opposite way before writing it. Two flags keep the directions apart: one holds off the
 * object's changes while an edit is pending, the other ignores the signals caused by the binding's
 * own writes. An array controller, if that is the object, is told when edits begin and end.
 */
#include "KeyValueBinding.h"

#include "ArrayController.h"
#include "Error.h"
#include "Formatter.h"
#include "KeyValueObject.h"
#include "ObservationToken.h"
#include "SelectionMarker.h"
#include "StringTable.h"
#include "ValueTransformer.h"

#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

namespace appkit {

// Answers null when the widget or object is missing or the widget lacks the property, so the
// constructor can look the property up without checking.
KeyValueBinding *KeyValueBinding::bind(QWidget *widget, const QByteArray &property, foundation::KeyValueObject *object,
                                       const QString &keyPath, Options options)
{
    if (!widget || !object || widget->metaObject()->indexOfProperty(property.constData()) < 0)
        return nullptr;
    return new KeyValueBinding(widget, property, object, keyPath, std::move(options));
}

KeyValueBinding::KeyValueBinding(QWidget *widget, const QByteArray &property, foundation::KeyValueObject *object,
                                 const QString &keyPath, Options options)
    : QObject(widget), m_widget(widget),
      m_property(widget->metaObject()->property(widget->metaObject()->indexOfProperty(property.constData()))),
      m_object(object), m_objectAsQObject(dynamic_cast<QObject *>(object)), m_objectIsQObject(m_objectAsQObject),
      m_controller(dynamic_cast<ArrayController *>(object)), m_keyPath(keyPath), m_options(std::move(options)),
      m_errorPresenter(foundation::presentErrorApplicationModal)
{
    // The notify signal is what starts an edit, so a property without one is shown but never
    // written back. The signal is known only at run time, hence the connection through
    // meta-methods.
    if (m_property.hasNotifySignal()) {
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("widgetValueDidChange()"));
        connect(widget, m_property.notifySignal(), this, slot);
    }
    // Text is committed when the user ends the edit; other controls commit each change.
    if (auto *lineEdit = qobject_cast<QLineEdit *>(widget))
        connect(lineEdit, &QLineEdit::editingFinished, this, [this] { commitEditing(); });
    else if (auto *spinBox = qobject_cast<QAbstractSpinBox *>(widget))
        connect(spinBox, &QAbstractSpinBox::editingFinished, this, [this] { commitEditing(); });
    else if (widget->metaObject()->indexOfSignal("editingFinished()") >= 0)
        // Other text controls that say when an edit ends commit then, like a line edit.
        connect(widget, SIGNAL(editingFinished()), this, SLOT(widgetDidEndEditing()));
    else
        m_options.continuouslyUpdatesValue = true;
    // While an edit is pending the object's changes must not overwrite what the user is typing;
    // committing or discarding refreshes the widget afterwards.
    m_observation = object->observe(keyPath, {}, [this](const foundation::KeyValueChange &) {
        if (!m_editing)
            updateWidget();
    });
    updateWidget();
}

KeyValueBinding::~KeyValueBinding()
{
    // The controller was handed this pointer when an edit began, so it has to be told to let go
    // before the binding is destroyed.
    if (m_controller)
        m_controller->objectDidEndEditing(this);
    m_observation->invalidate(); // safe when the object has gone: it took its observations along
}

foundation::KeyValueObject *KeyValueBinding::liveObject() const
{
    // The end of a QObject shows in the guarded pointer. For any other object nothing tells, so
    // the pointer is returned as it is and the object has to outlive the binding.
    return !m_objectIsQObject || m_objectAsQObject ? m_object : nullptr;
}

void KeyValueBinding::updateWidget()
{
    foundation::KeyValueObject *object = liveObject();
    if (!object)
        return;
    QVariant value;
    try {
        // A key path the object cannot answer is shown as not applicable instead of letting the
        // exception escape into the caller or the observation.
        value = object->valueForKeyPath(m_keyPath);
    } catch (const foundation::KeyValueCodingException &) {
        value = selectionMarkerValue(SelectionMarker::NotApplicable);
    }
    const std::optional<SelectionMarker> marker = selectionMarkerInValue(value);
    // Multiple values are not counted as unavailable: the widget stays usable, so the user can
    // enter one value for the whole selection.
    const bool unavailable = marker == SelectionMarker::NoSelection || marker == SelectionMarker::NotApplicable;
    if (m_options.conditionallySetsEnabled)
        m_widget->setEnabled(!unavailable);
    // The check matters because setProperty() would otherwise add a dynamic property of that name
    // without any effect on the widget.
    if (m_options.conditionallySetsEditable && m_widget->metaObject()->indexOfProperty("readOnly") >= 0)
        m_widget->setProperty("readOnly", unavailable);
    if (marker == SelectionMarker::NoSelection)
        setWidgetValue(m_options.noSelectionPlaceholder, true);
    else if (marker == SelectionMarker::MultipleValues)
        setWidgetValue(m_options.multipleValuesPlaceholder, true);
    else if (marker == SelectionMarker::NotApplicable)
        setWidgetValue(m_options.notApplicablePlaceholder, true);
    else {
        // Runs before the test for nil, so a transformer may turn nil into a value or a value into
        // nil; the formatter only sees what is left after that.
        if (!m_options.valueTransformerName.isEmpty()) {
            if (const auto transformer =
                    foundation::ValueTransformer::valueTransformerForName(m_options.valueTransformerName))
                value = transformer->transformedValue(value);
        }
        if (foundation::isNil(value))
            setWidgetValue(m_options.nullPlaceholder, true);
        else if (m_options.formatter)
            setWidgetValue(m_options.formatter->stringForObjectValue(value), false);
        else
            setWidgetValue(value, false);
    }
}

void KeyValueBinding::setWidgetValue(const QVariant &value, bool isPlaceholder)
{
    // Writing the property emits its notify signal, and without this flag widgetValueDidChange()
    // would take the binding's own write for an edit by the user.
    m_updatingWidget = true;
    const bool showsPlaceholderText =
        qstrcmp(m_property.name(), "text") == 0 && m_widget->metaObject()->indexOfProperty("placeholderText") >= 0;
    if (showsPlaceholderText) {
        // A text field shows placeholders greyed out, and never as text the user could commit.
        m_widget->setProperty("placeholderText", isPlaceholder ? value.toString() : QString());
        m_property.write(m_widget, isPlaceholder ? QString() : value.toString());
    } else {
        // A value that does not convert is written as the property type's default: an absent
        // placeholder unchecks a bool property and sets an int property to 0.
        QVariant shown = value;
        if (!shown.isValid() || !shown.convert(m_property.metaType()))
            shown = QVariant(m_property.metaType());
        m_property.write(m_widget, shown);
    }
    m_updatingWidget = false;
}

void KeyValueBinding::widgetValueDidChange()
{
    if (m_updatingWidget)
        return;
    // Has to come before the commit, which does nothing unless an edit is pending.
    setEditing(true);
    if (m_options.continuouslyUpdatesValue)
        commitEditing();
}

// A named slot, because the string-based connection in the constructor cannot take a lambda.
void KeyValueBinding::widgetDidEndEditing()
{
    commitEditing();
}

void KeyValueBinding::setEditing(bool editing)
{
    m_editing = editing;
    // Runs for each change by the user, so a controller can hear of several beginnings before a
    // single end.
    if (!m_controller)
        return;
    if (editing)
        m_controller->objectDidBeginEditing(this);
    else
        m_controller->objectDidEndEditing(this);
}

bool KeyValueBinding::present(const foundation::Error &error)
{
    // Keeps the error's description and other details but replaces its recovery options. The order
    // of the titles must match that of the blocks below: 0 is OK, 1 is Discard Change.
    QVariantMap userInfo = error.userInfo();
    userInfo.insert(foundation::LocalizedRecoveryOptionsErrorKey,
                    QStringList{foundation::localizedString(QStringLiteral("OK")),
                                foundation::localizedString(QStringLiteral("Discard Change"))});
    // Guarded, since a presenter may run the recovery block after the binding has gone.
    const QPointer<KeyValueBinding> self(this);
    userInfo.insert(foundation::RecoveryBlocksErrorKey,
                    QVariant::fromValue(foundation::RecoveryBlocks{[] { return true; },
                                                                   [self] {
                                                                       if (self)
                                                                           self->discardEditing();
                                                                       return true;
                                                                   }}));
    // An attempter that came with the error would answer for its own options, not for the two set
    // here.
    userInfo.remove(foundation::RecoveryAttempterErrorKey);
    if (m_errorPresenter)
        m_errorPresenter(foundation::Error(error.domain(), error.code(), userInfo));
    // False also after Discard Change, because the value was not written.
    return false;
}

bool KeyValueBinding::commitEditing()
{
    // Nothing pending counts as success, so a second editingFinished, as when focus leaves after
    // Return, does no harm.
    if (!m_editing)
        return true;
    foundation::KeyValueObject *object = liveObject();
    // With the object gone the edit stays pending and no error is presented.
    if (!object)
        return false;
    QVariant value = m_property.read(m_widget);
    // Undoes the steps of updateWidget() in reverse order: first the formatter parses the text,
    // then the transformer is reversed.
    if (m_options.formatter) {
        QString description;
        QVariant parsed;
        if (!m_options.formatter->getObjectValue(&parsed, value.toString(), &description))
            return present(foundation::Error(foundation::CocoaErrorDomain, FormattingError,
                                             {{foundation::LocalizedDescriptionKey, description}}));
        value = parsed;
    }
    if (!m_options.valueTransformerName.isEmpty()) {
        const auto transformer = foundation::ValueTransformer::valueTransformerForName(m_options.valueTransformerName);
        // A transformer that only works one way is passed over, and the value goes on as it was
        // read.
        if (transformer && transformer->allowsReverseTransformation())
            value = transformer->reverseTransformedValue(value);
    }
    if (m_options.validatesImmediately) {
        foundation::Error error;
        // Validation gets the value by pointer and may replace it; the replacement is what is
        // written below.
        if (!object->validateValueForKeyPath(&value, m_keyPath, &error))
            return present(error);
    }
    // Ends the edit before the write: the write can trigger the observation, which skips the
    // update while an edit is pending.
    setEditing(false);
    object->setValueForKeyPath(value, m_keyPath);
    // Shows what the object now holds, which may differ from the typed text after parsing,
    // validation or formatting.
    updateWidget();
    return true;
}

void KeyValueBinding::discardEditing()
{
    // Also fine with nothing pending: the widget is just refreshed. Choosing Discard Change in an
    // error leads here too.
    setEditing(false);
    updateWidget();
}

} // namespace appkit
