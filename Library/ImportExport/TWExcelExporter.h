#pragma once

#include "TWDelimitedTextExporter.h"

#include <functional>

// Comma-separated values in UTF-8, opened afterwards in the desktop's default application for text/csv. That
// application evaluates cells, so text that would start a formula is written with a leading apostrophe.
class TWExcelExporter : public TWDelimitedTextExporter {
public:
    struct ReceivingApplication {
        QString path; // the application's desktop entry or program
        QString name; // its display name
    };

    explicit TWExcelExporter(LibraryDocument *document);

    // How the default application for text/csv is found; asked once per process. Tests replace it.
    static std::function<std::optional<ReceivingApplication>()> &applicationLookup();
    static void forgetReceivingApplication();
    static std::optional<ReceivingApplication> receivingApplication();

    QString className() const override { return QStringLiteral("TWExcelExporter"); }
    QString defaultFileExtension() const override { return QStringLiteral("csv"); }
    QString pathToReceivingApplication() const override;
    // The receiving application's name, else "Spreadsheet".
    QString toolbarItemLabel() const override;
    // The spreadsheet icon with an arrow over it when an application receives the file, else the icon of "csv".
    QIcon toolbarItemImage() const override;

    QString delimiter() const override { return QStringLiteral(","); }
    bool outputEncodingIsUTF8() const override { return true; }

    // Text starting with "=", "+", "-" or "@" gets a leading apostrophe; numbers stay as they are.
    static QString neutralizedFormulaText(const QString &text);

protected:
    QWidget *loadView() override;
    QString cellForValue(const QVariant &value) const override;
};
