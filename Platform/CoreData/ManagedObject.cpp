/*
 * Holds a managed object's values and takes each change to them through change tracking,
 * notifications and inverse relationships. AttributeStorage packs the attributes into one
 * copy-on-write allocation whose shape is a layout shared by objects with the same sequence of
 * storage kinds; relationships are kept as object identifiers and resolved through the context.
 * Reads by key fire the fault first. Writes go down in layers: setValueForKey compares and picks a
 * setter, the setters keep the inverse side in step, and the store methods below them change one
 * side only and end in recordChange, which expects the new value to be in place already.
 */
#include "ManagedObject.h"

#include "KeyValueCoding.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "SQLiteStore.h"

#include <QtCore/QMutex>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace coredata {

namespace {

// How a value is kept: integers, reals and dates take a 64-bit cell each, a boolean takes one bit,
// and a string takes a stretch of the object's shared text. A Variant attribute has no typed slot,
// so its values are always boxed.
enum class StorageKind : quint8 { Integer, Real, Date, Boolean, String, Variant };

// Attribute types that differ only in width or precision fall together, so an entity with an
// Integer16 and one with an Integer64 in the same place can share a layout.
StorageKind storageKind(AttributeType type)
{
    switch (type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return StorageKind::Integer;
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Decimal:
        return StorageKind::Real;
    case AttributeType::Date:
        return StorageKind::Date;
    case AttributeType::Boolean:
        return StorageKind::Boolean;
    case AttributeType::String:
        return StorageKind::String;
    case AttributeType::Binary:
    case AttributeType::Transformable:
        return StorageKind::Variant;
    }
    // Reached only for a value outside the enumeration; boxing then keeps whatever is stored
    // whole.
    return StorageKind::Variant;
}

// The value a variant holds, without a copy; the caller has checked its type.
template <class T> const T &held(const QVariant &value)
{
    return *static_cast<const T *>(value.constData());
}

// Code units set aside per string slot in storage that starts empty.
constexpr quint32 initialStringRoom = 24;

// The cell or bit of a number, date or boolean when the slot gives the value back exactly; `typeId` is the value's.
bool cellOf(StorageKind kind, const QVariant &value, int typeId, quint64 *cell)
{
    switch (kind) {
    case StorageKind::Integer:
        // The type must match exactly: an int would come back as a qint64, so it is refused here
        // and the caller boxes it.
        if (typeId != QMetaType::LongLong)
            return false;
        *cell = quint64(held<qint64>(value));
        return true;
    case StorageKind::Real:
        // The bits are kept rather than converted, so negative zero and NaN come back as they went
        // in.
        if (typeId != QMetaType::Double)
            return false;
        *cell = std::bit_cast<quint64>(held<double>(value));
        return true;
    case StorageKind::Date:
        // The cell has room for the instant alone. A date in local time would come back in UTC and
        // an invalid one would come back valid, so both are refused.
        if (typeId != QMetaType::QDateTime || !held<QDateTime>(value).isValid() ||
            held<QDateTime>(value).timeSpec() != Qt::UTC)
            return false;
        *cell = quint64(held<QDateTime>(value).toMSecsSinceEpoch());
        return true;
    case StorageKind::Boolean:
        if (typeId != QMetaType::Bool)
            return false;
        *cell = held<bool>(value) ? 1 : 0;
        return true;
    // Strings are packed by the callers, who know how much room is left, and variants have no
    // slot, so there is no cell for either.
    case StorageKind::String:
    case StorageKind::Variant:
        break;
    }
    return false;
}

bool isTypedString(const QVariant &value, int typeId)
{
    // A null string is refused because reading the slot back would give an empty string that is
    // not null.
    return typeId == QMetaType::QString && !held<QString>(value).isNull();
}

// Nil: no value, or a null one; `typeId` is the value's.
bool isNilValue(const QVariant &value, int typeId)
{
    return typeId == QMetaType::UnknownType || value.isNull();
}

// Old values of an object's attributes and relationships share one index space: its entity's attributes, then
// its relationships.
int propertySlot(const EntityDescription *entity, const PropertyDescription *property)
{
    if (property->isAttribute())
        return static_cast<const AttributeDescription *>(property)->index();
    // With 5 attributes, the relationship of index 2 gets slot 7. changedValuesForCurrentEvent
    // turns slots back into properties by the same rule, so the two must change together.
    return int(entity->attributes().size()) + static_cast<const RelationshipDescription *>(property)->index();
}

bool sameTarget(const std::optional<ManagedObjectID> &a, const std::optional<ManagedObjectID> &b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

} // namespace

// Where each attribute's value lives; one per distinct sequence of attribute types, shared by all objects.
struct AttributeStorage::Layout {
    // The kind decides what the position counts. For a Variant the position stays 0 and is never
    // used.
    struct Slot {
        StorageKind kind;
        int position; // in the cells, the boolean bits or the strings
    };
    // One slot per attribute, at the attribute's own index.
    QList<Slot> places;
    // Also the offset, in words, at which the bit words begin.
    int cellCount = 0;
    int stringCount = 0;
    // Bits after the cells: one nil bit per attribute, one boxed bit per attribute, then the booleans.
    int nilBit(qsizetype index) const { return int(index); }
    // With 3 attributes the nil bits are 0 to 2, the boxed bits 3 to 5, and the first boolean is
    // bit 6.
    int boxedBit(qsizetype index) const { return int(places.size() + index); }
    int booleanBit(int position) const { return int(2 * places.size() + position); }
    // Cells and bit words together; the string ends begin right behind them.
    int wordCount = 0;
};

// One allocation per object: this header, then the cells and bit words, the end of each string, and the
// strings' UTF-16 code units with some room to grow.
struct AttributeStorage::Data : QSharedData {
    // String ends take two bytes each; a string that would take a row past them is kept boxed instead.
    using StringEnd = quint16;
    // The limit is on the text of all strings of one object together, 65535 code units, because
    // each end counts from the start of the text.
    static constexpr quint32 maxPackedLength = std::numeric_limits<StringEnd>::max();
    quint32 capacity = 0; // code units the allocation has room for
    // Not owned. It points into the table kept by layoutFor, from which nothing is removed, so the
    // data need not keep its layout alive.
    const Layout *layout = nullptr;
    // Values kept as they are: binary and transformable ones, and any a cell would not give back exactly. Rare, so
    // held apart and only when there are any.
    QList<std::pair<int, QVariant>> *boxed = nullptr;

    // The parts follow each other in falling order of alignment, so no padding is needed between
    // them. With 3 cells, 1 bit word, 2 strings and room for 48 code units, 32 + 4 + 96 = 132
    // bytes follow the header.
    static std::size_t bytesFor(const Layout *layout, std::size_t capacity)
    {
        return sizeof(Data) + sizeof(quint64) * layout->wordCount + sizeof(StringEnd) * layout->stringCount +
               sizeof(char16_t) * capacity;
    }
    static Data *make(const Layout *layout, quint32 capacity)
    {
        static_assert(sizeof(Data) % alignof(quint64) == 0, "the cells after the header must stay aligned");
        // The block is larger than the type, so it is allocated raw and only the header is
        // constructed in it. What follows is uninitialised until makeNil or copy fills it, and the
        // block starts without a reference, which the shared pointer taking it adds.
        Data *data = new (::operator new(bytesFor(layout, capacity))) Data;
        // The accessors below find the parts behind the header through the layout, so it must be
        // set before any of them is called.
        data->layout = layout;
        data->capacity = capacity;
        return data;
    }
    // Every value nil.
    static Data *makeNil(const Layout *layout, quint32 capacity)
    {
        Data *data = make(layout, capacity);
        // Zeroed string ends make each string empty, and zeroed bits mean that nothing is boxed.
        // The text itself is left uninitialised, since nothing reads past the last end.
        std::memset(data->words(), 0, sizeof(quint64) * layout->wordCount + sizeof(StringEnd) * layout->stringCount);
        for (qsizetype index = 0; index < layout->places.size(); ++index)
            data->setBit(layout->nilBit(index), true);
        return data;
    }
    // The copy holds `capacity` code units, at least as many as are used.
    static Data *copy(const Data &other, quint32 capacity)
    {
        Data *data = make(other.layout, capacity);
        // Both blocks have the same layout, so cells, bits and string ends can be taken over as
        // they are; the ends count from the start of the text and stay right in a block of another
        // capacity.
        std::memcpy(data->words(), other.words(),
                    sizeof(quint64) * other.layout->wordCount + sizeof(StringEnd) * other.layout->stringCount);
        std::memcpy(data->chars(), other.chars(), sizeof(char16_t) * other.used());
        // The copy needs a list of its own because each block deletes its list when it goes.
        if (other.boxed)
            data->boxed = new QList<std::pair<int, QVariant>>(*other.boxed);
        return data;
    }
    Data() = default;
    // Besides stopping a copy that would share the boxed list and delete it twice, this makes a
    // detach by the shared pointer itself, as through its non-const arrow, fail to compile. That
    // is why the code here reads through constData() and writes through writable().
    Data(const Data &) = delete;
    Data &operator=(const Data &) = delete;
    ~Data() { delete boxed; }
    // The data of `d` for writing, copied first when it is shared; the copy has no room to spare. (The pointer's
    // own copy-on-write would copy the header alone, without what follows it.)
    static Data *writable(QSharedDataPointer<Data> &d)
    {
        // A count of 1 means that this storage alone holds the block and may write in place.
        // Otherwise the other holders keep the old block, and the caller must go on with the
        // pointer returned here, not with one taken earlier.
        if (d.constData()->ref.loadRelaxed() != 1)
            d.reset(copy(*d.constData(), d.constData()->used()));
        return const_cast<Data *>(d.constData());
    }
    // Matches the raw allocation in make. A sized delete would be told the size of the header
    // instead of the size of the block.
    static void operator delete(void *memory) { ::operator delete(memory); }

    quint64 *words() { return reinterpret_cast<quint64 *>(this + 1); }
    const quint64 *words() const { return reinterpret_cast<const quint64 *>(this + 1); }
    StringEnd *stringEnds() { return reinterpret_cast<StringEnd *>(words() + layout->wordCount); }
    const StringEnd *stringEnds() const { return reinterpret_cast<const StringEnd *>(words() + layout->wordCount); }
    char16_t *chars() { return reinterpret_cast<char16_t *>(stringEnds() + layout->stringCount); }
    const char16_t *chars() const { return reinterpret_cast<const char16_t *>(stringEnds() + layout->stringCount); }
    // The strings lie back to back, so the end of the last one is the length of the whole text.
    quint32 used() const { return layout->stringCount > 0 ? stringEnds()[layout->stringCount - 1] : 0; }

    // With 3 cells, bit 70 is bit 6 of word 4: one whole bit word is skipped after the cells.
    bool bit(int n) const { return words()[layout->cellCount + n / 64] & (quint64(1) << (n % 64)); }
    void setBit(int n, bool on)
    {
        quint64 &word = words()[layout->cellCount + n / 64];
        const quint64 mask = quint64(1) << (n % 64);
        word = on ? word | mask : word & ~mask;
    }
    // A string starts where the one before it ends. With ends 5, 5 and 9, string 1 is empty and
    // string 2 covers code units 5 to 8.
    quint32 stringStart(int position) const { return position > 0 ? stringEnds()[position - 1] : 0; }
    QStringView string(int position) const
    {
        const quint32 start = stringStart(position);
        return QStringView(chars() + start, qsizetype(stringEnds()[position] - start));
    }
    // Replaces the string in place; the caller has made room for it.
    void setString(int position, QStringView value)
    {
        // Take "ab", "cde" and "f", with ends 2, 5 and 6, and replace the middle one by "x". The
        // start is 2 and the old length 3, so the one code unit after it moves from 5 to 3, "x" is
        // written at 2, and the ends become 2, 3 and 4.
        const quint32 start = stringStart(position);
        const quint32 length = stringEnds()[position] - start;
        const quint32 total = used();
        const auto newLength = quint32(value.size());
        // The text behind the string moves before the new string is written, or a longer string
        // would overwrite it. The two stretches can overlap, which memmove allows and memcpy does
        // not.
        if (newLength != length)
            std::memmove(chars() + start + newLength, chars() + start + length,
                         sizeof(char16_t) * (total - start - length));
        // An empty view may have no data pointer, which memcpy must not be given.
        if (newLength > 0)
            std::memcpy(chars() + start, value.utf16(), sizeof(char16_t) * newLength);
        // This string's end and each later one shift by the same difference. Earlier strings did
        // not move, so their ends stay.
        StringEnd *ends = stringEnds();
        for (int i = position; i < layout->stringCount; ++i)
            ends[i] = StringEnd(ends[i] - length + newLength);
    }
    // Keeps at most one entry per attribute, which is what lets readers stop at a match. The
    // caller sets the boxed bit, since this touches the list alone.
    void setBoxed(int index, const QVariant &value)
    {
        if (!boxed)
            boxed = new QList<std::pair<int, QVariant>>;
        for (auto &entry : *boxed)
            if (entry.first == index) {
                entry.second = value;
                return;
            }
        boxed->append({index, value});
    }
    void removeBoxed(int index)
    {
        if (!boxed)
            return;
        boxed->removeIf([index](const auto &entry) { return entry.first == index; });
        // The emptied list is given up, so an object whose last boxed value is replaced costs no
        // more than one that never had any.
        if (boxed->isEmpty()) {
            delete boxed;
            boxed = nullptr;
        }
    }
    QVariant boxedValue(qsizetype index) const
    {
        if (boxed)
            for (const auto &entry : *boxed)
                if (entry.first == index)
                    return entry.second;
        return {};
    }
};

const AttributeStorage::Layout *AttributeStorage::layoutFor(const EntityDescription *entity)
{
    // Objects are mostly made many of one entity in a row: the last entity's layout is checked and reused.
    thread_local const EntityDescription *lastEntity = nullptr;
    thread_local const Layout *lastLayout = nullptr;
    // The address alone proves nothing, because another entity may have been made where a freed
    // one was, so the number and kinds of the attributes are compared too. For an entity that is
    // not null, a match means lastLayout was set with it.
    if (entity == lastEntity && lastLayout->places.size() == entity->attributes().size()) {
        bool same = true;
        for (qsizetype i = 0; i < lastLayout->places.size() && same; ++i)
            same = lastLayout->places.at(i).kind == storageKind(entity->attributes().at(i)->attributeType());
        if (same)
            return lastLayout;
    }
    // Keyed by the types rather than the entity, so an entity freed with its model never leaves a stale entry.
    QByteArray types;
    types.reserve(entity->attributes().size());
    for (const AttributeDescription *attribute : entity->attributes())
        types.append(char(storageKind(attribute->attributeType())));
    // Objects are made on several threads, so finding and adding a layout both happen under the
    // lock. The layout itself is read without it, which works because a finished layout is no
    // longer changed.
    static QMutex mutex;
    // Layouts are held by pointer so that they keep their addresses when the table grows; the data
    // blocks and the per-thread shortcut keep plain pointers to them.
    static QHash<QByteArray, std::shared_ptr<const Layout>> layouts;
    const QMutexLocker locker(&mutex);
    std::shared_ptr<const Layout> &layout = layouts[types];
    if (!layout) {
        auto made = std::make_shared<Layout>();
        int booleans = 0;
        for (const char type : std::as_const(types)) {
            const auto kind = StorageKind(type);
            // Each kind counts its own positions. A boolean's position is relative to the first
            // boolean bit, which is only known once the attributes have been counted.
            int position = 0;
            switch (kind) {
            case StorageKind::Integer:
            case StorageKind::Real:
            case StorageKind::Date:
                position = made->cellCount++;
                break;
            case StorageKind::Boolean:
                position = booleans++;
                break;
            case StorageKind::String:
                position = made->stringCount++;
                break;
            case StorageKind::Variant:
                break;
            }
            made->places.append({kind, position});
        }
        // The bits are rounded up to whole words. One integer, two strings and two booleans are 5
        // attributes, so there is 1 cell and 2 * 5 + 2 = 12 bits, which take 1 word: 2 words in
        // all.
        made->wordCount = made->cellCount + (2 * int(types.size()) + booleans + 63) / 64;
        layout = std::move(made);
    }
    lastEntity = entity;
    lastLayout = layout.get();
    return layout.get();
}

// These are defined here rather than in the header because the shared pointer needs the complete
// Data type to count and free it. Copies share one block until one of them is written.
AttributeStorage::AttributeStorage() = default;
AttributeStorage::AttributeStorage(const AttributeStorage &other) = default;
AttributeStorage::AttributeStorage(AttributeStorage &&other) noexcept = default;
AttributeStorage &AttributeStorage::operator=(const AttributeStorage &other) = default;
AttributeStorage &AttributeStorage::operator=(AttributeStorage &&other) noexcept = default;
AttributeStorage::~AttributeStorage() = default;

void AttributeStorage::clear()
{
    // Leaves no block and no layout: reads then give nil, and setValue does nothing until new
    // storage is assigned.
    d.reset();
}

AttributeStorage::AttributeStorage(const EntityDescription *entity)
{
    // Empty storage is filled in one value at a time (a new object): room for a short string in every slot from
    // the start, so that it seldom moves.
    const Layout *layout = layoutFor(entity);
    d.reset(Data::makeNil(layout, initialStringRoom * quint32(layout->stringCount)));
}

AttributeStorage::AttributeStorage(const EntityDescription *entity, const QList<QVariant> &values)
{
    const Layout *layout = layoutFor(entity);
    // Room for the row's strings from the start, so filling it in never moves it.
    qsizetype length = 0;
    // Measured with the same test the filling uses, so that each string counted is one that may be
    // packed. A row may have fewer values than there are attributes, or more.
    for (qsizetype index = 0; index < values.size() && index < layout->places.size(); ++index)
        if (layout->places.at(index).kind == StorageKind::String &&
            isTypedString(values.at(index), values.at(index).typeId()))
            length += held<QString>(values.at(index)).size();
    // Capped because strings that would pass the limit are boxed below, so the packed text never
    // needs more room than this.
    Data *data = Data::makeNil(layout, quint32(qMin<qsizetype>(length, Data::maxPackedLength)));
    d.reset(data);
    // Filled in attribute order, which is the order of the strings too, so each string goes after the last.
    Data::StringEnd *stringEnds = data->stringEnds();
    // The end of the text written so far, and so the start of the next string.
    quint32 end = 0;
    for (qsizetype index = 0; index < layout->places.size(); ++index) {
        const Layout::Slot slot = layout->places.at(index);
        // A value missing at the end of a short row counts as nil.
        const QVariant *value = index < values.size() ? &values.at(index) : nullptr;
        const int typeId = value ? value->typeId() : QMetaType::UnknownType;
        const bool nil = !value || isNilValue(*value, typeId);
        bool typed = false;
        if (slot.kind == StorageKind::String) {
            // Each string is judged by the room left when its turn comes. With 65530 code units
            // used, a string of 10 is boxed, while a later one of 5 still fits.
            if ((typed = !nil && isTypedString(*value, typeId) &&
                         end + held<QString>(*value).size() <= Data::maxPackedLength)) {
                const QString &text = held<QString>(*value);
                std::memcpy(data->chars() + end, text.utf16(), sizeof(char16_t) * text.size());
                end += quint32(text.size());
            }
            // Written for nil and boxed strings too: their slots are empty, but the next string's
            // start is read from this end.
            stringEnds[slot.position] = Data::StringEnd(end);
        } else if (quint64 cell = 0; !nil && (typed = cellOf(slot.kind, *value, typeId, &cell))) {
            if (slot.kind == StorageKind::Boolean)
                data->setBit(layout->booleanBit(slot.position), cell != 0);
            else
                data->words()[slot.position] = cell;
        }
        // A value that is there but that its slot refused, which takes in all binary and
        // transformable ones, is kept whole.
        if (!nil && !typed) {
            data->setBoxed(int(index), *value);
            data->setBit(layout->boxedBit(index), true);
        }
        // All slots started as nil, so only those with a value need their bit cleared.
        if (!nil)
            data->setBit(layout->nilBit(index), false);
    }
}

QVariant AttributeStorage::value(qsizetype index) const
{
    const Data *data = d.constData();
    // Missing storage and an index out of range read as nil, so callers need not check either. The
    // nil bit comes first because a nil slot's cell has no meaning.
    if (!data || index < 0 || index >= data->layout->places.size() || data->bit(data->layout->nilBit(index)))
        return {};
    // The boxed bit must be checked before the slot is read, since the slot of a boxed value may
    // still hold an older value's cell.
    if (data->bit(data->layout->boxedBit(index)))
        return data->boxedValue(index);
    const Layout::Slot slot = data->layout->places.at(index);
    switch (slot.kind) {
    case StorageKind::Integer:
        return qint64(data->words()[slot.position]);
    case StorageKind::Real:
        return std::bit_cast<double>(data->words()[slot.position]);
    case StorageKind::Date:
        return QDateTime::fromMSecsSinceEpoch(qint64(data->words()[slot.position]), Qt::UTC);
    case StorageKind::Boolean:
        return data->bit(data->layout->booleanBit(slot.position));
    case StorageKind::String:
        // An empty string is still a string, not nil.
        return data->string(slot.position).toString();
    case StorageKind::Variant:
        break;
    }
    return {};
}

bool AttributeStorage::holds(qsizetype index, const QVariant &value) const
{
    return holds(index, value, value.typeId());
}

bool AttributeStorage::holds(qsizetype index, const QVariant &value, int typeId) const
{
    const Data *data = d.constData();
    // Only a variant without a type matches a nil slot; a null one of a known type does not.
    if (!data || index < 0 || index >= data->layout->places.size() || data->bit(data->layout->nilBit(index)))
        return typeId == QMetaType::UnknownType;
    // When the types match, the value is compared with the slot in place, so finding that nothing
    // changed builds neither a variant nor a string.
    if (!data->bit(data->layout->boxedBit(index))) {
        const Layout::Slot slot = data->layout->places.at(index);
        const auto cell = [&] { return data->words()[slot.position]; };
        switch (slot.kind) {
        case StorageKind::Integer:
            if (typeId == QMetaType::LongLong)
                return qint64(cell()) == held<qint64>(value);
            break;
        case StorageKind::Real:
            if (typeId == QMetaType::Double)
                return std::bit_cast<double>(cell()) == held<double>(value);
            break;
        case StorageKind::Date:
            // Dates compare as moments, so a local time that names the stored moment counts as
            // held although cellOf would not take it.
            if (typeId == QMetaType::QDateTime)
                return QDateTime::fromMSecsSinceEpoch(qint64(cell()), Qt::UTC) == held<QDateTime>(value);
            break;
        case StorageKind::Boolean:
            if (typeId == QMetaType::Bool)
                return data->bit(data->layout->booleanBit(slot.position)) == held<bool>(value);
            break;
        case StorageKind::String:
            if (typeId == QMetaType::QString)
                return data->string(slot.position) == held<QString>(value);
            break;
        case StorageKind::Variant:
            break;
        }
    }
    // Boxed values and values of another type than the slot's are left to the variants' own
    // comparison, which converts between numbers: an int 5 equals a stored qint64 5. A value
    // without a type never equals a slot that is not nil.
    const QVariant stored = this->value(index);
    return stored == value && typeId != QMetaType::UnknownType;
}

StoredValue AttributeStorage::storedValue(qsizetype index) const
{
    using Kind = StoredValue::Kind;
    StoredValue stored;
    const Data *data = d.constData();
    if (!data || index < 0 || index >= data->layout->places.size() || data->bit(data->layout->nilBit(index)))
        return stored;
    if (data->bit(data->layout->boxedBit(index))) {
        // The entry itself is handed out, not a copy, so it is good only until this storage is
        // written or dropped.
        const QVariant *boxed = nullptr;
        for (const auto &entry : *data->boxed)
            if (entry.first == index)
                boxed = &entry.second;
        stored.kind = boxed ? Kind::Variant : Kind::Nil;
        stored.variant = boxed;
        return stored;
    }
    const Layout::Slot slot = data->layout->places.at(index);
    switch (slot.kind) {
    case StorageKind::Integer:
        stored.kind = Kind::Integer;
        stored.integer = qint64(data->words()[slot.position]);
        break;
    case StorageKind::Real:
        stored.kind = Kind::Real;
        stored.real = std::bit_cast<double>(data->words()[slot.position]);
        break;
    case StorageKind::Date:
        // A date travels in the integer field as milliseconds since the epoch in UTC, and a
        // boolean as 1 or 0, so the kind must be read before the number is used.
        stored.kind = Kind::Date;
        stored.integer = qint64(data->words()[slot.position]);
        break;
    case StorageKind::Boolean:
        stored.kind = Kind::Boolean;
        stored.integer = data->bit(data->layout->booleanBit(slot.position)) ? 1 : 0;
        break;
    case StorageKind::String:
        stored.kind = Kind::String;
        stored.string = data->string(slot.position);
        break;
    case StorageKind::Variant:
        break;
    }
    return stored;
}

void AttributeStorage::setValue(qsizetype index, const QVariant &value)
{
    setValue(index, value, value.typeId());
}

bool AttributeStorage::replaceValue(qsizetype index, const QVariant &value, QVariant *old)
{
    const int typeId = value.typeId();
    // Checked before anything is written, so that setting an equal value does not make shared data
    // be copied. The old value is then left untouched as well.
    if (holds(index, value, typeId))
        return false;
    *old = this->value(index);
    // The old value has to be read before this, because the write replaces it in place.
    setValue(index, value, typeId);
    return true;
}

void AttributeStorage::setValue(qsizetype index, const QVariant &value, int typeId)
{
    // Storage that was never given an entity, or was cleared, has no layout to place a value in.
    if (!d || index < 0 || index >= d.constData()->layout->places.size())
        return;
    // From here on the block belongs to this storage alone. Cells and bits can be written at once;
    // only a string may still need a larger block.
    Data *data = Data::writable(d);
    const Layout *layout = data->layout;
    const bool nil = isNilValue(value, typeId);
    const Layout::Slot slot = layout->places.at(index);
    // Whether the typed slot gives the value back exactly; anything else is kept boxed.
    bool typed = false;
    if (slot.kind == StorageKind::String) {
        typed = !nil && isTypedString(value, typeId);
    } else if (quint64 cell = 0; !nil && (typed = cellOf(slot.kind, value, typeId, &cell))) {
        if (slot.kind == StorageKind::Boolean)
            data->setBit(layout->booleanBit(slot.position), cell != 0);
        else
            data->words()[slot.position] = cell;
    }
    if (slot.kind == StorageKind::String) {
        // The limit applies to the text of all strings, so the others are counted first. With 60
        // code units used and 10 of them in this slot, 50 belong to the others, and up to 65485
        // fit here.
        const quint32 others = data->used() - quint32(data->string(slot.position).size());
        typed = typed && others + held<QString>(value).size() <= Data::maxPackedLength;
        // A nil or boxed value empties the slot, so that its old text takes no more room from the
        // other strings.
        const QStringView text = typed ? QStringView(held<QString>(value)) : QStringView();
        const quint32 needed = others + quint32(text.size());
        if (needed > data->capacity) {
            // Doubled at least, so an object filled in one value at a time moves a few times only.
            const quint32 atLeast = qMax(2 * data->capacity, initialStringRoom * quint32(layout->stringCount));
            // With two strings, a capacity of 48 and 60 needed, the new block gets 96. After a
            // copy that left only 10, it gets 48, the room a new object starts with. The new block
            // is made before reset lets go of the old one it is copied from.
            d.reset(Data::copy(*data, qMax(needed, atLeast)));
            data = const_cast<Data *>(d.constData());
        }
        data->setString(slot.position, text);
    }
    // Boxed only when there is a value and the slot did not take it; nil is never boxed.
    const bool boxed = !nil && !typed;
    if (boxed)
        data->setBoxed(int(index), value);
    else if (data->bit(layout->boxedBit(index)))
        data->removeBoxed(int(index));
    // Both bits are written in each case, so that whatever the slot was before, nil, typed or
    // boxed, cannot show through.
    data->setBit(layout->boxedBit(index), boxed);
    data->setBit(layout->nilBit(index), nil);
}

QList<QVariant> AttributeStorage::values() const
{
    QList<QVariant> result;
    if (!d)
        return result;
    result.reserve(d->layout->places.size());
    // Nil attributes are appended as variants without a type, so positions in the list stay
    // attribute indexes.
    for (qsizetype index = 0; index < d->layout->places.size(); ++index)
        result.append(value(index));
    return result;
}

ManagedObject::ManagedObject() = default;

ManagedObject::~ManagedObject()
{
    // Removes the registration together with the object, so the context cannot find it by its
    // identity afterwards.
    if (m_context)
        m_context->m_registered.remove(m_objectID.identity());
}

const PropertyDescription *ManagedObject::propertyNamed(const QString &key) const
{
    if (!m_entity)
        return nullptr;
    // Without a context the entity's own table answers, so keys can be looked up for unregistered
    // objects too.
    return m_context ? m_context->propertyNamed(m_entity, key) : m_entity->propertiesByName().value(key);
}

bool ManagedObject::isModelledKey(const QString &key) const
{
    return propertyNamed(key);
}

const RelationshipDescription *ManagedObject::relationshipNamed(const QString &key) const
{
    return m_entity ? m_entity->relationship(key) : nullptr;
}

// Const so that plain reads can call it: fulfilling a fault fills in the object, hence the cast.
// It does nothing for an object that is no fault or has no context.
void ManagedObject::fireFault() const
{
    if (m_fault && m_context)
        m_context->fulfillFault(const_cast<ManagedObject *>(this), nullptr);
}

std::shared_ptr<ManagedObject> ManagedObject::resolve(const ManagedObjectID &id) const
{
    return m_context ? m_context->objectWithID(id) : nullptr;
}

ManagedObject::ToMany &ManagedObject::loadedToMany(const RelationshipDescription *relationship) const
{
    ToMany &toMany = m_toMany[relationship->name()];
    if (!toMany.loaded) {
        // There is nothing to read for an object that was never saved, for a transient
        // relationship or without a context, so the empty list is taken as complete. Marking it
        // loaded keeps later calls from asking again.
        if (m_inserted || m_objectID.isTemporaryID() || !m_context || relationship->isTransient())
            toMany.loaded = true;
        else
            m_context->loadToMany(this, relationship->name());
    }
    return toMany;
}

void ManagedObject::resetStorage()
{
    m_attributes = AttributeStorage(m_entity);
    // One empty target for each relationship, to-many ones included, so that a relationship's
    // index can be used directly.
    m_toOne = QList<std::optional<ManagedObjectID>>(m_entity->relationships().size());
    m_toMany.clear();
    // Nothing is committed yet; sharing the lists would only make the first change copy them.
    m_committedAttributes.clear();
    m_committedToOne.clear();
}

QVariant ManagedObject::currentValue(const QString &key) const
{
    // The key must be a modelled one, because the property found is used without a check. Callers
    // test it first or take the key from the model.
    return currentValue(propertyNamed(key));
}

QVariant ManagedObject::currentValue(const PropertyDescription *property) const
{
    // Reads what the object holds without firing its fault, which is left to the callers.
    // Attributes come straight from the storage, while relationships have their identifiers turned
    // into objects.
    if (property->isAttribute())
        return m_attributes.value(static_cast<const AttributeDescription *>(property)->index());
    const auto *relationship = static_cast<const RelationshipDescription *>(property);
    if (!relationship->isToMany()) {
        const std::optional<ManagedObjectID> target = toOneTarget(relationship);
        return target ? foundation::objectValue(resolve(*target)) : QVariant();
    }
    // Members that the context gives no object for are left out, so the list can be shorter than
    // the stored one.
    QVariantList objects;
    for (const ManagedObjectID &id : loadedToMany(relationship).ids)
        if (const auto object = resolve(id))
            objects.append(foundation::objectValue(object));
    return objects;
}

QVariant ManagedObject::valueForKey(const QString &key) const
{
    const PropertyDescription *property = propertyNamed(key);
    // A key outside the model goes to the base class without firing the fault.
    if (!property)
        return KeyValueObject::valueForKey(key);
    fireFault();
    return currentValue(property);
}

void ManagedObject::setValueForKey(const QVariant &value, const QString &key)
{
    const PropertyDescription *property = propertyNamed(key);
    if (!property) {
        KeyValueObject::setValueForKey(value, key);
        return;
    }
    // The held values must be in place before the new one is compared with them, or an object that
    // is still a fault would compare against nil.
    fireFault();
    if (property->isAttribute()) {
        const auto *attribute = static_cast<const AttributeDescription *>(property);
        // Most values come in the attribute's own representation and are stored as they are.
        const bool asItIs = attribute->isNormalizedValue(value);
        // The converted value is built only when needed; the reference below then names either it
        // or the caller's value, so the common case copies nothing.
        const QVariant converted = asItIs ? QVariant() : attribute->normalizedValue(value);
        const QVariant &normalized = asItIs ? value : converted;
        // Setting an equal value ends here, without notifying observers or marking the object as
        // changed.
        if (m_attributes.holds(attribute->index(), normalized))
            return;
        changeValueForKey(key, [&] { storeAttribute(attribute, normalized); });
        return;
    }
    const auto *relationship = static_cast<const RelationshipDescription *>(property);
    if (!relationship->isToMany()) {
        setToOne(relationship, foundation::sharedObjectInValueAs<ManagedObject>(value));
        return;
    }
    QList<std::shared_ptr<ManagedObject>> wanted;
    QSet<const void *> wantedIdentities;
    // Repeated objects are dropped, the first one keeping its place, and so are elements that are
    // not managed objects. setOrderedToMany relies on this, since it compares the list place by
    // place.
    for (const QVariant &element : foundation::collectionElements(value))
        if (const auto object = foundation::sharedObjectInValueAs<ManagedObject>(element);
            object && !wantedIdentities.contains(object->objectID().identity())) {
            wanted.append(object);
            wantedIdentities.insert(object->objectID().identity());
        }
    if (relationship->isOrdered()) {
        setOrderedToMany(relationship, wanted);
        return;
    }
    // A copy, because removeFromToMany edits the held list while this one is walked.
    const QList<ManagedObjectID> current = loadedToMany(relationship).ids;
    for (const ManagedObjectID &id : current)
        if (!wantedIdentities.contains(id.identity()))
            if (const auto object = resolve(id))
                removeFromToMany(relationship, object);
    // Objects that are members already are passed over by insertIntoToMany, so only newcomers are
    // announced and linked.
    for (const auto &object : wanted)
        insertIntoToMany(relationship, object);
}

QVariant ManagedObject::primitiveValueForKey(const QString &key) const
{
    // Unlike valueForKey, this does not go on to the base class for a key outside the model.
    if (!isModelledKey(key))
        return {};
    fireFault();
    return currentValue(key);
}

// Changes this object's side alone: observers are not notified and inverse relationships are left
// as they are. The store methods still record the change, so the object counts as changed.
void ManagedObject::setPrimitiveValueForKey(const QVariant &value, const QString &key)
{
    if (!isModelledKey(key))
        return;
    fireFault();
    if (const AttributeDescription *attribute = m_entity->attribute(key)) {
        storeAttribute(attribute, attribute->normalizedValue(value));
        return;
    }
    const RelationshipDescription *relationship = relationshipNamed(key);
    if (!relationship->isToMany()) {
        const auto target = foundation::sharedObjectInValueAs<ManagedObject>(value);
        storeToOne(relationship, target ? std::optional(target->objectID()) : std::nullopt, false);
        return;
    }
    QSet<const void *> wanted;
    QList<ManagedObjectID> wantedIDs;
    for (const QVariant &element : foundation::collectionElements(value))
        if (const auto object = foundation::sharedObjectInValueAs<ManagedObject>(element)) {
            wanted.insert(object->objectID().identity());
            wantedIDs.append(object->objectID());
        }
    for (const ManagedObjectID &id : loadedToMany(relationship).ids)
        if (!wanted.contains(id.identity()))
            storeToManyRemoval(relationship, id, false);
    for (const ManagedObjectID &id : wantedIDs)
        storeToManyInsertion(relationship, id, false);
}

std::shared_ptr<ManagedObject> ManagedObject::objectForRelationship(const QString &key) const
{
    return foundation::sharedObjectInValueAs<ManagedObject>(valueForKey(key));
}

std::optional<ManagedObjectID> ManagedObject::objectIDForToOneRelationship(const QString &key) const
{
    const RelationshipDescription *relationship = relationshipNamed(key);
    // Answers with the identifier alone, so the target object need not be made.
    if (!relationship || relationship->isToMany())
        return std::nullopt;
    fireFault();
    return toOneTarget(relationship);
}

QList<std::shared_ptr<ManagedObject>> ManagedObject::objectsForRelationship(const QString &key) const
{
    QList<std::shared_ptr<ManagedObject>> objects;
    const RelationshipDescription *relationship = relationshipNamed(key);
    if (!relationship || !relationship->isToMany())
        return objects;
    fireFault();
    for (const ManagedObjectID &id : loadedToMany(relationship).ids)
        if (auto object = resolve(id))
            objects.append(std::move(object));
    return objects;
}

void ManagedObject::addObjectToRelationship(const std::shared_ptr<ManagedObject> &object, const QString &key)
{
    const RelationshipDescription *relationship = relationshipNamed(key);
    // An unknown key, a to-one relationship and a null object are all ignored silently.
    if (!relationship || !relationship->isToMany() || !object)
        return;
    fireFault();
    // Goes through the method that keeps the inverse in step and notifies, so adding an object
    // here has the same effects as setting the whole value.
    insertIntoToMany(relationship, object);
}

void ManagedObject::removeObjectFromRelationship(const std::shared_ptr<ManagedObject> &object, const QString &key)
{
    const RelationshipDescription *relationship = relationshipNamed(key);
    if (!relationship || !relationship->isToMany() || !object)
        return;
    fireFault();
    removeFromToMany(relationship, object);
}

void ManagedObject::recordChange(const PropertyDescription *property, const QVariant &oldValue)
{
    // No key is marked and the context is not told, so waking up does not make the object count as
    // changed. The committed value is taken from the current one, which is why the change must be
    // stored before this is called.
    if (m_inAwakeFromFetch) {
        // Values adjusted while waking from a fetch count as what the store holds.
        if (property->isAttribute()) {
            const int index = static_cast<const AttributeDescription *>(property)->index();
            m_committedAttributes.setValue(index, m_attributes.value(index));
        } else if (const auto *relationship = static_cast<const RelationshipDescription *>(property);
                   !relationship->isToMany()) {
            m_committedToOne[relationship->index()] = toOneTarget(relationship);
        }
        return;
    }
    // An inserted object is written whole, so it keeps no changed keys, and it is announced as inserted, so it
    // keeps no old values either; a change in a later event than its insertion is still announced with them.
    const bool announcedAsInserted = m_inserted && m_context && m_insertionPending;
    // Transient attributes never get here, because storeAttribute leaves them out.
    if (!m_inserted)
        m_changedKeys.insert(property->name());
    // An object still waiting to be announced as inserted is already among the context's changes.
    if (announcedAsInserted)
        return;
    // Only the first old value of an event is kept: after changes from A to B and from B to C, the
    // event reports A.
    if (const int slot = propertySlot(m_entity, property); !m_changedValuesForCurrentEvent.contains(slot))
        m_changedValuesForCurrentEvent.insert(slot, oldValue);
    if (m_context)
        m_context->objectDidChange(this);
}

// Takes in a value that is saved already: observers and the current event learn of it, but neither
// the changed keys nor the context do, so the object does not become dirty.
void ManagedObject::takeSavedValue(const PropertyDescription *property, const QVariant &oldValue,
                                   const std::function<void()> &apply)
{
    willChangeValueForKey(property->name());
    // This must put the new value into the storage, as the attribute hook below reads it from
    // there.
    apply();
    if (const int slot = propertySlot(m_entity, property); !m_changedValuesForCurrentEvent.contains(slot))
        m_changedValuesForCurrentEvent.insert(slot, oldValue);
    if (property->isAttribute()) {
        const auto *attribute = static_cast<const AttributeDescription *>(property);
        attributeValueDidChange(*attribute, oldValue, m_attributes.value(attribute->index()));
    }
    didChangeValueForKey(property->name());
}

// Expects a value in the attribute's own representation, since the storage takes it as it is.
// Notifying observers is left to the caller.
void ManagedObject::storeAttribute(const AttributeDescription *attribute, const QVariant &value)
{
    QVariant old;
    if (!m_attributes.replaceValue(attribute->index(), value, &old))
        return;
    // A transient attribute does not make the object changed, but the hook below still runs for
    // it.
    if (!attribute->isTransient())
        recordChange(attribute, old);
    attributeValueDidChange(*attribute, old, value);
}

void ManagedObject::storeToOne(const RelationshipDescription *relationship,
                               const std::optional<ManagedObjectID> &target, bool notify)
{
    // Also needed when the call comes from another object keeping its inverse in step, since this
    // object may still be a fault then.
    fireFault();
    const QString &key = relationship->name();
    const std::optional<ManagedObjectID> old = toOneTarget(relationship);
    if (sameTarget(old, target))
        return;
    // The target is replaced before the change is recorded, because recordChange may read it back.
    // The old one was copied out above.
    const auto apply = [&] {
        m_toOne[relationship->index()] = target;
        recordChange(relationship, old ? foundation::objectValue(resolve(*old)) : QVariant());
    };
    if (notify)
        changeValueForKey(key, apply);
    else
        apply();
}

void ManagedObject::changeToMany(const RelationshipDescription *relationship, foundation::KeyValueChangeKind kind,
                                 const QList<qsizetype> &indexes, const QVariantList &objects, bool notify,
                                 const std::function<void(ToMany &)> &edit)
{
    using Kind = foundation::KeyValueChangeKind;
    const QString &key = relationship->name();
    // A class can turn automatic notifications off for a key; the change is then made and recorded
    // without them.
    const bool announce = notify && automaticallyNotifiesObserversForKey(key);
    // Observers of an ordered relationship learn where it changed; of an unordered one, which objects came or went.
    const auto tell = [&](bool before) {
        // A change of the whole value has no places or objects to name, so its notification
        // carries the key alone.
        if (kind == Kind::Setting)
            before ? willChangeValueForKey(key) : didChangeValueForKey(key);
        else if (relationship->isOrdered())
            before ? willChange(kind, indexes, key) : didChange(kind, indexes, key);
        else
            before ? willChangeValueForKey(key, kind, objects) : didChangeValueForKey(key, kind, objects);
    };
    // The notices before and after use the same kind, places and objects, so the places must be
    // worked out before the edit. The change is recorded between the two.
    if (announce)
        tell(true);
    edit(loadedToMany(relationship));
    if (SQLiteStore::usesJoinTable(relationship))
        m_changedToManyKeys.insert(key);
    // A to-many change is listed without its old value: rebuilding the old set would read every member.
    recordChange(relationship, QVariant());
    if (announce)
        tell(false);
}

void ManagedObject::storeToManyInsertion(const RelationshipDescription *relationship, const ManagedObjectID &target,
                                         bool notify, qsizetype index)
{
    fireFault();
    const ToMany &toMany = loadedToMany(relationship);
    // An object that is a member already stays where it is, even when another place is asked for.
    // This also ends the call when an inverse is linked a second time.
    if (toMany.members.contains(target.identity()))
        return;
    // With 3 members, index 1 inserts before the second, while a negative index or 3 and above
    // appends.
    const qsizetype at = index >= 0 && index < toMany.ids.size() ? index : toMany.ids.size();
    changeToMany(relationship, foundation::KeyValueChangeKind::Insertion, {at},
                 {foundation::objectValue(resolve(target))}, notify, [&](ToMany &edited) {
                     // The list gives the order and the set answers membership quickly; each edit
                     // must keep both to the same identities.
                     edited.ids.insert(at, target);
                     edited.members.insert(target.identity());
                 });
}

void ManagedObject::storeToManyRemoval(const RelationshipDescription *relationship, const ManagedObjectID &target,
                                       bool notify)
{
    fireFault();
    const ToMany &toMany = loadedToMany(relationship);
    if (!toMany.members.contains(target.identity()))
        return;
    // Searched by identity, like the membership test above, so an object found in the set has its
    // place in the list.
    const qsizetype at =
        std::distance(toMany.ids.cbegin(),
                      std::find_if(toMany.ids.cbegin(), toMany.ids.cend(),
                                   [&](const ManagedObjectID &id) { return id.identity() == target.identity(); }));
    changeToMany(relationship, foundation::KeyValueChangeKind::Removal, {at},
                 {foundation::objectValue(resolve(target))}, notify, [&](ToMany &edited) {
                     // The set comes first because the target may be a reference to the very list
                     // entry that removeAt takes out.
                     edited.members.remove(target.identity());
                     edited.ids.removeAt(at);
                 });
}

void ManagedObject::setToOne(const RelationshipDescription *relationship, const std::shared_ptr<ManagedObject> &target)
{
    const std::optional<ManagedObjectID> old = toOneTarget(relationship);
    const std::optional<ManagedObjectID> wanted = target ? std::optional(target->objectID()) : std::nullopt;
    // An unchanged target stops here, before either side is touched.
    if (sameTarget(old, wanted))
        return;
    // The old target lets go first, then this object's own side changes, then the new target is
    // linked. Reading the old target at the top is what makes it still known here.
    if (old && relationship->inverseRelationship())
        if (const auto previous = resolve(*old))
            unlinkInverse(relationship, previous);
    storeToOne(relationship, wanted, true);
    if (target && relationship->inverseRelationship())
        linkInverse(relationship, target);
}

void ManagedObject::insertIntoToMany(const RelationshipDescription *relationship,
                                     const std::shared_ptr<ManagedObject> &target, qsizetype index)
{
    // For a member nothing is done on either side, so its inverse is not announced again.
    if (loadedToMany(relationship).members.contains(target->objectID().identity()))
        return;
    storeToManyInsertion(relationship, target->objectID(), true, index);
    if (relationship->inverseRelationship())
        linkInverse(relationship, target);
}

void ManagedObject::setOrderedToMany(const RelationshipDescription *relationship,
                                     const QList<std::shared_ptr<ManagedObject>> &wanted)
{
    using Kind = foundation::KeyValueChangeKind;
    // Copies of the list and the set as they were, since both change during the work below.
    const QList<ManagedObjectID> current = loadedToMany(relationship).ids;
    QSet<const void *> wantedMembers;
    for (const auto &object : wanted)
        wantedMembers.insert(object->objectID().identity());
    const QSet<const void *> currentMembers = loadedToMany(relationship).members;
    const auto isMember = [](const QSet<const void *> &members, const ManagedObjectID &id) {
        return members.contains(id.identity());
    };

    // Members swapped for newcomers in their places, and nothing else, are replacements at those places.
    if (current.size() == wanted.size()) {
        // From A, B, C to A, D, C only place 1 differs, B is not wanted and D is new, so one
        // replacement at place 1 is announced. From A, B, C to B, A, C the first newcomer is a
        // member already, so this is a move and goes the general way.
        QList<qsizetype> replaced;
        bool inPlace = true;
        for (qsizetype i = 0; i < current.size() && inPlace; ++i) {
            if (current.at(i).identity() == wanted.at(i)->objectID().identity())
                continue;
            inPlace = !isMember(wantedMembers, current.at(i)) && !isMember(currentMembers, wanted.at(i)->objectID());
            replaced.append(i);
        }
        if (inPlace) {
            // The same members in the same order: there is nothing to announce.
            if (replaced.isEmpty())
                return;
            QList<std::shared_ptr<ManagedObject>> leaving;
            QVariantList objects;
            for (const qsizetype i : std::as_const(replaced)) {
                // Resolved before the inverse step, with a null entry for a member the context has
                // no object for; those are skipped below.
                leaving.append(resolve(current.at(i)));
                objects.append(foundation::objectValue(wanted.at(i)));
            }
            changeToMany(relationship, Kind::Replacement, replaced, objects, true, [&](ToMany &edited) {
                for (const qsizetype i : std::as_const(replaced)) {
                    // The leaving identity has to be taken from the list before its place is
                    // overwritten.
                    edited.members.remove(edited.ids.at(i).identity());
                    edited.ids[i] = wanted.at(i)->objectID();
                    edited.members.insert(edited.ids.at(i).identity());
                }
            });
            // The inverse sides follow once this list is complete. Those leaving are unlinked
            // before the newcomers are linked.
            if (relationship->inverseRelationship()) {
                for (const auto &object : std::as_const(leaving))
                    if (object)
                        unlinkInverse(relationship, object);
                for (const qsizetype i : std::as_const(replaced))
                    linkInverse(relationship, wanted.at(i));
            }
            return;
        }
    }

    for (const ManagedObjectID &id : current)
        if (!isMember(wantedMembers, id))
            if (const auto object = resolve(id))
                removeFromToMany(relationship, object);
    // The wanted place is passed along, but members already there do not move. From A, B to B, C,
    // A only C is inserted, at 1, which gives A, C, B; the comparison below then finds the order
    // wrong and sets it.
    for (qsizetype i = 0; i < wanted.size(); ++i)
        insertIntoToMany(relationship, wanted.at(i), i);
    // Members kept in another order than asked for are put in order as one change of the whole value.
    QList<ManagedObjectID> ordered;
    for (const auto &object : wanted)
        ordered.append(object->objectID());
    const QList<ManagedObjectID> &now = loadedToMany(relationship).ids;
    if (!std::equal(now.cbegin(), now.cend(), ordered.cbegin(), ordered.cend(),
                    [](const ManagedObjectID &a, const ManagedObjectID &b) { return a.identity() == b.identity(); }))
        changeToMany(relationship, Kind::Setting, {}, {}, true, [&](ToMany &edited) { edited.ids = ordered; });
}

void ManagedObject::removeFromToMany(const RelationshipDescription *relationship,
                                     const std::shared_ptr<ManagedObject> &target)
{
    if (!loadedToMany(relationship).members.contains(target->objectID().identity()))
        return;
    // This side changes before the inverse, as in insertIntoToMany, so that observers of the
    // target find the member already gone here.
    storeToManyRemoval(relationship, target->objectID(), true);
    if (relationship->inverseRelationship())
        unlinkInverse(relationship, target);
}

// Uses the store methods of the other objects rather than their setters, so the link is not
// mirrored back to this object without end.
void ManagedObject::linkInverse(const RelationshipDescription *relationship,
                                const std::shared_ptr<ManagedObject> &target)
{
    const RelationshipDescription *inverse = relationship->inverseRelationship();
    if (inverse->isToMany()) {
        target->storeToManyInsertion(inverse, m_objectID, true);
        return;
    }
    // The target's present owner is known only once its values are in place.
    target->fireFault();
    // The target leaves whatever it belonged to before.
    const std::optional<ManagedObjectID> previousOwner = target->toOneTarget(inverse);
    if (previousOwner && !(*previousOwner == m_objectID))
        if (const auto owner = resolve(*previousOwner)) {
            // Moving a child from parent P to parent Q takes the child out of P's list here,
            // before the child's own side is pointed at Q. In a one-to-one relationship P's single
            // target is cleared instead. Without this, P would go on naming an object that belongs
            // to Q.
            if (relationship->isToMany())
                owner->storeToManyRemoval(relationship, target->objectID(), true);
            else
                owner->storeToOne(relationship, std::nullopt, true);
        }
    target->storeToOne(inverse, m_objectID, true);
}

void ManagedObject::unlinkInverse(const RelationshipDescription *relationship,
                                  const std::shared_ptr<ManagedObject> &target)
{
    const RelationshipDescription *inverse = relationship->inverseRelationship();
    if (inverse->isToMany()) {
        target->storeToManyRemoval(inverse, m_objectID, true);
        return;
    }
    target->fireFault();
    const std::optional<ManagedObjectID> owner = target->toOneTarget(inverse);
    // Cleared only while it still names this object; a target that already belongs to another
    // owner keeps it.
    if (owner && *owner == m_objectID)
        target->storeToOne(inverse, std::nullopt, true);
}

QVariantMap ManagedObject::changedValues() const
{
    QVariantMap values;
    // The fault is not fired, and a changed to-many relationship is listed with all its present
    // objects.
    for (const QString &key : m_changedKeys)
        values.insert(key, currentValue(key));
    return values;
}

QVariantMap ManagedObject::changedValuesForCurrentEvent() const
{
    QVariantMap values;
    const qsizetype attributeCount = m_entity ? m_entity->attributes().size() : 0;
    for (auto it = m_changedValuesForCurrentEvent.cbegin(); it != m_changedValuesForCurrentEvent.cend(); ++it) {
        // Undoes propertySlot: with 5 attributes, slot 7 is the relationship of index 2. A to-many
        // relationship appears here with a null value, since recordChange was given no old one.
        const PropertyDescription *property =
            it.key() < attributeCount ? static_cast<const PropertyDescription *>(m_entity->attributes().at(it.key()))
                                      : m_entity->relationships().at(it.key() - attributeCount);
        values.insert(property->name(), it.value());
    }
    return values;
}

QVariantMap ManagedObject::committedValuesForKeys(const QStringList &keys) const
{
    fireFault();
    QVariantMap values;
    // An empty list of keys asks for all properties.
    const QStringList wanted = keys.isEmpty() ? QStringList(m_entity->propertiesByName().keys()) : keys;
    for (const QString &key : wanted) {
        if (!isModelledKey(key))
            continue;
        if (const AttributeDescription *attribute = m_entity->attribute(key)) {
            // An inserted object has nothing in a store yet, so each of its attributes is given as
            // null.
            values.insert(key, m_inserted ? QVariant() : m_committedAttributes.value(attribute->index()));
        } else if (const RelationshipDescription *relationship = relationshipNamed(key); !relationship->isToMany()) {
            // A lookup beyond the list gives no target, so this also works after resetStorage has
            // emptied the committed values.
            const std::optional<ManagedObjectID> target = m_committedToOne.value(relationship->index());
            values.insert(key, target ? foundation::objectValue(resolve(*target)) : QVariant());
        } else {
            // No committed list is kept for a to-many relationship, so its present objects are
            // given.
            values.insert(key, currentValue(key));
        }
    }
    return values;
}

} // namespace coredata
