#pragma once

#include "ErrorPresentation.h"

#include <QtCore/QByteArray>
#include <QtCore/QMetaProperty>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include <memory>

class QWidget;

namespace foundation {
class Formatter;
class KeyValueObject;
class ObservationToken;
} // namespace foundation

namespace appkit {

class ArrayController;

// How a KeyValueBinding shows and writes its value.
struct KeyValueBindingOptions {
    QVariant nullPlaceholder;
    QVariant multipleValuesPlaceholder;
    QVariant noSelectionPlaceholder;
    QVariant notApplicablePlaceholder;
    // No selection and a key the selection does not answer make the widget read-only, or disabled.
    bool conditionallySetsEditable = true;
    bool conditionallySetsEnabled = false;
    bool continuouslyUpdatesValue = false;
    // Asks the object's validateValueForKeyPath before writing.
    bool validatesImmediately = false;
    // A registered foundation::ValueTransformer between the object's value and the widget's.
    QString valueTransformerName;
    // Turns values into the text a text property shows and typed text back; unreadable text is a
    // formatting error (foundation::CocoaErrorDomain, KeyValueBinding::FormattingError).
    std::shared_ptr<foundation::Formatter> formatter;
};

// Ties a property of a widget ("text", "checked", "value", ...) to a key path of an object, both ways: the widget
// shows the value (or a placeholder for nil and for a selection's markers), and what the user enters is held as a
// pending edit until it is committed (Return or leaving a line edit or spin box, or the editingFinished() signal of
// another widget that has one; at once for other widgets, or with
// continuouslyUpdatesValue), then validated and written. An edit can be committed or discarded from outside, also
// through the array controller it is bound to. Made by bind as a child of the widget, so it ends with it; the
// object must outlive it unless it is a QObject. Main thread only.
class KeyValueBinding : public QObject {
    Q_OBJECT

public:
    using Options = KeyValueBindingOptions;

    enum { FormattingError = 2048 };

    static KeyValueBinding *bind(QWidget *widget, const QByteArray &property, foundation::KeyValueObject *object,
                                 const QString &keyPath, Options options = {});
    ~KeyValueBinding() override;

    const QString &keyPath() const { return m_keyPath; }
    // The widget property the binding ties ("text", "plainText", ...).
    QByteArray propertyName() const { return QByteArray(m_property.name()); }
    bool isEditing() const { return m_editing; }
    // Writes the pending edit; false when it failed (it stays pending, and the error was presented).
    bool commitEditing();
    // Forgets the pending edit and shows the object's value again.
    void discardEditing();

    // Validation and formatting errors go here, with two recovery options: 0 keeps editing, 1 discards the edit.
    // The application's presenter by default; a caller may silence them by recovering with option 1 itself.
    void setErrorPresenter(foundation::ErrorPresenter presenter) { m_errorPresenter = std::move(presenter); }

private slots:
    void widgetValueDidChange();
    void widgetDidEndEditing();

private:
    KeyValueBinding(QWidget *widget, const QByteArray &property, foundation::KeyValueObject *object,
                    const QString &keyPath, Options options);
    void updateWidget();
    void setWidgetValue(const QVariant &value, bool isPlaceholder);
    foundation::KeyValueObject *liveObject() const;
    bool present(const foundation::Error &error);
    void setEditing(bool editing);

    QWidget *m_widget;
    QMetaProperty m_property;
    foundation::KeyValueObject *m_object;
    QPointer<QObject> m_objectAsQObject; // tells when a QObject target has gone
    bool m_objectIsQObject;
    QPointer<ArrayController> m_controller;
    QString m_keyPath;
    Options m_options;
    std::shared_ptr<foundation::ObservationToken> m_observation;
    foundation::ErrorPresenter m_errorPresenter;
    bool m_editing = false;
    bool m_updatingWidget = false;
};

} // namespace appkit
