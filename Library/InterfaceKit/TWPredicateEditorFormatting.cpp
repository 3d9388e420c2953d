/*
 * Finds the texts a predicate editor shows for key paths, operators, constants and compound types.
 * The title methods build bracketed keys and hand them to entry, which tries the dictionary and
 * then the string table. Where several keys apply they go from the most specific to the most
 * general, and a plain spelling is used when none has a text. setFormattingDictionary replaces the
 * dictionary, while addStringsFile merges into it.
 */
#include "TWPredicateEditorFormatting.h"

#include "Bundle.h"
#include "Error.h"
#include "PropertyList.h"
#include "PropertyListOpenStepFormat.h"
#include "StringTable.h"
#include "SystemLog.h"

#include <QtCore/QFile>

namespace {
const QString phrasingTable = QStringLiteral("ruleEditorPhrasing");

// This text serves both as part of a key and as the fallback title. A true boolean is looked up as
// "[= YES]", and 15 digits let 0.1 read as 0.1.
QString constantText(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}
} // namespace

bool TWPredicateEditorFormatting::addStringsFile(const QString &name)
{
    const QString path =
        foundation::Bundle::main().pathForResource(name, QStringLiteral("strings"), QStringLiteral("en.lproj"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        foundation::logToSystem(QStringLiteral("Cannot open the row phrasing table %1").arg(name));
        return false;
    }
    foundation::Error error;
    const QVariantMap entries = foundation::PropertyListOpenStepFormat::readStringsTable(file.readAll(), &error);
    if (error) {
        foundation::logToSystem(QStringLiteral("Cannot read the row phrasing table %1").arg(name));
        return false;
    }
    // Entries are merged only after the whole table was read, so a failure leaves the dictionary
    // as it was. A key already present takes the new text.
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        m_dictionary.insert(it.key(), it.value().toString());
    return true;
}

QString TWPredicateEditorFormatting::entry(const QString &key) const
{
    const auto found = m_dictionary.constFind(key);
    if (found != m_dictionary.cend())
        return *found;
    const QString text = foundation::localizedString(key, phrasingTable);
    // A lookup that returns the key itself counts as missing. Callers test isNull, so an empty but
    // non-null text is still an entry.
    return text == key ? QString() : text;
}

QString TWPredicateEditorFormatting::operatorSpelling(foundation::Predicate::Operator op)
{
    return foundation::Predicate::operatorName(op);
}

QString TWPredicateEditorFormatting::leftExpressionTitle(const QString &keyPath) const
{
    const QString text = entry(QLatin1Char('[') + keyPath + QLatin1Char(']'));
    return text.isNull() ? keyPath : text;
}

QString TWPredicateEditorFormatting::operatorTitle(const QString &keyPath, foundation::Predicate::Operator op,
                                                   const QString &kind) const
{
    const QString spelling = operatorSpelling(op);
    // For the key path added of kind date and the operator <=, the keys are "[added <=]", "[date
    // <=]" and "[<=]".
    for (const QString &key : {QStringLiteral("[%1 %2]").arg(keyPath, spelling),
                               QStringLiteral("[%1 %2]").arg(kind, spelling), QStringLiteral("[%1]").arg(spelling)}) {
        const QString text = entry(key);
        if (!text.isNull())
            return text;
    }
    return spelling;
}

QString TWPredicateEditorFormatting::constantTitle(const QString &keyPath, const QVariant &value) const
{
    const QString shown = constantText(value);
    for (const QString &key : {QStringLiteral("[%1 = %2]").arg(keyPath, shown), QStringLiteral("[= %1]").arg(shown)}) {
        const QString text = entry(key);
        if (!text.isNull())
            return text;
    }
    return shown;
}

QString TWPredicateEditorFormatting::compoundTitle(foundation::Predicate::CompoundType type) const
{
    using Type = foundation::Predicate::CompoundType;
    const QString key = type == Type::And ? QStringLiteral("[AND]")
                        : type == Type::Or ? QStringLiteral("[OR]")
                                           : QStringLiteral("[NOT]");
    const QString text = entry(key);
    // Without an entry the brackets are cut off, so "[AND]" shows as AND.
    return text.isNull() ? key.mid(1, key.size() - 2) : text;
}

QString TWPredicateEditorFormatting::compoundRowsTitle() const
{
    const QString text = entry(QStringLiteral("[compound rows]"));
    return text.isNull() ? QStringLiteral("of the following are true") : text;
}

const TWPredicateEditorFormatting &TWPredicateEditorFormatting::defaultFormatting()
{
    static const TWPredicateEditorFormatting formatting;
    return formatting;
}
