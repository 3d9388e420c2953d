/*
 * Converts between the "bplist00" binary form and QVariant trees. Reading goes from the end of the
 * data to its start: the trailer locates the offset table, the table locates each object, and the
 * root is decoded recursively, with objects reached by index and remembered for reuse. Writing
 * runs in two passes, first flattening the tree into a numbered object list, then emitting
 * objects, offset table and trailer, because the width of a reference depends on how many objects
 * there are. Both directions keep their first fault as text, and a non-empty text is what turns
 * the result into a failure.
 */
#include "PropertyListBinaryFormat.h"

#include "Error.h"
#include "PropertyList.h"
#include "PropertyListSerialization.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace foundation {

namespace {

// Six bytes of format name followed by two of version; the reader compares the parts separately so
// that another version gets its own error code.
constexpr char Header[] = "bplist00";
// Leaves out the terminating NUL that the array also holds.
constexpr qsizetype HeaderSize = 8;
// Six bytes the reader skips, two one-byte sizes and three eight-byte numbers: 6 + 2 + 24 = 32.
constexpr qsizetype TrailerSize = 32;
// Milliseconds from the Unix epoch to the format's reference date, 2001-01-01T00:00:00Z.
constexpr qint64 ReferenceDateMSecs = 978307200000LL;
// Dates are kept to about ±30 million years, far inside QDateTime's range and a double's exact milliseconds.
constexpr double MaximumDateSeconds = 1e15;

// The high four bits give the kind of object and the low four a size exponent or a count. Null,
// false and true share the high bits 0, so they have to be compared as whole bytes.
enum Marker : quint8 {
    NullMarker = 0x00,
    FalseMarker = 0x08,
    TrueMarker = 0x09,
    IntegerMarker = 0x10,
    RealMarker = 0x20,
    DateMarker = 0x30,
    DataMarker = 0x40,
    AsciiStringMarker = 0x50,
    Utf16StringMarker = 0x60,
    UidMarker = 0x80,
    ArrayMarker = 0xA0,
    SetMarker = 0xC0,
    DictionaryMarker = 0xD0,
};

// Decodes one property list. It borrows the bytes, so the QByteArray must outlive it, and since
// its counters and fault are never reset, an instance serves for a single read.
class Reader {
public:
    explicit Reader(const QByteArray &data)
        : m_bytes(reinterpret_cast<const uchar *>(data.constData())), m_size(data.size())
    {}

    QVariant read(Error *error)
    {
        QVariant result;
        int height = 0;
        if (readTrailer())
            result = readObject(m_topObject, 0, height);
        // A null is a valid QVariant here, unlike the invalid one that stands for a failed read,
        // so it needs its own test. The writer refuses a null root as well.
        if (result.isValid() && propertyListType(result) == PropertyListType::Null)
            refuse(QStringLiteral("The root object is null."));
        // The fault text decides the outcome, so a partly decoded result is dropped as soon as
        // anything was refused.
        if (!m_failure.isEmpty()) {
            if (error)
                *error = PropertyListSerialization::readError(QStringLiteral("Binary property list: %1").arg(m_failure),
                                                              m_failureCode);
            return {};
        }
        return result;
    }

private:
    struct Decoded {
        QVariant value;
        qint64 valueCount; // values in its tree, each shared one counted each time it is reached
        int height;
    };

    // Keeps the first fault; false, so that callers can return it.
    bool refuse(const QString &reason, PropertyListErrorCode code = PropertyListReadCorruptError)
    {
        if (m_failure.isEmpty()) {
            m_failure = reason;
            m_failureCode = code;
        }
        return false;
    }

    // Callers check that [offset, offset + size) lies inside the data.
    quint64 readUnsigned(qsizetype offset, int size) const
    {
        // Big-endian: the bytes 0x01 0x2C give (1 << 8) | 0x2C = 300. With eight bytes the result
        // fills the whole quint64.
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | m_bytes[offset + i];
        return value;
    }

    // Fills in the layout fields and establishes the bounds that later reads depend on: both sizes
    // lie in 1 to 8, the whole offset table lies before the trailer, and the root index exists.
    bool readTrailer()
    {
        // The size test comes first because both comparisons read from the start of the data, the
        // second one a full eight bytes.
        if (m_size < HeaderSize || std::memcmp(m_bytes, Header, 6) != 0)
            return refuse(QStringLiteral("The header is missing."));
        if (std::memcmp(m_bytes, Header, HeaderSize) != 0)
            return refuse(QStringLiteral("Version %1 is not supported.")
                              .arg(QString::fromLatin1(reinterpret_cast<const char *>(m_bytes) + 6, 2)),
                          PropertyListReadUnknownVersionError);
        // The least possible is one object byte and one offset byte between header and trailer, 42
        // bytes in all.
        if (m_size < HeaderSize + 2 + TrailerSize)
            return refuse(QStringLiteral("The data is too short (%1 bytes).").arg(m_size));
        const qsizetype trailer = m_size - TrailerSize;
        m_offsetSize = m_bytes[trailer + 6];
        m_referenceSize = m_bytes[trailer + 7];
        m_objectCount = readUnsigned(trailer + 8, 8);
        m_topObject = readUnsigned(trailer + 16, 8);
        const quint64 offsetTable = readUnsigned(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8)
            return refuse(QStringLiteral("The trailer gives offsets of %1 bytes and references of %2 bytes.")
                              .arg(m_offsetSize)
                              .arg(m_referenceSize));
        // Compared while still unsigned, so a huge value cannot turn negative in the conversion to
        // qsizetype below. The table must leave room for at least one object byte after the
        // header.
        if (offsetTable <= quint64(HeaderSize) || offsetTable >= quint64(trailer))
            return refuse(QStringLiteral("The offset table at %1 lies outside the data.").arg(offsetTable));
        m_offsetTable = qsizetype(offsetTable);
        // Dividing the space instead of multiplying the count avoids overflow. With 10 bytes of
        // table and 2-byte offsets, at most 5 objects are accepted.
        if (m_objectCount == 0 || m_objectCount > quint64(trailer - m_offsetTable) / quint64(m_offsetSize))
            return refuse(QStringLiteral("The offset table of %1 objects overlaps the trailer.").arg(m_objectCount));
        if (m_topObject >= m_objectCount)
            return refuse(QStringLiteral("The root object %1 does not exist.").arg(m_topObject));
        return true;
    }

    // Reads the count that follows a marker, advancing `position`, and checks that `count` items of
    // `itemSize` bytes fit before the offset table.
    bool readCount(quint8 marker, qsizetype &position, int itemSize, quint64 &count)
    {
        // Low bits 0 to 14 are the count itself; 15 says that an integer object with the count
        // follows. The bytes 0x5F 0x10 0x14 are a string of 20 characters, and `position` moves on
        // by two.
        count = marker & 0x0F;
        if (count == 0x0F) {
            if (position >= m_offsetTable)
                return refuse(QStringLiteral("A count at %1 is cut off.").arg(position));
            const quint8 countMarker = m_bytes[position];
            const int size = 1 << (countMarker & 0x0F);
            // The remaining space is compared with `size` before anything is read, so that
            // readUnsigned stays inside the object table.
            if ((countMarker & 0xF0) != IntegerMarker || size > 8 || m_offsetTable - position - 1 < size)
                return refuse(QStringLiteral("The count at %1 is malformed.").arg(position));
            count = readUnsigned(position + 1, size);
            position += 1 + size;
        }
        // `position` is at most m_offsetTable here, so the difference is not negative. The
        // division keeps a count near 2^64 from overflowing, as count * itemSize would.
        if (count > quint64(m_offsetTable - position) / quint64(itemSize))
            return refuse(QStringLiteral("A count of %1 at %2 runs past the object table.").arg(count).arg(position));
        return true;
    }

    // Limits the size of the expanded tree, not of the data. Shared objects can multiply quickly:
    // a scalar held twice by an array, itself held twice by another, makes 1, 3, then 7 values out
    // of three objects.
    bool countValues(qint64 count)
    {
        m_valueCount += count;
        if (m_valueCount > PropertyListSerialization::MaximumValueCount)
            return refuse(QStringLiteral("The property list holds more than %1 values.")
                              .arg(PropertyListSerialization::MaximumValueCount));
        return true;
    }

    // `height` receives the levels of nesting below the object, so that a shared object reached again deeper
    // down is held to the same limit as one read there.
    QVariant readObject(quint64 index, int depth, int &height)
    {
        // An object enters m_decoded only once it is complete, so one still being read is not
        // found here and goes on to the cycle test.
        if (const auto found = m_decoded.constFind(index); found != m_decoded.constEnd()) {
            height = found->height;
            // The whole subtree is charged again at its new place. A subtree of height 3 first
            // read at depth 1 and reached again at depth 5 is checked as depth 8.
            if (!checkDepth(depth + height) || !countValues(found->valueCount))
                return {};
            return found->value;
        }
        if (!checkDepth(depth))
            return {};
        // Only arrays and dictionaries are entered in this set. Meeting one again before it is
        // finished means that it is its own ancestor.
        if (m_inProgress.contains(index)) {
            refuse(QStringLiteral("Object %1 contains itself.").arg(index));
            return {};
        }

        // `index` is below m_objectCount, checked by readTrailer for the root and by readContainer
        // for each reference, so the table entry lies inside the data.
        const quint64 offset = readUnsigned(m_offsetTable + qsizetype(index) * m_offsetSize, m_offsetSize);
        if (offset < quint64(HeaderSize) || offset >= quint64(m_offsetTable)) {
            refuse(QStringLiteral("Object %1 has the offset %2, outside the object table.").arg(index).arg(offset));
            return {};
        }
        qsizetype position = qsizetype(offset);
        const quint8 marker = m_bytes[position++];
        // Remembered so that the difference after decoding gives the number of values in this
        // object's tree, itself included.
        const qint64 countBefore = m_valueCount;
        if (!countValues(1))
            return {};

        height = 0;
        QVariant value;
        switch (marker & 0xF0) {
        case NullMarker:
            // Other markers with high bits 0 leave `value` invalid and are refused below as
            // unknown.
            if (marker == NullMarker)
                value = propertyListNull();
            else if (marker == FalseMarker || marker == TrueMarker)
                value = marker == TrueMarker;
            break;
        case IntegerMarker:
            value = readInteger(marker, position);
            break;
        case RealMarker:
        case DateMarker:
            value = readRealOrDate(marker, position);
            break;
        case DataMarker:
        case AsciiStringMarker:
        case Utf16StringMarker:
            value = readBytesOrString(marker, position);
            break;
        case ArrayMarker:
        case DictionaryMarker:
            m_inProgress.insert(index);
            value = readContainer(marker, position, depth, height);
            // Taken out again so that the set holds just the ancestors of the object being read. A
            // sibling that refers to this one is sharing it, not forming a cycle.
            m_inProgress.remove(index);
            break;
        case UidMarker:
            refuse(QStringLiteral("Object %1 is an archiver reference, which is not supported.").arg(index));
            break;
        case SetMarker:
            refuse(QStringLiteral("Object %1 is a set, which is not supported.").arg(index));
            break;
        default:
            break;
        }
        // An invalid value means either a recorded fault or an unknown marker, and this test tells
        // the two apart.
        if (!m_failure.isEmpty())
            return {};
        if (!value.isValid()) {
            refuse(QStringLiteral("Object %1 has the unknown marker 0x%2.")
                       .arg(index)
                       .arg(marker, 2, 16, QLatin1Char('0')));
            return {};
        }
        // Scalars are remembered too, with a count of 1 and a height of 0.
        m_decoded.insert(index, {value, m_valueCount - countBefore, height});
        return value;
    }

    // The root is at depth 0 and each container adds one level. The limit also bounds the
    // recursion between readObject and readContainer.
    bool checkDepth(int depth)
    {
        if (depth <= PropertyListSerialization::MaximumDepth)
            return true;
        return refuse(
            QStringLiteral("Objects are nested deeper than %1 levels.").arg(PropertyListSerialization::MaximumDepth));
    }

    // For the scalar readers, an invalid result without a fault means the marker is unknown.
    QVariant readInteger(quint8 marker, qsizetype position)
    {
        // The size is a power of two: 0x11 announces 2^1 = 2 bytes, so 0x11 0x01 0x2C is 300.
        // Exponents above 4 would exceed sixteen bytes and count as unknown markers.
        const int exponent = marker & 0x0F;
        if (exponent > 4)
            return {};
        const int size = 1 << exponent;
        if (m_offsetTable - position < size) {
            refuse(QStringLiteral("An integer at %1 is cut off.").arg(position));
            return {};
        }
        // Shorter values are extended with zeros: one byte 0xFF reads as 255, while eight such
        // bytes read as -1.
        if (size <= 8) // one to four bytes are unsigned, eight are signed
            return qint64(readUnsigned(position, size));
        // Sixteen bytes, signed: only values that fit in 64 bits are kept.
        const quint64 high = readUnsigned(position, 8);
        const quint64 low = readUnsigned(position + 8, 8);
        // Becomes quint64 only above the signed range, so that a given number has the same C++
        // type whichever width it was stored in.
        if (high == 0)
            return low > quint64(std::numeric_limits<qint64>::max()) ? QVariant(low) : QVariant(qint64(low));
        // A negative value that fits has 64 leading one bits and the sign bit set in `low` too.
        // All ones in both halves is -1; all ones above a zero `low` is -2^64 and is refused.
        if (high == ~quint64(0) && qint64(low) < 0)
            return qint64(low);
        refuse(QStringLiteral("The integer at %1 does not fit in 64 bits.").arg(position));
        return {};
    }

    // Reals take four or eight bytes (0x22, 0x23) and dates only eight (0x33); other sizes count
    // as unknown markers.
    QVariant readRealOrDate(quint8 marker, qsizetype position)
    {
        const bool isDate = (marker & 0xF0) == DateMarker;
        const int exponent = marker & 0x0F;
        if (isDate ? exponent != 3 : exponent != 2 && exponent != 3)
            return {};
        const int size = 1 << exponent;
        if (m_offsetTable - position < size) {
            refuse(QStringLiteral("A number at %1 is cut off.").arg(position));
            return {};
        }
        double number;
        if (size == 4) {
            const quint32 bits = quint32(readUnsigned(position, 4));
            // The bit pattern is copied, not converted as a number; widening the float to double
            // afterwards is exact.
            float single;
            std::memcpy(&single, &bits, sizeof single);
            number = single;
        } else {
            const quint64 bits = readUnsigned(position, 8);
            std::memcpy(&number, &bits, sizeof number);
        }
        if (!isDate)
            return number;
        // Must come before the rounding, which needs a number that fits in qint64. At the limit,
        // 1e15 seconds are 1e18 milliseconds, which still fits with the reference date added.
        if (!std::isfinite(number) || std::fabs(number) > MaximumDateSeconds) {
            refuse(QStringLiteral("The date at %1 is out of range.").arg(position));
            return {};
        }
        // Seconds since 2001 become UTC milliseconds since 1970: 1.5 gives 978307200000 + 1500.
        // Fractions below a millisecond are rounded.
        return QDateTime::fromMSecsSinceEpoch(ReferenceDateMSecs + qRound64(number * 1000.0), Qt::UTC);
    }

    QVariant readBytesOrString(quint8 marker, qsizetype position)
    {
        const int type = marker & 0xF0;
        quint64 count;
        // UTF-16 strings are counted in two-byte code units, so a character outside the basic
        // plane counts as two. The call also moves `position` past any separate count, to the
        // first content byte.
        if (!readCount(marker, position, type == Utf16StringMarker ? 2 : 1, count))
            return {};
        const char *bytes = reinterpret_cast<const char *>(m_bytes) + position;
        // Copies the bytes, so the result does not depend on the lifetime of the input.
        if (type == DataMarker)
            return QByteArray(bytes, qsizetype(count));
        if (type == AsciiStringMarker) {
            if (!std::all_of(bytes, bytes + count, [](char c) { return quint8(c) < 0x80; })) {
                refuse(QStringLiteral("The ASCII string at %1 holds a byte above 127.").arg(position));
                return {};
            }
            return QString::fromLatin1(bytes, qsizetype(count));
        }
        QString text(qsizetype(count), Qt::Uninitialized);
        // Converts the code units to host byte order while copying; the source need not be
        // aligned.
        qFromBigEndian<char16_t>(bytes, qsizetype(count), text.data());
        if (!text.isValidUtf16()) {
            refuse(QStringLiteral("The UTF-16 string at %1 holds an unpaired surrogate.").arg(position));
            return {};
        }
        return text;
    }

    // Reads the references after the marker and decodes what they point to. `height` ends up one
    // more than the tallest element, or stays 0 for an empty container. For [1, [2]] the elements
    // have heights 0 and 1, so the result is 2.
    QVariant readContainer(quint8 marker, qsizetype position, int depth, int &height)
    {
        const bool isDictionary = (marker & 0xF0) == DictionaryMarker;
        quint64 count;
        // A dictionary entry takes two references, one for the key and one for the value.
        if (!readCount(marker, position, m_referenceSize * (isDictionary ? 2 : 1), count))
            return {};
        // Every element adds at least one value, so an oversized count fails before anything is reserved.
        if (count > quint64(PropertyListSerialization::MaximumValueCount - m_valueCount)) {
            // Called for its refusal: the sum is over the limit, so this records the fault.
            countValues(qint64(count));
            return {};
        }
        // Decodes the i-th reference; an invalid result means that a fault has been recorded.
        const auto element = [&](quint64 i) -> QVariant {
            const qsizetype at = position + qsizetype(i) * m_referenceSize;
            const quint64 target = readUnsigned(at, m_referenceSize);
            if (target >= m_objectCount) {
                refuse(QStringLiteral("The reference at %1 points to object %2, which does not exist.")
                           .arg(at)
                           .arg(target));
                return {};
            }
            int elementHeight = 0;
            QVariant value = readObject(target, depth + 1, elementHeight);
            height = std::max(height, elementHeight + 1);
            return value;
        };
        if (!isDictionary) {
            QVariantList list;
            list.reserve(qsizetype(count));
            for (quint64 i = 0; i < count; ++i) {
                QVariant value = element(i);
                if (!value.isValid())
                    return {};
                list.append(std::move(value));
            }
            return list;
        }
        // All key references come first, then all values in the same order. With two entries the
        // layout is k0 k1 v0 v1, so key 0 belongs to reference 2 + 0.
        QVariantMap map;
        for (quint64 i = 0; i < count; ++i) {
            // Keys are ordinary objects: they count towards the value limit and may be shared
            // between dictionaries.
            const QVariant key = element(i);
            if (!key.isValid())
                return {};
            if (propertyListType(key) != PropertyListType::String) {
                refuse(QStringLiteral("The dictionary at %1 has a key that is not a string.").arg(position));
                return {};
            }
            QVariant value = element(count + i);
            if (!value.isValid())
                return {};
            // When a key occurs twice, the later entry replaces the earlier one. The map sorts by
            // key, so the stored order is not kept.
            map.insert(key.toString(), std::move(value));
        }
        return map;
    }

    const uchar *m_bytes;
    qsizetype m_size;
    int m_offsetSize = 0;
    int m_referenceSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_topObject = 0;
    // Start of the offset table and also the end of the object data, which makes it the upper
    // bound for everything an object reads.
    qsizetype m_offsetTable = 0;
    QHash<quint64, Decoded> m_decoded;
    QSet<quint64> m_inProgress;
    qint64 m_valueCount = 0;
    QString m_failure;
    PropertyListErrorCode m_failureCode = PropertyListReadCorruptError;
};

// The smallest of 1, 2, 4 or 8 bytes that holds `value`.
int byteCountFor(quint64 value)
{
    // Sizes are rounded up to a power of two, as the integer marker can express no others: 255
    // takes one byte, 256 two and 70000 four.
    if (value < (1ULL << 8))
        return 1;
    if (value < (1ULL << 16))
        return 2;
    if (value < (1ULL << 32))
        return 4;
    return 8;
}

// Writes the highest byte first, the counterpart of readUnsigned. Bits beyond `size` bytes are
// dropped, so the caller must choose a size that holds the value.
void appendUnsigned(QByteArray &out, quint64 value, int size)
{
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// `marker` must already carry the exponent 3 in its low bits, since eight bytes always follow.
void appendDouble(QByteArray &out, quint8 marker, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    out.append(char(marker));
    appendUnsigned(out, bits, 8);
}

void appendUnsignedInteger(QByteArray &out, quint64 value)
{
    if (value > quint64(std::numeric_limits<qint64>::max())) {
        // Eight bytes are read as signed, so larger values take the sixteen-byte form.
        out.append(char(IntegerMarker | 4));
        appendUnsigned(out, 0, 8);
        appendUnsigned(out, value, 8);
        return;
    }
    const int size = byteCountFor(value);
    // The sizes 1, 2, 4 and 8 have 0, 1, 2 and 3 trailing zero bits, which is the exponent the
    // marker needs. 300 becomes 0x11 0x01 0x2C.
    out.append(char(IntegerMarker | qCountTrailingZeroBits(quint32(size))));
    appendUnsigned(out, value, size);
}

void appendMarkerWithCount(QByteArray &out, quint8 marker, quint64 count)
{
    // The low bits 15 are reserved to announce a separate count, so 14 is the largest that fits.
    // An array of 15 elements starts with 0xAF 0x10 0x0F.
    if (count < 0x0F) {
        out.append(char(marker | count));
    } else {
        out.append(char(marker | 0x0F));
        appendUnsignedInteger(out, count);
    }
}

// Encodes one tree. The object list and the fault carry over between calls, so each write needs a
// new instance.
class Writer {
public:
    QByteArray write(const QVariant &root, Error *error)
    {
        if (propertyListType(root) == PropertyListType::Null) {
            m_failure = QStringLiteral("The root object is null.");
        } else {
            flatten(root, 0);
        }
        if (!m_failure.isEmpty()) {
            if (error)
                *error =
                    PropertyListSerialization::writeError(QStringLiteral("Binary property list: %1").arg(m_failure));
            return {};
        }

        // The highest index is one less than the number of objects, so every reference fits in
        // this size.
        const int referenceSize = byteCountFor(quint64(m_objects.size()));
        QByteArray out(Header, HeaderSize);
        std::vector<quint64> offsets;
        offsets.reserve(m_objects.size());
        for (const Object &object : m_objects) {
            offsets.push_back(quint64(out.size()));
            // No container has the marker 0, so 0 identifies a scalar, whose bytes are already
            // complete with their marker.
            if (!object.containerMarker) {
                out.append(object.scalar);
                continue;
            }
            // The format counts dictionary entries, while `references` holds a key and a value for
            // each.
            const quint64 count = object.references.size() / (object.containerMarker == DictionaryMarker ? 2 : 1);
            appendMarkerWithCount(out, object.containerMarker, count);
            for (quint64 reference : object.references)
                appendUnsigned(out, reference, referenceSize);
        }
        const quint64 offsetTable = quint64(out.size());
        // The table starts after the last object, so a size that holds its position holds every
        // object's offset.
        const int offsetSize = byteCountFor(offsetTable);
        for (quint64 offset : offsets)
            appendUnsigned(out, offset, offsetSize);
        out.append(6, '\0'); // five unused bytes and the sort version
        out.append(char(offsetSize));
        out.append(char(referenceSize));
        appendUnsigned(out, quint64(m_objects.size()), 8);
        appendUnsigned(out, 0, 8); // the root is flattened first
        appendUnsigned(out, offsetTable, 8);
        return out;
    }

private:
    struct Object {
        QByteArray scalar;
        quint8 containerMarker = 0;
        std::vector<quint64> references;
    };

    // Depth first, a dictionary's keys before its values; equal scalars become one object.
    quint64 flatten(const QVariant &value, int depth)
    {
        // After a fault the returned indexes mean nothing; write() discards the objects, so 0
        // serves as a filler.
        if (!m_failure.isEmpty())
            return 0;
        if (depth > PropertyListSerialization::MaximumDepth) {
            m_failure = QStringLiteral("Objects are nested deeper than %1 levels.")
                            .arg(PropertyListSerialization::MaximumDepth);
            return 0;
        }
        const PropertyListType type = propertyListType(value);
        if (type == PropertyListType::Array || type == PropertyListType::Dictionary) {
            const quint64 index = m_objects.size();
            // The slot is taken before the children are visited, which gives the root index 0, as
            // the trailer states.
            m_objects.push_back({});
            // Collected in a local vector because the recursion appends to m_objects and may move
            // its elements; the slot is looked up by index again afterwards.
            std::vector<quint64> references;
            if (type == PropertyListType::Array) {
                const QVariantList list = value.toList();
                references.reserve(list.size());
                for (const QVariant &element : list)
                    references.push_back(flatten(element, depth + 1));
            } else {
                const QVariantMap map = value.toMap();
                references.reserve(map.size() * 2);
                // Keys and values are both visited in the map's key order, so the i-th key matches
                // the i-th value.
                for (auto it = map.keyBegin(); it != map.keyEnd(); ++it)
                    references.push_back(flatten(*it, depth + 1));
                for (const QVariant &element : map)
                    references.push_back(flatten(element, depth + 1));
            }
            m_objects[index].containerMarker = type == PropertyListType::Array ? ArrayMarker : DictionaryMarker;
            m_objects[index].references = std::move(references);
            return index;
        }

        // Equality is judged on the encoded bytes, marker included, so 1, 1.0 and true remain
        // separate objects. Containers are not compared, and an equal array is written again.
        QByteArray scalar = encodeScalar(value, type);
        // A successful encoding has at least its marker byte, so an empty one means that a fault
        // was recorded.
        if (scalar.isEmpty())
            return 0;
        if (const auto found = m_scalars.constFind(scalar); found != m_scalars.constEnd())
            return *found;
        const quint64 index = m_objects.size();
        // Must precede the move in the next step, which takes the bytes out of `scalar`.
        m_scalars.insert(scalar, index);
        m_objects.push_back(Object{std::move(scalar), 0, {}});
        return index;
    }

    QByteArray encodeScalar(const QVariant &value, PropertyListType type)
    {
        QByteArray out;
        switch (type) {
        case PropertyListType::Null:
            out.append(char(NullMarker));
            break;
        case PropertyListType::Boolean:
            out.append(char(value.toBool() ? TrueMarker : FalseMarker));
            break;
        case PropertyListType::Integer:
            // Non-negative numbers take the shortest form. Negative ones do not read as quint64
            // and get the full eight bytes, because shorter forms are unsigned: -1 is 0x13
            // followed by eight bytes 0xFF.
            if (const auto number = propertyListValue<quint64>(value)) {
                appendUnsignedInteger(out, *number);
            } else {
                out.append(char(IntegerMarker | 3));
                appendUnsigned(out, quint64(value.toLongLong()), 8);
            }
            break;
        case PropertyListType::Real:
            appendDouble(out, RealMarker | 3, value.toDouble());
            break;
        case PropertyListType::Date:
            // The reverse of the reader's conversion: the distance from 2001 in seconds, with
            // milliseconds as the fraction.
            appendDouble(out, DateMarker | 3,
                         double(value.toDateTime().toMSecsSinceEpoch() - ReferenceDateMSecs) / 1000.0);
            break;
        case PropertyListType::Data: {
            const QByteArray bytes = value.toByteArray();
            appendMarkerWithCount(out, DataMarker, quint64(bytes.size()));
            out.append(bytes);
            break;
        }
        case PropertyListType::String: {
            const QString text = value.toString();
            // The reader refuses such a string, so it is not written either.
            if (!text.isValidUtf16()) {
                m_failure = QStringLiteral("A string holds an unpaired surrogate.");
                return {};
            }
            // ASCII takes one byte per character; a single character above 127 switches the whole
            // string to two bytes per code unit. An empty string counts as ASCII.
            if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
                appendMarkerWithCount(out, AsciiStringMarker, quint64(text.size()));
                out.append(text.toLatin1());
            } else {
                appendMarkerWithCount(out, Utf16StringMarker, quint64(text.size()));
                const qsizetype start = out.size();
                out.resize(start + text.size() * 2);
                qToBigEndian<char16_t>(text.utf16(), text.size(), out.data() + start);
            }
            break;
        }
        default:
            // `out` stays empty here, which flatten takes as the sign of failure.
            m_failure = QStringLiteral("A value of type %1 is not a property-list value.")
                            .arg(QString::fromLatin1(value.metaType().name()));
            break;
        }
        return out;
    }

    std::vector<Object> m_objects;
    QHash<QByteArray, quint64> m_scalars;
    QString m_failure;
};

} // namespace

// Returns an invalid QVariant on failure; `error` may be null when the caller needs no details.
// The size is checked before any decoding starts.
QVariant PropertyListBinaryFormat::read(const QByteArray &data, Error *error)
{
    if (data.size() > PropertyListSerialization::MaximumDataSize) {
        if (error)
            *error = PropertyListSerialization::readError(
                QStringLiteral("The data is larger than %1 bytes.").arg(PropertyListSerialization::MaximumDataSize));
        return {};
    }
    return Reader(data).read(error);
}

// Returns an empty array on failure. A successful result is never empty, since it holds at least
// the header and the trailer.
QByteArray PropertyListBinaryFormat::write(const QVariant &propertyList, Error *error)
{
    return Writer().write(propertyList, error);
}

} // namespace foundation
