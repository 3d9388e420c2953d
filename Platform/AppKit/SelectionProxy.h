#pragma once

#include "KeyValueObject.h"

#include <functional>

namespace appkit {

// The object a controller answers for "selection": a key reads as the selected objects' common value, or a
// SelectionMarker (none selected, values that differ, a key they do not answer); a key whose values are objects
// reads as a further proxy, so "selection.undoProxy.title" aggregates the whole path. Setting a key sets it on
// every selected object through the controller, as one undo step. Observers of a key hear of the selection
// changing and of any selected object's value changing. Made and owned by its controller; main thread.
class SelectionProxy : public foundation::KeyValueObject {
public:
    struct Source {
        std::function<QVariantList()> selectedObjects;
        std::function<void(const QVariant &value, const QString &keyPath)> setValueForSelection;
        std::function<std::shared_ptr<SelectionProxy>(const QString &keyPath)> proxyForKeyPath;
    };

    SelectionProxy(Source source, QString keyPath);

    QVariant valueForKey(const QString &key) const override;
    QVariant valueForKeyPath(const QString &keyPath) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;
    void setValueForKeyPath(const QVariant &value, const QString &keyPath) override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;
    // Valid when valid for every selected object.
    bool validateValueForKey(QVariant *value, const QString &key, foundation::Error *error) override;
    bool validateValueForKeyPath(QVariant *value, const QString &keyPath, foundation::Error *error) override;

private:
    QString fullKeyPath(const QString &keyPath) const;
    QVariant aggregate(const QString &keyPath) const;

    Source m_source;
    QString m_keyPath; // the path from the selected objects to this proxy; empty for the controller's own
};

} // namespace appkit
