#pragma once

#include "TWFlatFileScanner.h"

#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

namespace foundation {
class Error;
}

// The reading half of the flat-file import: the chosen file becomes text, the delimiter, brackets and escaping are
// guessed from it, and the parser turns it into records of fields. The sheet binds its controls to the settings;
// every change asks for a new preview through previewRequested. Main thread.
class TWFlatFileImporter {
public:
    enum Escaping : qint32 { EscapingNone = 0, EscapingDoubled = 1, EscapingBackslash = 2 };
    static constexpr quint64 maximumNumberOfColumns = 200;

    TWFlatFileImporter() = default;
    virtual ~TWFlatFileImporter() = default;

    // Settings (each stores only a different value and then asks for a preview).
    qint32 selectedDelimiterIndex() const { return m_selectedDelimiterIndex; }
    void setSelectedDelimiterIndex(qint32 index);
    QString stringDelimiter() const { return m_stringDelimiter; }
    // A tab selects index 0, a comma index 1 (both clear the custom text); anything else is the custom delimiter.
    void setStringDelimiter(const QString &delimiter);
    QString fieldDelimiter() const;
    QString openingBracket() const { return m_openingBracket; }
    void setOpeningBracket(const QString &bracket);
    QString closingBracket() const { return m_closingBracket; }
    void setClosingBracket(const QString &bracket);
    qint32 literalEscaping() const { return m_literalEscaping; }
    void setLiteralEscaping(qint32 escaping);
    bool allRowsHaveTheSameNumberOfColumns() const { return m_allRowsHaveTheSameNumberOfColumns; }
    void setAllRowsHaveTheSameNumberOfColumns(bool same);
    bool ignoreBullets() const { return m_ignoreBullets; }
    void setIgnoreBullets(bool ignore);
    quint64 numberOfColumns() const { return m_numberOfColumns; }
    void setNumberOfColumns(quint64 count);

    QUrl importedFileURL() const { return m_importedFileURL; }
    // Reads the file, detects the settings and asks for a preview. A file that cannot be read presents its error
    // through presentError and stays invalid.
    void setImportedFileURL(const QUrl &url);
    bool fileIsInvalid() const { return m_fileIsInvalid; }
    // Takes text as the file would have given it (prefix removal, detection, preview); for the sheet's own tests
    // and for text that does not come from a file.
    void setImportedText(const QString &text);

    TWFlatFileScanner &scanner() { return m_scanner; }
    QString sampleRecordString() const;

    // The preview and the import put the cursor at the start and call this before reading records.
    void setCharactersToBeSkipped();
    QStringList nextRecord();
    std::optional<QString> nextField();
    QString lastField();
    QString literalField();

    // Hooks for the sheet.
    std::function<void()> previewRequested;
    std::function<void(const foundation::Error &)> presentError;
    int previewHoldCount() const { return m_previewHold; }

protected:
    virtual void willChangeNumberOfColumns(quint64 /*count*/) {}
    void loadPreviewIfNotHeld();
    void holdPreview() { ++m_previewHold; }
    void releasePreview() { --m_previewHold; }

private:
    void takeText(QString text);
    void detectDelimiterAndBrackets();
    void detectEscaping();

    qint32 m_selectedDelimiterIndex = 0;
    QString m_stringDelimiter;
    QString m_openingBracket;
    QString m_closingBracket;
    qint32 m_literalEscaping = EscapingNone;
    bool m_allRowsHaveTheSameNumberOfColumns = true;
    bool m_ignoreBullets = true;
    quint64 m_numberOfColumns = 0;
    QUrl m_importedFileURL;
    bool m_fileIsInvalid = false;
    TWFlatFileScanner m_scanner;
    int m_previewHold = 0;
};
