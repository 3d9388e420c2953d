#include "StringFolding.h"

#include <QtCore/QCollator>
#include <QtCore/QLocale>

#include <optional>

namespace foundation {

QString foldedString(const QString &string, FoldingOptions options)
{
    const bool width = options.testFlag(FoldingOption::WidthInsensitive);
    const QString::NormalizationForm decomposed = width ? QString::NormalizationForm_KD : QString::NormalizationForm_D;
    QString result = string.normalized(decomposed);
    if (options.testFlag(FoldingOption::CaseInsensitive))
        result = result.toCaseFolded();
    if (options.testFlag(FoldingOption::DiacriticInsensitive))
        result.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return result.normalized(QString::NormalizationForm_C);
}

// QCollator is not thread-safe; one per thread, renewed when the default locale changes.
const QCollator &localizedStandardCollator()
{
    thread_local std::optional<QCollator> collator;
    // The C locale collates by code point, without numbers; English keeps the neutral order with them.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    if (!collator || collator->locale() != locale) {
        collator.emplace(locale);
        collator->setCaseSensitivity(Qt::CaseInsensitive);
        collator->setNumericMode(true);
    }
    return *collator;
}

int localizedStandardCompare(const QString &a, const QString &b)
{
    return localizedStandardCollator().compare(a, b);
}

} // namespace foundation
