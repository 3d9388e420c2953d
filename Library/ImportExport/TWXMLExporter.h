#pragma once

#include "TWExporter.h"

#include <QtCore/QByteArray>

#include <functional>
#include <optional>

// Writes the exported items as an XML property list, one dictionary of scalar, text and date attributes per item;
// with a style sheet chosen, the list is transformed and the result written instead. Style sheets run without
// access to other files, folders or the network.
class TWXMLExporter : public TWExporter {
public:
    static inline const QString styleSheetDefaultsKey = QStringLiteral("TWXMLExporterXSLTPathPreference");

    explicit TWXMLExporter(LibraryDocument *document);

    // Asks the user for read access to the style sheet; the window installs the real question.
    static std::function<bool(const QString &path, const QString &message)> &requestReadPermission();

    QString className() const override { return QStringLiteral("TWXMLExporter"); }
    QString defaultFileExtension() const override { return QStringLiteral("xml"); }
    QString toolbarItemLabel() const override { return QStringLiteral("XML"); }

    QIcon toolbarItemImage() const override;

    void clearXSLT();
    // nullopt when serialisation fails (logged).
    static std::optional<QByteArray> propertyListForMedia(const MediaList &media);
    // The media's property list transformed by the style sheet at the path; nullopt with the error set on failure.
    static std::optional<QByteArray> transformedData(const QByteArray &propertyList, const QString &styleSheetPath,
                                                     foundation::Error *error);
    void exportToFile(const QString &path) override;

protected:
    QWidget *loadView() override;
};
