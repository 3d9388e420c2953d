#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

class LibraryDocument;
class TWFlatFileColumnMapping;
class TWFlatFileImporter;
class TWManagedPhysicalMedium;

// Turns the remaining records of a flat file into new owned items, in one undoable step. The column assignment is
// compiled once into handlers, each bound to its key, format and columns; every record then makes one item and
// runs every handler on it. Main thread.
class TWFlatFileRecordImport {
public:
    static constexpr int progressPanelContinueCode = -1002;
    static constexpr qsizetype progressPanelThreshold = 1001;

    // The document's progress panel, as the import drives it; the window installs the real one.
    struct ProgressPanel {
        std::function<void(const QString &title)> begin;
        // Returns the panel's modal-loop answer: progressPanelContinueCode while the user has not cancelled.
        std::function<int(double progress)> report;
        std::function<void()> end;
    };
    static ProgressPanel &progressPanel();

    using Handler = std::function<void(TWManagedPhysicalMedium &, const QStringList &record)>;
    using Indexes = QList<qsizetype>;

    TWFlatFileRecordImport(LibraryDocument *document, TWFlatFileImporter &importer,
                           const TWFlatFileColumnMapping &mapping);

    // The sheet's state the import reads.
    QStringList columnNames;
    bool importFirstRow = false;
    QString importedMediaType; // empty: "Mixed types"
    bool hideMediaTypeWarning = true;

    // False when nothing can be imported (the media-type warning then shows).
    bool finishImport();
    const QList<std::shared_ptr<TWManagedPhysicalMedium>> &importedItems() const { return m_imported; }

    // Building blocks, shared with the tests.
    Indexes columnsOfKey(const QString &key) const;
    static QString stringWithFormat(const QString &format, const QStringList &arguments);
    static qint64 integerValue(const QString &text);
    static double doubleValue(const QString &text);
    static bool boolValue(const QString &text);
    static std::optional<QDateTime> dateValue(const QString &text);

private:
    QList<Handler> compileHandlers(bool *failed);

    LibraryDocument *m_document;
    TWFlatFileImporter &m_importer;
    const TWFlatFileColumnMapping &m_mapping;
    QList<std::shared_ptr<TWManagedPhysicalMedium>> m_imported;
};
