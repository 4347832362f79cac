/*
 * Reads and writes the binary form format: an optional resource header, the TPF0 signature, then a
 * tree of objects, each with its properties and its children. BinaryReader walks the bytes once,
 * recursively, and reports each part as an event to a FormSink. BinaryWriter is a FormSink that
 * turns the same events back into bytes in a ByteBuffer. The functions at the end connect them:
 * binary bytes to a tree builder, the text reader to the binary writer, and a tree walk to the
 * binary writer. The writer's take must come after the last event, because it fills in the
 * resource size.
 */
#include "zqFormBinary.h"
#include "zqFormConvert.h"

#include "zqFormAnsi_p.h"
#include "zqFormSink_p.h"
#include "zqFormWriteError_p.h"

#include <QtEndian>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace zq::platform {

using formdetail::FormName;
using formdetail::FormScalar;

namespace {

constexpr char signature[4] = {'T', 'P', 'F', '0'};
// A first byte of this value means a resource header comes before the signature.
constexpr std::uint8_t resourceMarker = 0xFF;
constexpr std::uint16_t rcdataType = 10;
// Written by the writer; the reader skips the field without checking it.
constexpr std::uint16_t memoryFlags = 0x1030;
// An object starting with a byte whose top four bits are all set has a flags prefix; the low bits
// carry the flags.
constexpr std::uint8_t prefixMarker = 0xF0;
constexpr std::uint8_t flagInherited = 1;
constexpr std::uint8_t flagChildPosition = 2;
constexpr std::uint8_t flagInline = 4;
// The reader rejects any tag above this value as unknown.
constexpr std::uint8_t lastTag = std::uint8_t(FormValueKind::Double);
// Lengths are signed 32-bit on the wire, so larger unsigned counts stand for negative lengths.
constexpr std::uint32_t maxLength = std::numeric_limits<std::int32_t>::max();

// One pass over the data, sending the events as it goes; every read is checked against the end
// first, failures raise FormBinaryError at the offset of the field.
class BinaryReader final
{
public:
    // m_end starts as the whole buffer; a resource header can later move it down to the resource's
    // end.
    BinaryReader(QByteArrayView data, formdetail::FormSink &sink)
        : m_data(reinterpret_cast<const unsigned char *>(data.data())), m_end(data.size()), m_sink(sink)
    {
    }

    void read(FormResourceHeader *header)
    {
        // Empty data has no header and then fails at the signature check.
        const bool hasHeader = m_end > 0 && m_data[0] == resourceMarker;
        if (hasHeader)
            resourceHeader();
        if (header)
            *header = hasHeader ? FormResourceHeader::Include : FormResourceHeader::Omit;

        const qsizetype at = m_pos;
        need(sizeof signature);
        if (std::memcmp(m_data + m_pos, signature, sizeof signature) != 0)
            fail(at, QStringLiteral("the signature TPF0 is missing"));
        m_pos += sizeof signature;
        // The root object counts as depth 1.
        object(1);
        // With a header, m_end is the declared resource end, so bytes after the resource are not
        // looked at.
        if (m_pos != m_end)
            fail(m_pos, QStringLiteral("data after the end of the root object"));
    }

private:
    [[noreturn]] static void fail(qsizetype offset, const QString &reason)
    {
        throw FormBinaryError(offset, reason);
    }

    void need(qsizetype count) const
    {
        // Comparing what is left avoids overflow in m_pos + count.
        if (m_end - m_pos < count)
            fail(m_pos, QStringLiteral("%1 bytes needed, %2 left").arg(count).arg(m_end - m_pos));
    }

    std::uint8_t byte()
    {
        need(1);
        return m_data[m_pos++];
    }

    std::uint8_t peek() const
    {
        need(1);
        return m_data[m_pos];
    }

    template <typename T>
    T number()
    {
        need(sizeof(T));
        const T value = qFromLittleEndian<T>(m_data + m_pos);
        m_pos += sizeof(T);
        return value;
    }

    // A 32-bit count of units of unitSize bytes, checked against what is left.
    qsizetype count32(qsizetype unitSize)
    {
        const qsizetype at = m_pos;
        const auto count = number<std::uint32_t>();
        // For example, 0x80000000 is reported as length -2147483648.
        if (count > maxLength)
            fail(at, QStringLiteral("negative length %1").arg(qint32(count)));
        // The check happens before anything is taken, so a WideString count of 3 needs 6 bytes
        // still left.
        if (qsizetype(count) * unitSize > m_end - m_pos)
            fail(at, QStringLiteral("length %1 runs past the end of the data (%2 bytes left)")
                         .arg(count).arg(m_end - m_pos));
        return qsizetype(count);
    }

    const char *take(qsizetype size)
    {
        need(size);
        const char *bytes = reinterpret_cast<const char *>(m_data + m_pos);
        m_pos += size;
        return bytes;
    }

    QString utf8(qsizetype at, qsizetype size, const char *what)
    {
        std::optional<QString> text = formdetail::decodeUtf8(take(size), size);
        if (!text)
            fail(at, QStringLiteral("the %1 is not UTF-8").arg(QLatin1StringView(what)));
        return *std::move(text);
    }

    // Property and class names and enumeration values repeat throughout a form: each one is
    // decoded once and shared afterwards; the string stays until the reader is done.
    const QString &sharedName(const char *what)
    {
        const qsizetype at = m_pos;
        // One length byte, so a name has at most 255 bytes; a zero length gives the empty name.
        const std::uint8_t size = byte();
        need(size);
        const unsigned char *data = m_data + m_pos;
        const std::string_view bytes(reinterpret_cast<const char *>(data), size);
        // Most names were among the last few: a small table by length and first, middle and last
        // byte answers them without hashing the name.
        RecentName &recent = m_recent[(size * 7u + (size ? data[0] + 3u * data[size - 1] + 29u * data[size / 2] : 0u))
                                      % std::size(m_recent)];
        // The map's nodes never move, so the cached pointer stays valid; a hit needs equal length
        // and equal bytes.
        if (recent.name && recent.bytes.size() == bytes.size() && sameBytes(recent.bytes.data(), bytes.data(), size)) {
            m_pos += size;
            return *recent.name;
        }
        // On a table miss the map is searched next, and the recent slot is refreshed so the next
        // identical name hits the table.
        if (const auto known = m_names.find(bytes); known != m_names.end()) {
            m_pos += size;
            recent = {known->first, &known->second};
            return known->second;
        }
        // A new name is decoded and checked; errors report the offset of its length byte.
        QString name = utf8(at, size, what);
        // unordered_map keeps references to its elements across rehashing, so the returned
        // reference lasts while the reader lives.
        const QString &kept = m_names.emplace(bytes, std::move(name)).first->second;
        recent = {bytes, &kept};
        return kept;
    }

    // Names, the usual bytes compared, take two overlapping loads of a fixed size instead of a call.
    static bool sameBytes(const char *a, const char *b, std::size_t size) noexcept
    {
        const auto load = [](const char *from, auto word) {
            std::memcpy(&word, from, sizeof word);
            return word;
        };
        // From 8 to 16 bytes, the first eight and the last eight cover every byte; for size 11
        // they are bytes 0 to 7 and 3 to 10.
        if (size >= 8 && size <= 16)
            return load(a, std::uint64_t()) == load(b, std::uint64_t())
                && load(a + size - 8, std::uint64_t()) == load(b + size - 8, std::uint64_t());
        if (size >= 4 && size < 8)
            return load(a, std::uint32_t()) == load(b, std::uint32_t())
                && load(a + size - 4, std::uint32_t()) == load(b + size - 4, std::uint32_t());
        // Sizes under 4 or over 16, including 0 (always equal), go to memcmp.
        return std::memcmp(a, b, size) == 0;
    }

    void resourceHeader()
    {
        // Skips the marker byte.
        m_pos = 1;
        qsizetype at = m_pos;
        if (const auto type = number<std::uint16_t>(); type != rcdataType)
            fail(at, QStringLiteral("resource type %1 is not RCDATA (10)").arg(type));
        at = m_pos;
        // The resource name ends with a zero byte, searched for only up to m_end.
        const void *nul = std::memchr(m_data + m_pos, 0, size_t(m_end - m_pos));
        if (!nul)
            fail(at, QStringLiteral("the resource name has no terminating zero"));
        m_pos = static_cast<const unsigned char *>(nul) - m_data + 1;
        (void)number<std::uint16_t>(); // memory flags
        at = m_pos;
        const auto size = number<std::uint32_t>();
        // The comparison is done in 64 bits so a large size cannot be narrowed.
        if (size > std::uint64_t(m_end - m_pos))
            fail(at, QStringLiteral("resource size %1 runs past the end of the data (%2 bytes left)")
                         .arg(size).arg(m_end - m_pos));
        // From here on, every read is limited to the declared resource.
        m_end = m_pos + qsizetype(size);
    }

    FormScalar integerValue(const char *what)
    {
        const qsizetype at = m_pos;
        const std::uint8_t tag = byte();
        if (!isFormIntegerKind(FormValueKind(tag)))
            fail(at, QStringLiteral("the %1 is not an integer (tag %2)").arg(QLatin1StringView(what)).arg(tag));
        return integer(FormValueKind(tag));
    }

    // One of the four integer kinds.
    FormScalar integer(FormValueKind kind)
    {
        if (kind == FormValueKind::Int8)
            return FormScalar::ofInteger(kind, number<std::int8_t>());
        if (kind == FormValueKind::Int16)
            return FormScalar::ofInteger(kind, number<std::int16_t>());
        if (kind == FormValueKind::Int32)
            return FormScalar::ofInteger(kind, number<std::int32_t>());
        // The caller passes an integer kind; any kind not matched above is read as 64-bit.
        return FormScalar::ofInteger(kind, number<std::int64_t>());
    }

    QByteArrayView bytes(qsizetype size)
    {
        const char *data = take(size);
        return {data, size};
    }

    // depth counts objects, lists and collections; valueDepth the lists and collections inside
    // the property.
    void value(int depth, int valueDepth, std::uint8_t tag, qsizetype tagOffset)
    {
        // Checked before the cast, so only known tags become a FormValueKind.
        if (tag > lastTag)
            fail(tagOffset, QStringLiteral("unknown value tag %1").arg(tag));
        const auto kind = FormValueKind(tag);
        // Only the fixed-size kinds reach the sink call at the end; strings, names, binary data,
        // sets, lists and collections report their own events and return.
        FormScalar scalar = FormScalar::of(kind);
        switch (kind) {
        case FormValueKind::Null:
        case FormValueKind::Nil:
        case FormValueKind::False:
        case FormValueKind::True: break;
        case FormValueKind::Int8:
        case FormValueKind::Int16:
        case FormValueKind::Int32:
        case FormValueKind::Int64: scalar = integer(kind); break;
        case FormValueKind::Extended:
            // The Extended payload is as many raw bytes as the scalar's array holds.
            std::memcpy(scalar.extended.bytes.data(), take(qsizetype(scalar.extended.bytes.size())),
                        scalar.extended.bytes.size());
            break;
        // bit_cast keeps the exact bits, NaN payloads included.
        case FormValueKind::Single: scalar.single = std::bit_cast<float>(number<std::uint32_t>()); break;
        case FormValueKind::Double:
        case FormValueKind::Date: scalar.real = std::bit_cast<double>(number<std::uint64_t>()); break;
        case FormValueKind::Currency: scalar.integer = number<std::int64_t>(); break;
        // Windows-1252 bytes go to the sink undecoded. String has a one-byte length and LongString
        // a 32-bit one.
        case FormValueKind::String: m_sink.ansiString(kind, bytes(byte())); return;
        case FormValueKind::LongString: m_sink.ansiString(kind, bytes(count32(1))); return;
        case FormValueKind::Utf8String: {
            const qsizetype at = m_pos;
            const qsizetype size = count32(1);
            QString text = utf8(at, size, "UTF-8 string");
            if (!text.isValidUtf16()) // a surrogate encoded on its own
                fail(at, QStringLiteral("the UTF-8 string encodes a lone surrogate"));
            m_sink.string(kind, text);
            return;
        }
        case FormValueKind::WideString: {
            const qsizetype size = count32(2);
            // count32 has already checked that twice size bytes remain.
            const char *units = take(size * 2);
            // m_text is reused for every WideString, so its buffer is only reallocated when a
            // longer one comes.
            m_text.resize(size);
            // Converts little-endian units to host order while copying.
            qFromLittleEndian<char16_t>(units, size, m_text.data());
            m_sink.string(kind, m_text);
            return;
        }
        case FormValueKind::Identifier: m_sink.identifier(sharedName("identifier")); return;
        case FormValueKind::Binary: {
            const qsizetype size = count32(1);
            m_sink.binary(QByteArrayView(take(size), size));
            return;
        }
        case FormValueKind::Set:
            m_sink.beginSet();
            for (;;) {
                const QString &element = sharedName("set element");
                // A set ends with an empty name, that is, a zero length byte.
                if (element.isEmpty())
                    break;
                m_sink.setElement(element);
            }
            m_sink.endSet();
            return;
        case FormValueKind::List: {
            // Checked before beginList, so the sink never sees an opened list that would then
            // fail.
            checkNesting(depth, valueDepth, tagOffset);
            m_sink.beginList();
            for (;;) {
                const qsizetype at = m_pos;
                const std::uint8_t itemTag = byte();
                // A zero tag ends the list; every other tag starts a value, read recursively one
                // level deeper.
                if (itemTag == 0)
                    break;
                value(depth + 1, valueDepth + 1, itemTag, at);
            }
            m_sink.endList();
            return;
        }
        case FormValueKind::Collection: {
            checkNesting(depth, valueDepth, tagOffset);
            m_sink.beginCollection();
            for (;;) {
                qsizetype at = m_pos;
                std::uint8_t itemTag = byte();
                if (itemTag == 0)
                    break;
                std::optional<FormScalar> order;
                // An item may start with an integer order; after it, the next tag must be List
                // (1), which opens the item's properties.
                if (isFormIntegerKind(FormValueKind(itemTag))) {
                    order = integer(FormValueKind(itemTag));
                    at = m_pos;
                    itemTag = byte();
                }
                if (itemTag != std::uint8_t(FormValueKind::List))
                    fail(at, QStringLiteral("a collection item must start with tag 1, not %1").arg(itemTag));
                m_sink.beginItem(order ? &*order : nullptr);
                // An item's body is a property list ending in a zero byte, like an object's.
                properties(depth + 1, valueDepth + 1);
                m_sink.endItem();
            }
            m_sink.endCollection();
            return;
        }
        }
        m_sink.scalar(scalar);
    }

    static void checkNesting(int depth, int valueDepth, qsizetype at)
    {
        // depth counts enclosing objects plus lists and collections; valueDepth counts only the
        // lists and collections inside the current property.
        if (depth >= formMaxNesting)
            fail(at, formdetail::objectNestingMessage());
        if (valueDepth >= formMaxValueNesting)
            fail(at, formdetail::valueNestingMessage());
    }

    void properties(int depth, int valueDepth)
    {
        // A zero byte where a name's length would be ends the properties; the increment below
        // consumes it.
        while (peek() != 0) {
            const QString &name = sharedName("property name");
            m_sink.property(name);
            const qsizetype at = m_pos;
            const std::uint8_t tag = byte();
            value(depth, valueDepth, tag, at);
        }
        ++m_pos;
    }

    [[gnu::noinline]] void object(int depth)
    {
        if (depth > formMaxNesting)
            fail(m_pos, formdetail::objectNestingMessage());
        FormObjectKind kind = FormObjectKind::Object;
        std::optional<FormScalar> childPosition;
        // Because of this test, a class name of 240 bytes or more can only be read after a prefix,
        // which the writer adds.
        if ((peek() & prefixMarker) == prefixMarker) {
            const qsizetype at = m_pos;
            const std::uint8_t flags = byte() & ~prefixMarker;
            // Any bit outside the three known flags is rejected.
            if (flags & ~(flagInherited | flagChildPosition | flagInline))
                fail(at, QStringLiteral("unknown object flags %1").arg(flags));
            // The child position comes right after the flags byte and before the class name.
            if (flags & flagChildPosition)
                childPosition = integerValue("child position");
            // If both Inherited and Inline are set, Inherited wins.
            if (flags & flagInherited)
                kind = FormObjectKind::Inherited;
            else if (flags & flagInline)
                kind = FormObjectKind::Inline;
        }
        // Object names are mostly distinct: kept with the shared names they would make that map
        // grow with the form and its look-ups miss the caches.
        const QString &className = sharedName("class name");
        // The object name is decoded every time and not put in the shared map.
        const qsizetype at = m_pos;
        const std::uint8_t size = byte();
        const QString name = utf8(at, size, "object name");
        m_sink.beginObject(kind, className, name, childPosition ? &*childPosition : nullptr);
        properties(depth, 0);
        // Children follow the properties until a zero byte, each one a level deeper.
        while (peek() != 0)
            object(depth + 1);
        ++m_pos;
        m_sink.endObject();
    }

    // Not owned: the data given to the constructor must outlive the reader, because names and map
    // keys point into it.
    const unsigned char *m_data;
    qsizetype m_end;
    qsizetype m_pos = 0;
    formdetail::FormSink &m_sink;
    struct RecentName
    {
        std::string_view bytes; // into m_data
        const QString *name = nullptr; // in m_names
    };

    std::unordered_map<std::string_view, QString> m_names; // keys point into m_data
    // Indexed by the byte hash modulo 256; a slot holds the name that last landed there.
    RecentName m_recent[256];
    QString m_text; // a WideString's text, kept for its capacity
};

// The bytes being written: appends without QByteArray's per-call checks, the form's writer makes
// many small ones.
class ByteBuffer final
{
public:
    // Only ever grows the storage.
    void reserve(qsizetype capacity)
    {
        if (capacity > m_bytes.size())
            resizeStorage(capacity);
    }

    // Room for count more bytes, now counted in the size.
    Q_ALWAYS_INLINE char *grow(qsizetype count)
    {
        // m_bytes is resized to its full capacity, so its size is the capacity and m_size is the
        // part in use. Growth at least doubles and gives at least 256 bytes; grow(3) on an empty
        // buffer makes 256.
        if (Q_UNLIKELY(m_bytes.size() - m_size < count))
            resizeStorage(std::max({m_bytes.size() * 2, m_size + count, qsizetype(256)}));
        // The pointer stays valid only until the next grow that reallocates, so callers fill the
        // room first.
        char *room = m_data + m_size;
        m_size += count;
        return room;
    }

    // Gives back the last count bytes.
    void shrink(qsizetype count) { m_size -= count; }

    void append(char c) { *grow(1) = c; }
    void append(const char *data, qsizetype count)
    {
        if (count > 0)
            std::memcpy(grow(count), data, size_t(count));
    }
    void append(QByteArrayView data) { append(data.data(), data.size()); }

    [[nodiscard]] qsizetype size() const noexcept { return m_size; }
    [[nodiscard]] char *data() noexcept { return m_data; }

    QByteArray take()
    {
        // Drops the unused tail so the array holds exactly the written bytes.
        m_bytes.truncate(m_size);
        return std::move(m_bytes);
    }

private:
    // Reserved first: resizing alone would round a large form up to the next power of two.
    Q_NEVER_INLINE void resizeStorage(qsizetype capacity)
    {
        m_bytes.reserve(capacity);
        m_bytes.resize(capacity);
        m_data = m_bytes.data();
        // Only the part beyond the bytes already written is passed on.
        formdetail::adviseLargePages(m_data + m_size, capacity - m_size);
    }

    QByteArray m_bytes;
    char *m_data = nullptr;
    qsizetype m_size = 0;
};

// Writes the events as they come; what the binary form cannot hold raises FormError naming the
// object and property.
class BinaryWriter final : public formdetail::FormSink
{
public:
    BinaryWriter(FormResourceHeader header, qsizetype expectedSize) : m_header(header)
    {
        // With expectedSize 0, as in writeBinaryForm, this reserves 64 bytes and grow takes over
        // from there.
        m_out.reserve(expectedSize + 64);
    }

    QByteArray take()
    {
        // m_sizeOffset is set only when a header was written. The size counts the bytes after the
        // 4-byte field: with the field at 20 and 120 bytes written, it is 96.
        if (m_sizeOffset >= 0) {
            const qsizetype size = m_out.size() - m_sizeOffset - 4;
            if (size > qsizetype(maxLength))
                fail(QStringLiteral("the form is larger than a resource can hold"));
            qToLittleEndian(std::uint32_t(size), m_out.data() + m_sizeOffset);
        }
        return m_out.take();
    }

    void beginObject(FormObjectKind kind, FormName classNameOf, QStringView name,
                     const FormScalar *childPosition) override
    {
        const QStringView className = classNameOf.text;
        const bool root = m_objects.empty();
        // Starting a child first ends the parent's properties with a zero byte.
        if (!root)
            closeProperties();
        // Entered before the checks, so their errors name this object.
        m_place.enter(name, className);
        if (m_objects.size() >= size_t(formMaxNesting))
            fail(formdetail::objectNestingMessage());
        // Only the root writes the header and signature; the size is written as zero here and
        // filled in by take.
        if (root) {
            if (m_header == FormResourceHeader::Include) {
                byte(resourceMarker);
                number(rcdataType);
                resourceName(className);
                number(memoryFlags);
                m_sizeOffset = m_out.size();
                number(std::uint32_t(0));
            }
            m_out.append(signature, qsizetype(sizeof signature));
        }
        std::uint8_t flags = 0;
        if (kind == FormObjectKind::Inherited)
            flags |= flagInherited;
        else if (kind == FormObjectKind::Inline)
            flags |= flagInline;
        if (childPosition)
            flags |= flagChildPosition;
        // A child's class name may not be empty (its length byte would end the children); one of
        // 240 bytes or more would read as a prefix, so it gets one (F0 when no flag is set).
        if (!root && className.isEmpty())
            fail(QStringLiteral("the class name is empty"));
        // utf8Size is the length byte that shortString will write; a 245-byte name gets F0 and
        // then 245.
        if (flags || utf8Size(className) >= prefixMarker) {
            byte(prefixMarker | flags);
            if (childPosition)
                integer(*childPosition, "child position");
        }
        // The root's class name may be empty; a child's was checked above. An object name may
        // always be empty.
        shortString(className, true, "class name");
        shortString(name, true, "object name");
        // true: this object's properties are still open.
        m_objects.push_back(true);
    }

    void endObject() override
    {
        // Ends the properties if no child did, then the zero byte that ends the children.
        closeProperties();
        byte(0);
        m_objects.pop_back();
        m_place.leave();
    }

    void property(FormName name) override
    {
        m_place.property(name.text);
        // A property name may not be empty, because its zero length byte would end the reader's
        // property list.
        shortString(name.text, false, "property name");
    }

    void scalar(const FormScalar &value) override
    {
        const FormValueKind kind = value.kind;
        // Null is rejected directly inside a list; anywhere else it is just its tag.
        if (kind == FormValueKind::Null && inList())
            fail(QStringLiteral("a list cannot hold Null"));
        byte(std::uint8_t(kind));
        switch (kind) {
        case FormValueKind::Null:
        case FormValueKind::Nil:
        case FormValueKind::False:
        case FormValueKind::True: return;
        // Narrowed by cast, so the value must already be in range for its kind.
        case FormValueKind::Int8: number(std::int8_t(value.integer)); return;
        case FormValueKind::Int16: number(std::int16_t(value.integer)); return;
        case FormValueKind::Int32: number(std::int32_t(value.integer)); return;
        case FormValueKind::Int64:
        // Currency is stored as a 64-bit integer, the same way the reader reads it.
        case FormValueKind::Currency: number(value.integer); return;
        case FormValueKind::Extended:
            m_out.append(reinterpret_cast<const char *>(value.extended.bytes.data()),
                         qsizetype(value.extended.bytes.size()));
            return;
        case FormValueKind::Single: number(std::bit_cast<std::uint32_t>(value.single)); return;
        case FormValueKind::Double:
        case FormValueKind::Date: number(std::bit_cast<std::uint64_t>(value.real)); return;
        case FormValueKind::Identifier:
        case FormValueKind::Set:
        case FormValueKind::String:
        case FormValueKind::LongString:
        case FormValueKind::WideString:
        case FormValueKind::Utf8String:
        case FormValueKind::Binary:
        case FormValueKind::List:
        case FormValueKind::Collection: break;
        }
        // Kinds that are not scalars reach this failure after their tag byte has been written.
        fail(QStringLiteral("%1 is not a scalar value").arg(formValueKindName(kind)));
    }

    void identifier(FormName name) override
    {
        byte(std::uint8_t(FormValueKind::Identifier));
        shortString(name.text, true, "identifier");
    }

    void beginSet() override { byte(std::uint8_t(FormValueKind::Set)); }
    // Not empty, because the reader ends a set at the empty name.
    void setElement(FormName name) override { shortString(name.text, false, "set element"); }
    void endSet() override { byte(0); }

    void string(FormValueKind kind, QString &text) override
    {
        byte(std::uint8_t(kind));
        switch (kind) {
        case FormValueKind::String:
            // One byte per unit is written without checks, so the text must have at most 255
            // units, all fitting Windows-1252.
            byte(std::uint8_t(text.size()));
            formdetail::writeAnsi(m_out.grow(text.size()), text);
            return;
        case FormValueKind::LongString:
            count32(text.size());
            formdetail::writeAnsi(m_out.grow(text.size()), text);
            return;
        case FormValueKind::Utf8String: {
            const QByteArray utf8 = text.toUtf8();
            // The count is the UTF-8 byte count, not the number of units.
            count32(utf8.size());
            m_out.append(utf8);
            return;
        }
        case FormValueKind::WideString: {
            count32(text.size());
            // The count is in units, two bytes each.
            qToLittleEndian<char16_t>(text.utf16(), text.size(), m_out.grow(text.size() * 2));
            return;
        }
        case FormValueKind::Null:
        case FormValueKind::List:
        case FormValueKind::Int8:
        case FormValueKind::Int16:
        case FormValueKind::Int32:
        case FormValueKind::Extended:
        case FormValueKind::Identifier:
        case FormValueKind::False:
        case FormValueKind::True:
        case FormValueKind::Binary:
        case FormValueKind::Set:
        case FormValueKind::Nil:
        case FormValueKind::Collection:
        case FormValueKind::Single:
        case FormValueKind::Currency:
        case FormValueKind::Date:
        case FormValueKind::Int64:
        case FormValueKind::Double: break;
        }
        fail(QStringLiteral("%1 is not a string kind").arg(formValueKindName(kind)));
    }

    void ansiString(FormValueKind kind, QByteArrayView bytes) override
    {
        // A String over 255 bytes fails; it is not turned into a LongString.
        if (kind == FormValueKind::String && bytes.size() <= 255) {
            byte(std::uint8_t(kind));
            byte(std::uint8_t(bytes.size()));
        } else if (kind == FormValueKind::LongString) {
            byte(std::uint8_t(kind));
            count32(bytes.size());
        } else {
            fail(QStringLiteral("%1 is not a Windows-1252 string kind").arg(formValueKindName(kind)));
        }
        // The bytes are copied as they are, with no re-encoding.
        m_out.append(bytes);
    }

    void binary(QByteArrayView data) override
    {
        byte(std::uint8_t(FormValueKind::Binary));
        count32(data.size());
        m_out.append(data);
    }

    void beginList() override
    {
        open(FormValueKind::List);
        // true marks a list, which inList checks so that Null is rejected inside it.
        m_frames.push_back(true);
    }

    void endList() override
    {
        byte(0);
        m_frames.pop_back();
    }

    void beginCollection() override
    {
        open(FormValueKind::Collection);
        m_frames.push_back(false);
    }

    void beginItem(const FormScalar *order) override
    {
        // The optional order comes before the List tag that opens the item, as the reader expects.
        if (order)
            integer(*order, "collection item order");
        byte(std::uint8_t(FormValueKind::List));
    }

    // Ends the item's properties; items push no frame, so Null is allowed among them.
    void endItem() override { byte(0); }

    void endCollection() override
    {
        byte(0);
        m_frames.pop_back();
    }

private:
    [[noreturn]] void fail(const QString &reason) const { m_place.fail("binary", reason); }

    bool inList() const { return !m_frames.empty() && m_frames.back(); }

    void open(FormValueKind kind)
    {
        // Objects, lists and collections are counted together against formMaxNesting, as the
        // reader counts its depth.
        if (m_objects.size() + m_frames.size() >= size_t(formMaxNesting))
            fail(formdetail::objectNestingMessage());
        if (m_frames.size() >= size_t(formMaxValueNesting))
            fail(formdetail::valueNestingMessage());
        byte(std::uint8_t(kind));
    }

    // The 00 that ends an object's properties, before its first child or its end.
    void closeProperties()
    {
        // Only the first call writes the zero byte; after it the flag is false and later calls do
        // nothing.
        if (m_objects.back()) {
            byte(0);
            m_objects.back() = false;
            m_place.endProperties();
        }
    }

    void byte(std::uint8_t value) { m_out.append(char(value)); }

    template <typename T>
    void number(T value)
    {
        char bytes[sizeof(T)];
        qToLittleEndian(value, bytes);
        m_out.append(bytes, qsizetype(sizeof(T)));
    }

    void count32(qsizetype count)
    {
        if (count > qsizetype(maxLength))
            fail(QStringLiteral("a value of %1 bytes is too long").arg(count));
        number(std::uint32_t(count));
    }

    void resourceName(QStringView className)
    {
        // ASCII lowercase is upper-cased, and NUL or units outside Windows-1252 become '?',
        // because a NUL would end the name early; TForm1 gives TFORM1.
        for (QChar c : className) {
            char16_t unit = c.unicode();
            if (unit >= 'a' && unit <= 'z')
                unit = char16_t(unit - 'a' + 'A');
            if (unit == 0 || !formdetail::fitsAnsi(QStringView(&unit, 1)))
                unit = '?';
            formdetail::writeAnsi(m_out.grow(1), QStringView(&unit, 1));
        }
        byte(0);
    }

    static bool isAscii(QStringView text) noexcept
    {
        return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    }

    static qsizetype utf8Size(QStringView text)
    {
        // The unit count equals the UTF-8 byte count only for ASCII.
        return isAscii(text) ? text.size() : text.toUtf8().size();
    }

#if defined(__SSE2__)
    // Copies ASCII text of 4 to 16 units, a usual name, as two overlapping blocks of a fixed size;
    // false, with out written, for other text.
    static bool copyShortAscii(char *out, const char16_t *text, qsizetype size) noexcept
    {
        // size must be 4 to 16. Under 8, four units come from each end: for size 6, units 0 to 3
        // and 2 to 5, overlapping.
        const __m128i nonAscii = _mm_set1_epi16(short(0xFF80));
        __m128i first;
        __m128i last;
        if (size >= 8) {
            first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text));
            last = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + size - 8));
        } else {
            first = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(text));
            last = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(text + size - 4));
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(first, last), nonAscii),
                                              _mm_setzero_si128())) != 0xFFFF)
            return false;
        const __m128i bytes = _mm_packus_epi16(first, last); // first's 8 bytes, then last's
        if (size >= 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), bytes);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + size - 8), _mm_srli_si128(bytes, 8));
        } else {
            // Under 8, only four units were loaded per block, so bytes 0 to 3 and 8 to 11 hold the
            // real ones.
            const int firstFour = _mm_cvtsi128_si32(bytes);
            const int lastFour = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
            std::memcpy(out, &firstFour, 4);
            std::memcpy(out + size - 4, &lastFour, 4);
        }
        return true;
    }
#endif

    // A length byte and the UTF-8 of text, checked.
    void shortString(QStringView text, bool mayBeEmpty, const char *what)
    {
        if (text.isEmpty() && !mayBeEmpty)
            fail(QStringLiteral("the %1 is empty").arg(QLatin1StringView(what)));
#if defined(__SSE2__)
        // Reserves the length byte and one byte per unit before knowing if the text is ASCII.
        if (text.size() >= 4 && text.size() <= 16) {
            char *out = m_out.grow(1 + text.size());
            *out = char(text.size());
            if (copyShortAscii(out + 1, reinterpret_cast<const char16_t *>(text.utf16()), text.size()))
                return;
            // For non-ASCII text the room is given back and the general path below runs.
            m_out.shrink(1 + text.size());
        }
#endif
        // ASCII, the usual case, is copied in the pass that finds whether it is; the room taken
        // is given back for another text.
        if (text.size() <= 255) {
            char *out = m_out.grow(1 + text.size());
            *out++ = char(text.size());
            // OR of all units; below 0x80 only when every unit is ASCII, as in Caption, whose OR
            // is 0x7F.
            char16_t high = 0;
            for (const QChar c : text) {
                high |= c.unicode();
                *out++ = char(c.unicode());
            }
            if (high < 0x80)
                return;
            m_out.shrink(1 + text.size());
        }
        const QByteArray utf8 = text.toUtf8();
        // The limit is on UTF-8 bytes: 200 Cyrillic letters take 400 bytes and fail.
        if (utf8.size() > 255)
            fail(QStringLiteral("the %1 \"%2\" is longer than 255 bytes").arg(QLatin1StringView(what), text));
        m_out.append(char(utf8.size()));
        m_out.append(utf8);
    }

    void integer(const FormScalar &value, const char *what)
    {
        if (!value.isInteger())
            fail(QStringLiteral("the %1 is %2, not an integer")
                     .arg(QLatin1StringView(what), formValueKindName(value.kind)));
        // scalar writes the tag and then the value in its own width.
        scalar(value);
    }

    FormResourceHeader m_header;
    ByteBuffer m_out;
    qsizetype m_sizeOffset = -1;
    // std::vector<bool> here; back() is the innermost open object.
    std::vector<bool> m_objects; // per object: whether its properties are still open
    std::vector<bool> m_frames;  // per list (true) or collection (false) being written
    formdetail::WritePlace m_place;
};

} // namespace

void formdetail::readBinaryForm(QByteArrayView data, FormSink &sink, FormResourceHeader *header)
{
    // Errors come out as FormBinaryError, thrown before or between sink events.
    BinaryReader(data, sink).read(header);
}

// The text reader feeds the binary writer directly: no tree is built.
QByteArray textFormToBinary(QStringView text, FormResourceHeader header)
{
    // The binary form is a little more than half as many bytes as the text has characters.
    BinaryWriter writer(header, text.size() * 5 / 8);
    // Events go straight from the text reader into the writer; a failure on either side ends the
    // conversion with an exception.
    formdetail::readTextForm(text, writer);
    return writer.take();
}

FormObject readBinaryForm(QByteArrayView data, FormResourceHeader *header)
{
    // The tree builder is the sink that collects the events into a FormObject.
    formdetail::FormTreeBuilder tree;
    BinaryReader(data, tree).read(header);
    return tree.take();
}

QByteArray writeBinaryForm(const FormObject &root, FormResourceHeader header)
{
    // No size estimate is made; the buffer grows as it is written.
    BinaryWriter writer(header, 0);
    formdetail::walkForm(root, writer);
    return writer.take();
}

} // namespace zq::platform
