/*
 * Decodes a whole message by splitting it into raw fields and pairing each with the interpretation
 * held for its tag, guessing one where none is known. Guesses are kept in the transformer once the
 * message has decoded completely, so decoding changes the state that source text, persistence and
 * label lookup read. A per-thread depth count spans nested decoding and tells guessing code when
 * to stop going deeper.
 */
#include "KPXProtocolBufferInterpretedFieldsTransformer.h"

#include "PropertyList.h"

#include <QtCore/QScopeGuard>

namespace {

// Counts the valueWithData calls now active on this thread, over all transformer objects, so
// decoding a nested message through another transformer still adds to it.
thread_local int t_decodingDepth = 0;

} // namespace

std::shared_ptr<KPXProtocolBufferInterpretedFieldsTransformer>
KPXProtocolBufferInterpretedFieldsTransformer::interpretedFieldsTransformer()
{
    return std::make_shared<KPXProtocolBufferInterpretedFieldsTransformer>();
}

std::shared_ptr<KPXProtocolBufferInterpretedFieldsTransformer>
KPXProtocolBufferInterpretedFieldsTransformer::valueTransformerWithInterpretations(
    const QList<std::shared_ptr<KPXInterpretation>> &interpretations)
{
    auto transformer = interpretedFieldsTransformer();
    for (const auto &interpretation : interpretations) {
        // Null entries and interpretations without a tag are skipped, as there is no key to file
        // them under.
        if (interpretation && interpretation->fieldTag())
            transformer->m_interpretationsByTag.insert(*interpretation->fieldTag(), interpretation);
    }
    return transformer;
}

bool KPXProtocolBufferInterpretedFieldsTransformer::mayGuessNestedMessages()
{
    // The outermost message already counts as 1, so the answer is still true at depth 99 and turns
    // false at 100.
    return t_decodingDepth < MaximumGuessedNestingDepth;
}

std::shared_ptr<KPXInterpretation>
KPXProtocolBufferInterpretedFieldsTransformer::interpretationForFieldLabel(const QString &label) const
{
    std::shared_ptr<KPXInterpretation> found;
    for (const auto &interpretation : m_interpretationsByTag) {
        if (interpretation->fieldLabel() != label)
            continue;
        // A second match makes the label ambiguous, so neither is returned.
        if (found)
            return nullptr;
        found = interpretation;
    }
    return found;
}

QVariant KPXProtocolBufferInterpretedFieldsTransformer::valueWithData(const QByteArray &data) const
{
    ++t_decodingDepth;
    // Lowers the count on every way out, early returns and exceptions included; a missed decrement
    // would use up nesting depth for all later messages on the thread.
    const auto leave = qScopeGuard([] { --t_decodingDepth; });

    const auto rawFields = KPXProtocolBufferField::rawFieldsWithData(data);
    if (!rawFields)
        return {};
    // Guesses go into a copy, so a message that fails halfway leaves the transformer's
    // interpretations as they were.
    auto working = m_interpretationsByTag;
    bool learned = false;
    KPXInterpretedFieldList fields;
    fields.reserve(rawFields->size());
    for (const KPXProtocolBufferField &rawField : *rawFields) {
        auto interpretation = working.value(rawField.fieldTag());
        // Filled in, if at all, while guessing; for a tag already known it reaches
        // fieldWithInterpretation still invalid.
        QVariant guessedValue;
        if (!interpretation) {
            interpretation = KPXInterpretation::interpretationForField(rawField, &guessedValue);
            if (!interpretation)
                return {};
            // Stored at once so that a repeated tag within this message uses the first guess
            // instead of making another.
            working.insert(rawField.fieldTag(), interpretation);
            learned = true;
        }
        // One mismatch rejects the whole message: if tag 1 is first met as a varint and later as
        // Fixed32, the result is nil.
        if (interpretation->wireFormat() != rawField.wireFormat())
            return {};
        auto field = KPXInterpretedField::fieldWithInterpretation(interpretation, guessedValue, rawField.valueData());
        if (!field)
            return {};
        fields.append(std::move(field));
    }
    if (learned)
        m_interpretationsByTag = working;
    return QVariant::fromValue(fields);
}

QByteArray KPXProtocolBufferInterpretedFieldsTransformer::dataWithValue(const QVariant &value) const
{
    if (!isOfValueClass(value))
        return {};
    return KPXInterpretedField::protocolBufferDataWithFields(value.value<KPXInterpretedFieldList>());
}

QString KPXProtocolBufferInterpretedFieldsTransformer::sourceCodeRepresentation() const
{
    QStringList interpretations;
    // QMap iterates by ascending tag, so the text has the same order however the interpretations
    // were added.
    for (const auto &interpretation : m_interpretationsByTag)
        interpretations.append(interpretation->sourceCodeRepresentation());
    const QString list =
        interpretations.isEmpty() ? QStringLiteral("@[]") : QStringLiteral("@[\n%1]").arg(interpretations.join(u",\n"));
    return QStringLiteral("[%1 valueTransformerWithInterpretations:%2]").arg(ClassName, list);
}

bool KPXProtocolBufferInterpretedFieldsTransformer::isOfValueClass(const QVariant &value) const
{
    return value.metaType() == QMetaType::fromType<KPXInterpretedFieldList>();
}

QVariant KPXProtocolBufferInterpretedFieldsTransformer::valueForPersistedKey(const QString &key) const
{
    if (key != InterpretationsByTagKey)
        return {};
    QVariantMap interpretations;
    // Tags become decimal text because QVariantMap keys are strings. The map then sorts them as
    // text, with "10" before "2".
    for (auto entry = m_interpretationsByTag.cbegin(); entry != m_interpretationsByTag.cend(); ++entry)
        interpretations.insert(QString::number(entry.key()), entry.value()->propertyListRepresentation());
    return interpretations;
}

void KPXProtocolBufferInterpretedFieldsTransformer::setValueForPersistedKey(const QVariant &value, const QString &key)
{
    if (key != InterpretationsByTagKey)
        return;
    QMap<quint64, std::shared_ptr<KPXInterpretation>> interpretationsByTag;
    const QVariantMap plists = foundation::propertyListValue<QVariantMap>(value).value_or(QVariantMap());
    // Only the values are visited; each interpretation is filed under its own tag, not under the
    // text key it was stored with. Entries that cannot be read are left out, and a value that is
    // not a map leaves no interpretations at all.
    for (const QVariant &plist : plists) {
        const auto dictionary = foundation::propertyListValue<QVariantMap>(plist);
        auto interpretation =
            dictionary ? KPXInterpretation::interpretationWithPropertyListRepresentation(*dictionary) : nullptr;
        if (interpretation)
            interpretationsByTag.insert(*interpretation->fieldTag(), interpretation);
    }
    m_interpretationsByTag = interpretationsByTag;
}
