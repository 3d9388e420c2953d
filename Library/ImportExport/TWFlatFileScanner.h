#pragma once

#include <QtCore/QString>

#include <functional>

// A reading position over one text with a set of characters skipped before each token (never inside one).
// The flat-file parser reads the whole file in place through one of these. One thread at a time.
class TWFlatFileScanner {
public:
    using CharacterSet = std::function<bool(QChar)>;

    TWFlatFileScanner() = default;
    explicit TWFlatFileScanner(QString text) : m_text(std::move(text)) {}

    const QString &string() const { return m_text; }
    qsizetype scanLocation() const { return m_location; }
    void setScanLocation(qsizetype location) { m_location = qBound<qsizetype>(0, location, m_text.size()); }
    void setCharactersToBeSkipped(CharacterSet set) { m_skipped = std::move(set); }
    const CharacterSet &charactersToBeSkipped() const { return m_skipped; }

    // True when only skipped characters remain.
    bool isAtEnd() const;

    // Each skips first; each returns false (and leaves the position after the skip) when nothing was read.
    bool scanString(const QString &string);
    bool scanUpToString(const QString &string, QString *into);
    bool scanCharactersFromSet(const CharacterSet &set, QString *into);
    bool scanUpToCharactersFromSet(const CharacterSet &set, QString *into);

    static bool isLineBreak(QChar c);
    static bool isWhitespace(QChar c);   // horizontal spaces and the tab
    static bool isAlphanumeric(QChar c); // letters, marks and digits of any script

private:
    void skip();

    QString m_text;
    qsizetype m_location = 0;
    CharacterSet m_skipped;
};
