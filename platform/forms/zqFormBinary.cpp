#include "zqFormBinary.h"

#include "zqFormAnsi_p.h"
#include "zqFormWriteError_p.h"

#include <QtEndian>

#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace zq::platform {

namespace {

constexpr char signature[4] = {'T', 'P', 'F', '0'};
constexpr std::uint8_t resourceMarker = 0xFF;
constexpr std::uint16_t rcdataType = 10;
constexpr std::uint16_t memoryFlags = 0x1030;
constexpr std::uint8_t prefixMarker = 0xF0;
constexpr std::uint8_t flagInherited = 1;
constexpr std::uint8_t flagChildPosition = 2;
constexpr std::uint8_t flagInline = 4;
constexpr std::uint8_t lastTag = std::uint8_t(FormValueKind::Double);
constexpr std::uint32_t maxLength = std::numeric_limits<std::int32_t>::max();

QString nestingMessage()
{
    return QStringLiteral("nesting deeper than %1 levels").arg(formMaxNesting);
}

// One pass over the data; every read is checked against the end first, failures raise
// FormBinaryError at the offset of the field.
class BinaryReader final
{
public:
    explicit BinaryReader(QByteArrayView data)
        : m_data(reinterpret_cast<const unsigned char *>(data.data())), m_end(data.size())
    {
    }

    FormObject read(FormResourceHeader *header)
    {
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
        FormObject root = object(1);
        if (m_pos != m_end)
            fail(m_pos, QStringLiteral("data after the end of the root object"));
        return root;
    }

private:
    [[noreturn]] static void fail(qsizetype offset, const QString &reason)
    {
        throw FormBinaryError(offset, reason);
    }

    void need(qsizetype count) const
    {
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
        if (count > maxLength)
            fail(at, QStringLiteral("negative length %1").arg(qint32(count)));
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

    QString shortString(const char *what)
    {
        const qsizetype at = m_pos;
        const std::uint8_t size = byte();
        return utf8(at, size, what);
    }

    // Property and class names and enumeration values repeat throughout a form: each one is
    // decoded once and shared afterwards.
    QString sharedName(const char *what)
    {
        const qsizetype at = m_pos;
        const std::uint8_t size = byte();
        need(size);
        const std::string_view bytes(reinterpret_cast<const char *>(m_data + m_pos), size);
        if (const auto known = m_names.find(bytes); known != m_names.end()) {
            m_pos += size;
            return known->second;
        }
        QString name = utf8(at, size, what);
        m_names.emplace(bytes, name);
        return name;
    }

    void resourceHeader()
    {
        m_pos = 1;
        qsizetype at = m_pos;
        if (const auto type = number<std::uint16_t>(); type != rcdataType)
            fail(at, QStringLiteral("resource type %1 is not RCDATA (10)").arg(type));
        at = m_pos;
        const void *nul = std::memchr(m_data + m_pos, 0, size_t(m_end - m_pos));
        if (!nul)
            fail(at, QStringLiteral("the resource name has no terminating zero"));
        m_pos = static_cast<const unsigned char *>(nul) - m_data + 1;
        (void)number<std::uint16_t>(); // memory flags
        at = m_pos;
        const auto size = number<std::uint32_t>();
        if (size > std::uint64_t(m_end - m_pos))
            fail(at, QStringLiteral("resource size %1 runs past the end of the data (%2 bytes left)")
                         .arg(size).arg(m_end - m_pos));
        m_end = m_pos + qsizetype(size);
    }

    FormValue integerValue(const char *what)
    {
        const qsizetype at = m_pos;
        const std::uint8_t tag = byte();
        if (!isFormIntegerKind(FormValueKind(tag)))
            fail(at, QStringLiteral("the %1 is not an integer (tag %2)").arg(QLatin1StringView(what)).arg(tag));
        return value(1, tag, at);
    }

    FormValue value(int depth, std::uint8_t tag, qsizetype tagOffset)
    {
        if (tag > lastTag)
            fail(tagOffset, QStringLiteral("unknown value tag %1").arg(tag));
        const auto kind = FormValueKind(tag);
        switch (kind) {
        case FormValueKind::Null: return FormValue::null();
        case FormValueKind::Nil: return FormValue::nil();
        case FormValueKind::False: return FormValue::boolean(false);
        case FormValueKind::True: return FormValue::boolean(true);
        case FormValueKind::Int8: return FormValue::integer(number<std::int8_t>(), kind);
        case FormValueKind::Int16: return FormValue::integer(number<std::int16_t>(), kind);
        case FormValueKind::Int32: return FormValue::integer(number<std::int32_t>(), kind);
        case FormValueKind::Int64: return FormValue::integer(number<std::int64_t>(), kind);
        case FormValueKind::Extended: {
            FormExtended bits;
            std::memcpy(bits.bytes.data(), take(qsizetype(bits.bytes.size())), bits.bytes.size());
            return FormValue::extended(bits);
        }
        case FormValueKind::Single:
            return FormValue::single(std::bit_cast<float>(number<std::uint32_t>()));
        case FormValueKind::Double:
            return FormValue::doubleFloat(std::bit_cast<double>(number<std::uint64_t>()));
        case FormValueKind::Date:
            return FormValue::date(std::bit_cast<double>(number<std::uint64_t>()));
        case FormValueKind::Currency: return FormValue::currency(number<std::int64_t>());
        case FormValueKind::String: {
            const std::uint8_t size = byte();
            return FormValue::string(formdetail::decodeAnsi(take(size), size), kind);
        }
        case FormValueKind::LongString: {
            const qsizetype size = count32(1);
            return FormValue::string(formdetail::decodeAnsi(take(size), size), kind);
        }
        case FormValueKind::Utf8String: {
            const qsizetype at = m_pos;
            const qsizetype size = count32(1);
            QString text = utf8(at, size, "UTF-8 string");
            if (!text.isValidUtf16()) // a surrogate encoded on its own
                fail(at, QStringLiteral("the UTF-8 string encodes a lone surrogate"));
            return FormValue::string(std::move(text), kind);
        }
        case FormValueKind::WideString: {
            const qsizetype size = count32(2);
            const char *units = take(size * 2);
            QString text(size, Qt::Uninitialized);
            qFromLittleEndian<char16_t>(units, size, text.data());
            return FormValue::string(std::move(text), kind);
        }
        case FormValueKind::Identifier: return FormValue::identifier(sharedName("identifier"));
        case FormValueKind::Binary: {
            const qsizetype size = count32(1);
            return FormValue::binary(QByteArray(take(size), size));
        }
        case FormValueKind::Set: {
            QStringList elements;
            for (QString element = sharedName("set element"); !element.isEmpty();
                 element = sharedName("set element"))
                elements.append(std::move(element));
            return FormValue::set(std::move(elements));
        }
        case FormValueKind::List: {
            if (depth >= formMaxNesting)
                fail(tagOffset, nestingMessage());
            std::vector<FormValue> items;
            for (;;) {
                const qsizetype at = m_pos;
                const std::uint8_t itemTag = byte();
                if (itemTag == 0)
                    break;
                items.push_back(value(depth + 1, itemTag, at));
            }
            return FormValue::list(std::move(items));
        }
        case FormValueKind::Collection: {
            if (depth >= formMaxNesting)
                fail(tagOffset, nestingMessage());
            std::vector<FormCollectionItem> items;
            for (;;) {
                qsizetype at = m_pos;
                std::uint8_t itemTag = byte();
                if (itemTag == 0)
                    break;
                FormCollectionItem item;
                if (isFormIntegerKind(FormValueKind(itemTag))) {
                    item.order = value(depth + 1, itemTag, at);
                    at = m_pos;
                    itemTag = byte();
                }
                if (itemTag != std::uint8_t(FormValueKind::List))
                    fail(at, QStringLiteral("a collection item must start with tag 1, not %1").arg(itemTag));
                properties(item.properties, depth + 1);
                items.push_back(std::move(item));
            }
            return FormValue::collection(std::move(items));
        }
        }
        fail(tagOffset, QStringLiteral("unknown value tag %1").arg(tag));
    }

    // Collected in a buffer of the level first, so each list is allocated once at its size.
    void properties(std::vector<FormProperty> &into, int depth)
    {
        if (m_levels.size() <= size_t(depth))
            m_levels.resize(size_t(depth) + 1);
        while (peek() != 0) {
            FormProperty property;
            property.name = sharedName("property name");
            const qsizetype at = m_pos;
            const std::uint8_t tag = byte();
            property.value = value(depth, tag, at);
            m_levels[size_t(depth)].push_back(std::move(property));
        }
        ++m_pos;
        std::vector<FormProperty> &level = m_levels[size_t(depth)];
        into.assign(std::make_move_iterator(level.begin()), std::make_move_iterator(level.end()));
        level.clear();
    }

    FormObject object(int depth)
    {
        if (depth > formMaxNesting)
            fail(m_pos, nestingMessage());
        FormObject result;
        if ((peek() & prefixMarker) == prefixMarker) {
            const qsizetype at = m_pos;
            const std::uint8_t flags = byte() & ~prefixMarker;
            if (flags & ~(flagInherited | flagChildPosition | flagInline))
                fail(at, QStringLiteral("unknown object flags %1").arg(flags));
            if (flags & flagChildPosition)
                result.childPosition = integerValue("child position");
            if (flags & flagInherited)
                result.kind = FormObjectKind::Inherited;
            else if (flags & flagInline)
                result.kind = FormObjectKind::Inline;
        }
        result.className = sharedName("class name");
        result.name = shortString("object name");
        properties(result.properties, depth);
        while (peek() != 0)
            result.children.push_back(object(depth + 1));
        ++m_pos;
        return result;
    }

    const unsigned char *m_data;
    qsizetype m_end;
    qsizetype m_pos = 0;
    std::unordered_map<std::string_view, QString> m_names; // keys point into m_data
    std::vector<std::vector<FormProperty>> m_levels;
};

// Writes the tree as it stands; what the binary form cannot hold raises FormError naming the
// object and property.
class BinaryWriter final
{
public:
    QByteArray write(const FormObject &root, FormResourceHeader header)
    {
        qsizetype sizeOffset = -1;
        if (header == FormResourceHeader::Include) {
            byte(resourceMarker);
            number(rcdataType);
            resourceName(root.className);
            number(memoryFlags);
            sizeOffset = m_out.size();
            number(std::uint32_t(0));
        }
        m_out.append(signature, sizeof signature);
        object(root, 1);
        if (sizeOffset >= 0) {
            const qsizetype size = m_out.size() - sizeOffset - 4;
            if (size > qsizetype(maxLength))
                fail(QStringLiteral("the form is larger than a resource can hold"));
            qToLittleEndian(std::uint32_t(size), m_out.data() + sizeOffset);
        }
        return std::move(m_out);
    }

private:
    [[noreturn]] void fail(const QString &reason) const
    {
        formdetail::throwWriteError("binary", reason, m_object, m_property);
    }

    void byte(std::uint8_t value) { m_out.append(char(value)); }

    template <typename T>
    void number(T value)
    {
        char bytes[sizeof(T)];
        qToLittleEndian(value, bytes);
        m_out.append(bytes, sizeof(T));
    }

    void count32(qsizetype count)
    {
        if (count > qsizetype(maxLength))
            fail(QStringLiteral("a value of %1 bytes is too long").arg(count));
        number(std::uint32_t(count));
    }

    void resourceName(const QString &className)
    {
        for (QChar c : className) {
            char16_t unit = c.unicode();
            if (unit >= 'a' && unit <= 'z')
                unit = char16_t(unit - 'a' + 'A');
            if (unit == 0 || !formdetail::fitsAnsi(QStringView(&unit, 1)))
                unit = '?';
            formdetail::appendAnsi(m_out, QStringView(&unit, 1));
        }
        byte(0);
    }

    // The UTF-8 of a short string, checked.
    QByteArray shortUtf8(const QString &text, bool mayBeEmpty, const char *what) const
    {
        if (text.isEmpty() && !mayBeEmpty)
            fail(QStringLiteral("the %1 is empty").arg(QLatin1StringView(what)));
        QByteArray utf8 = text.toUtf8();
        if (utf8.size() > 255)
            fail(QStringLiteral("the %1 \"%2\" is longer than 255 bytes").arg(QLatin1StringView(what), text));
        return utf8;
    }

    void shortBytes(const QByteArray &utf8)
    {
        byte(std::uint8_t(utf8.size()));
        m_out.append(utf8);
    }

    void shortString(const QString &text, bool mayBeEmpty, const char *what)
    {
        shortBytes(shortUtf8(text, mayBeEmpty, what));
    }

    void integer(const FormValue &value, const char *what)
    {
        if (!value.isInteger())
            fail(QStringLiteral("the %1 is %2, not an integer")
                     .arg(QLatin1StringView(what), formValueKindName(value.kind())));
        this->value(value, 1);
    }

    void value(const FormValue &value, int depth)
    {
        const FormValueKind kind = value.kind();
        byte(std::uint8_t(kind));
        switch (kind) {
        case FormValueKind::Null:
        case FormValueKind::Nil:
        case FormValueKind::False:
        case FormValueKind::True: return;
        case FormValueKind::Int8: number(std::int8_t(value.toInteger())); return;
        case FormValueKind::Int16: number(std::int16_t(value.toInteger())); return;
        case FormValueKind::Int32: number(std::int32_t(value.toInteger())); return;
        case FormValueKind::Int64: number(value.toInteger()); return;
        case FormValueKind::Extended: {
            const FormExtended bits = value.toExtended();
            m_out.append(reinterpret_cast<const char *>(bits.bytes.data()), qsizetype(bits.bytes.size()));
            return;
        }
        case FormValueKind::Single: number(std::bit_cast<std::uint32_t>(value.toSingle())); return;
        case FormValueKind::Double:
        case FormValueKind::Date: number(std::bit_cast<std::uint64_t>(value.toDouble())); return;
        case FormValueKind::Currency: number(value.toCurrency()); return;
        case FormValueKind::String:
            byte(std::uint8_t(value.toString().size()));
            formdetail::appendAnsi(m_out, value.toString());
            return;
        case FormValueKind::LongString:
            count32(value.toString().size());
            formdetail::appendAnsi(m_out, value.toString());
            return;
        case FormValueKind::Utf8String: {
            const QByteArray utf8 = value.toString().toUtf8();
            count32(utf8.size());
            m_out.append(utf8);
            return;
        }
        case FormValueKind::WideString: {
            const QString &text = value.toString();
            count32(text.size());
            const qsizetype start = m_out.size();
            m_out.resize(start + text.size() * 2);
            qToLittleEndian<char16_t>(text.utf16(), text.size(), m_out.data() + start);
            return;
        }
        case FormValueKind::Identifier: shortString(value.toIdentifier(), true, "identifier"); return;
        case FormValueKind::Binary:
            count32(value.toBinary().size());
            m_out.append(value.toBinary());
            return;
        case FormValueKind::Set:
            for (const QString &element : value.toSet())
                shortString(element, false, "set element");
            byte(0);
            return;
        case FormValueKind::List:
            if (depth >= formMaxNesting)
                fail(nestingMessage());
            for (const FormValue &item : value.toList()) {
                if (item.kind() == FormValueKind::Null)
                    fail(QStringLiteral("a list cannot hold Null"));
                this->value(item, depth + 1);
            }
            byte(0);
            return;
        case FormValueKind::Collection:
            if (depth >= formMaxNesting)
                fail(nestingMessage());
            for (const FormCollectionItem &item : value.toCollection()) {
                if (item.order)
                    integer(*item.order, "collection item order");
                byte(std::uint8_t(FormValueKind::List));
                properties(item.properties, depth + 1);
            }
            byte(0);
            return;
        }
    }

    void properties(const std::vector<FormProperty> &properties, int depth)
    {
        for (const FormProperty &property : properties) {
            m_property = &property.name;
            shortString(property.name, false, "property name");
            value(property.value, depth);
        }
        byte(0);
    }

    void object(const FormObject &object, int depth)
    {
        const FormObject *parent = m_object;
        m_object = &object;
        m_property = nullptr;
        if (depth > formMaxNesting)
            fail(nestingMessage());
        std::uint8_t flags = 0;
        if (object.kind == FormObjectKind::Inherited)
            flags |= flagInherited;
        else if (object.kind == FormObjectKind::Inline)
            flags |= flagInline;
        if (object.childPosition)
            flags |= flagChildPosition;
        // A child's class name may not be empty (its length byte would end the children); one of
        // 240 bytes or more would read as a prefix, so it gets one (F0 when no flag is set).
        const QByteArray className = shortUtf8(object.className, depth == 1, "class name");
        if (flags || className.size() >= prefixMarker) {
            byte(prefixMarker | flags);
            if (object.childPosition)
                integer(*object.childPosition, "child position");
        }
        shortBytes(className);
        shortString(object.name, true, "object name");
        properties(object.properties, depth);
        for (const FormObject &child : object.children)
            this->object(child, depth + 1);
        byte(0);
        m_object = parent;
        m_property = nullptr;
    }

    QByteArray m_out;
    const FormObject *m_object = nullptr;
    const QString *m_property = nullptr;
};

} // namespace

FormObject readBinaryForm(QByteArrayView data, FormResourceHeader *header)
{
    return BinaryReader(data).read(header);
}

QByteArray writeBinaryForm(const FormObject &root, FormResourceHeader header)
{
    return BinaryWriter().write(root, header);
}

} // namespace zq::platform
