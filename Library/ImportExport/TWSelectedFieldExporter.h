#pragma once

#include "TWExporter.h"

#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QStringList>

#include <optional>

// An export format whose user ticks the exported fields: the offered fields, sorted by display name, and the
// choice, kept in the format's own defaults key.
class TWSelectedFieldExporter : public TWExporter {
public:
    struct Field {
        QString name;
        QString key;
        bool isSelected = false;
    };
    static constexpr int miniFontSize = 10;

    ~TWSelectedFieldExporter() override;

    QString selectedFieldsPreferenceName() const { return m_selectedFieldsPreferenceName; }
    const std::optional<QStringList> &selectedFields() const { return m_selectedFields; }
    void setSelectedFields(const std::optional<QStringList> &fields) { m_selectedFields = fields; }
    QList<Field> &availableFields() { return m_availableFields; }
    const QList<Field> &availableFields() const { return m_availableFields; }

    void updateSelectedFields();
    void willExport() { updateSelectedFields(); }

    // Every capitalised word: "shelf mark" → "Shelf Mark".
    static QString capitalizedString(const QString &text);

protected:
    // The subclass names its choice key before the fields are built.
    TWSelectedFieldExporter(LibraryDocument *document, const QString &selectedFieldsPreferenceName);

private:
    void buildAvailableFields();

    QString m_selectedFieldsPreferenceName;
    std::optional<QStringList> m_selectedFields;
    QList<Field> m_availableFields;
    QMetaObject::Connection m_inputSourceObservation;
};
