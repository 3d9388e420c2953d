#pragma once

#include "TWExporter.h"

#include <QtCore/QVariantMap>

#include <memory>

class QTextDocument;
class TWManagedAbstractMedium;

// Writes the exported items as a bibliography in an RTF file, one entry per item, laid out by a citation style
// from the bundle's styles file; authors are split into name parts and formatted by the style's author rules.
class TWBibliographyExporter : public TWExporter {
public:
    static inline const QString styleDefaultsKey = QStringLiteral("TWBibliographyExporterStyle");
    static inline const QString defaultStyleName = QStringLiteral("MLA");

    explicit TWBibliographyExporter(LibraryDocument *document);
    ~TWBibliographyExporter() override;

    static void registerDefaults();

    QString className() const override { return QStringLiteral("TWBibliographyExporter"); }
    QString defaultFileExtension() const override { return QStringLiteral("rtf"); }
    QString toolbarItemLabel() const override { return QStringLiteral("Bibliography"); }

    QIcon toolbarItemImage() const override;

    // The styles file, read on first use; tests may give their own.
    const QVariantMap &bibliographyStylesDictionary();
    void setBibliographyStylesDictionary(const QVariantMap &styles)
    {
        m_styles = styles;
        m_stylesLoaded = true;
    }
    QStringList styles();
    // The chosen style's name; a name the styles file lacks falls back to "MLA".
    QString styleName();
    QVariantMap styleDictionary();
    // The sample entry of the chosen style, as rich text.
    std::unique_ptr<QTextDocument> styleReference();

    // One entry as rich text.
    std::unique_ptr<QTextDocument> bibliographyForMedium(const TWManagedAbstractMedium &medium);
    QString formattedAuthors(const QString &creatorsCompositeString);
    static QString formattedTitle(const QString &title);
    static QString formattedPublisher(const QString &publishers);
    static QString yearFromDate(const QVariant &date);

    // The whole bibliography of the media to export.
    std::unique_ptr<QTextDocument> bibliography();
    void exportToFile(const QString &path) override;

protected:
    QWidget *loadView() override;

private:
    QVariantMap m_styles;
    bool m_stylesLoaded = false;
};
