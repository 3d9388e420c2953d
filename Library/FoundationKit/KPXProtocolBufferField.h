#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <optional>

// Wire format codes of a protocol-buffer field key. Groups (3, 4) and the unused codes 6 and 7 never come out of
// parsing.
using KPXWireFormat = qint32;
inline constexpr KPXWireFormat KPXWireFormatVarint = 0;
inline constexpr KPXWireFormat KPXWireFormatFixed64 = 1;
inline constexpr KPXWireFormat KPXWireFormatLengthDelimited = 2;
inline constexpr KPXWireFormat KPXWireFormatFixed32 = 5;

// The constant's name as source text writes it; unknown codes read as varint.
QString KPXWireFormatName(KPXWireFormat wireFormat);

// One raw protocol-buffer field (tag, wire format, value bytes), read and written without a schema. A varint's
// value bytes are its decoded value as an 8-byte little-endian number; fixed values keep their wire bytes; a
// length-delimited field keeps its payload. A plain value; any thread.
class KPXProtocolBufferField {
public:
    // Raises foundation::Exception (NSInvalidArgumentException) when the value bytes do not fit the wire format.
    KPXProtocolBufferField(quint64 fieldTag, KPXWireFormat wireFormat, const QByteArray &valueData);

    // The field whose key starts at `bytes`; nothing when the bytes there up to `end` (never read) are not one
    // well-formed field. `continuingAt` receives the position after the field.
    static std::optional<KPXProtocolBufferField> fieldStartingAtBytes(const char *bytes, const char *end,
                                                                      const char **continuingAt = nullptr);
    // Every field of the bytes in order; nothing for null bytes or when any field is malformed.
    static std::optional<QList<KPXProtocolBufferField>> rawFieldsWithData(const QByteArray &data);

    quint64 fieldTag() const { return m_fieldTag; }
    KPXWireFormat wireFormat() const { return m_wireFormat; }
    const QByteArray &valueData() const { return m_valueData; }

    QByteArray protocolBufferData() const;

    static QStringList persistedKeys();
    // {"persistedKeyValues": {fieldTag, wireFormat, valueData}}; reading it back runs the same length checks.
    QVariantMap archive() const;
    static std::optional<KPXProtocolBufferField> fieldWithArchive(const QVariantMap &archive);

    // Property-list text of {length, tag}.
    QString description() const;

    friend bool operator==(const KPXProtocolBufferField &a, const KPXProtocolBufferField &b)
    {
        return a.m_wireFormat == b.m_wireFormat && a.m_fieldTag == b.m_fieldTag && a.m_valueData == b.m_valueData;
    }
    friend bool operator!=(const KPXProtocolBufferField &a, const KPXProtocolBufferField &b) { return !(a == b); }

private:
    quint64 m_fieldTag;
    KPXWireFormat m_wireFormat;
    QByteArray m_valueData;
};

size_t qHash(const KPXProtocolBufferField &field, size_t seed = 0);

namespace KPX {

// Appends `value` as a varint: seven bits a byte, least significant first.
void appendVarint(QByteArray &data, quint64 value);

} // namespace KPX
