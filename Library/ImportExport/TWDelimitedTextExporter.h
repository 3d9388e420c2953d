#pragma once

#include "TWSelectedFieldExporter.h"

namespace coredata {
class ManagedObject;
}

// One line per exported item with the ticked fields, separated by the chosen delimiter; quoting as the common
// comma-separated form does it. The file is written in UTF-8 or in non-lossy ASCII and revealed afterwards.
class TWDelimitedTextExporter : public TWSelectedFieldExporter {
public:
    explicit TWDelimitedTextExporter(LibraryDocument *document);

    static void registerDefaults();

    QString className() const override { return QStringLiteral("TWDelimitedTextExporter"); }
    QString toolbarItemLabel() const override { return QStringLiteral("Delimited Text"); }

    QIcon toolbarItemImage() const override;

    virtual QString delimiter() const;
    // False: non-lossy ASCII.
    virtual bool outputEncodingIsUTF8() const;

    QString header() const;
    QString rowForMedium(const coredata::ManagedObject &medium) const;
    QString stringByEscapingString(const QString &string) const override;
    // The whole file as text; nullopt when there is no choice of fields yet.
    std::optional<QString> fileText();
    void exportToFile(const QString &path) override;

protected:
    TWDelimitedTextExporter(LibraryDocument *document, const QString &selectedFieldsPreferenceName);
    QWidget *loadView() override;
    // The text of one value in a row, after quoting.
    virtual QString cellForValue(const QVariant &value) const;
};
