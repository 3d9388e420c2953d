/*
 * Packs a command into one flat byte string and splits such a string again. Writing and reading
 * must keep the same field order: counter, token, command, arguments. Only the counter has a fixed
 * size; the other three go through appendField and takeField, which share the length prefix.
 * Splitting fails as a whole when a field is cut short, while unreadable arguments still give a
 * result.
 */
#include "ZSPairedConnectionPayload.h"

#include "PropertyList.h"
#include "PropertyListBinaryFormat.h"

#include <QtCore/QtEndian>

namespace {

constexpr qsizetype LengthSize = 4;

void appendField(QByteArray &out, const QByteArray &field)
{
    out.append(ZSPairedConnectionPayload::dataFromUint(quint32(field.size())));
    out.append(field);
}

// The next length-prefixed field from `offset`, advancing it; none when the length or the bytes run past the end.
std::optional<QByteArray> takeField(const QByteArray &payload, qsizetype &offset)
{
    if (payload.size() - offset < LengthSize)
        return std::nullopt;
    const quint32 length = ZSPairedConnectionPayload::uintFromData(payload.constData() + offset);
    offset += LengthSize;
    // The check above keeps the remainder from being negative, so the unsigned comparison is
    // exact: a length of 4294967295 with 10 bytes left is refused before it reaches mid().
    if (quint64(payload.size() - offset) < length)
        return std::nullopt;
    QByteArray field = payload.mid(offset, qsizetype(length));
    offset += qsizetype(length);
    return field;
}

} // namespace

QByteArray ZSPairedConnectionPayload::dataFromUint(quint32 value)
{
    QByteArray bytes(LengthSize, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

quint32 ZSPairedConnectionPayload::uintFromData(const char *bytes)
{
    return qFromBigEndian<quint32>(bytes);
}

std::optional<QByteArray> ZSPairedConnectionPayload::payloadDataWithCounter(quint32 counter, const QByteArray &token,
                                                                            const QString &command,
                                                                            const QVariantList &arguments)
{
    if (!foundation::isPropertyList(arguments, false))
        return std::nullopt;
    const QByteArray argumentData = foundation::PropertyListBinaryFormat::write(arguments);
    if (argumentData.isEmpty())
        return std::nullopt;
    const QByteArray commandData = command.toUtf8();
    QByteArray payload;
    // Four 4-byte numbers are the counter and three length prefixes. With a 32-byte token and
    // "setName:" that makes 16 + 32 + 8 = 56 bytes before the argument data.
    payload.reserve(LengthSize * 4 + token.size() + commandData.size() + argumentData.size());
    payload.append(dataFromUint(counter));
    appendField(payload, token);
    appendField(payload, commandData);
    appendField(payload, argumentData);
    return payload;
}

std::optional<ZSPairedConnectionPayload> ZSPairedConnectionPayload::fromPayloadData(const QByteArray &payload)
{
    if (payload.size() < LengthSize)
        return std::nullopt;
    ZSPairedConnectionPayload result;
    result.counter = uintFromData(payload.constData());
    qsizetype offset = LengthSize;
    // The fields share one offset, so each is read only if the one before it succeeded; testing
    // the last one covers all three.
    auto token = takeField(payload, offset);
    auto command = token ? takeField(payload, offset) : std::nullopt;
    auto arguments = command ? takeField(payload, offset) : std::nullopt;
    if (!arguments)
        return std::nullopt;
    result.token = *token;
    result.command = QString::fromUtf8(*command);
    // The peer writes binary lists only, so no other format's reader sees its bytes.
    const QVariant list = foundation::PropertyListBinaryFormat::read(*arguments);
    if (const auto array = foundation::propertyListValue<QVariantList>(list))
        result.arguments = *array;
    return result;
}
