#pragma once
// Internal: a form as a stream of events, so that each reader feeds each writer without a tree in
// between. The readers (binary, text, tree) send the events in file order; the consumers (the tree
// builder, the text writer, the binary writer) build or write as the events come.
//
// Events of an object, in this order: beginObject; for each property, property followed by
// exactly one value; the children's events; endObject. A value is one of scalar, identifier,
// string, ansiString, binary, or beginSet, its elements, endSet, or beginList, values, endList, or
// beginCollection, then for each item beginItem, its properties (property and value each),
// endItem, then endCollection.
//
// Views passed with an event stay valid until the reader is done (they point into the input or
// into names the reader keeps), but for the object's name, which is valid during beginObject.
// Consumers check what their form cannot hold (zqFormObject.h) themselves, nesting included;
// readers check their input and raise their error before the event of what is wrong.

#include "zqFormBinary.h"
#include "textfile/zqTextFile.h"

#include <QByteArrayView>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zq::platform::formdetail {

// A form's output of many megabytes is written once from start to end: in large pages it takes
// one page fault per 2 MB instead of one per 4 KB. Only advice; nothing depends on it.
inline void adviseLargePages(void *from, qsizetype bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t large = std::uintptr_t(2) << 20;
    if (bytes < qsizetype(4 * large))
        return;
    const auto first = reinterpret_cast<std::uintptr_t>(from);
    const auto begin = (first + large - 1) & ~(large - 1);
    const auto end = (first + std::uintptr_t(bytes)) & ~(large - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)from;
    (void)bytes;
#endif
}

// A class or property name as a reader has it: its characters and, when the reader keeps the
// name in a string of its own (the binary reader's names, a tree's), that string, which a
// consumer that stores the name shares instead of copying.
struct FormName
{
    QStringView text;
    const QString *shared = nullptr;

    FormName(QStringView view) : text(view) {}
    FormName(const QString &string) : text(string), shared(&string) {}
};

// A value that holds a number or nothing, as readers send it: Null, Nil, False, True, the integer
// kinds and the float kinds. Plain data, so a scalar costs no construction or destruction on its
// way from a reader to a writer.
struct FormScalar
{
    FormValueKind kind = FormValueKind::Null;
    union {
        std::int64_t integer;  // the integer kinds; Currency in ten-thousandths
        double real;           // Double, Date
        float single;          // Single
        FormExtended extended; // Extended
    };

    FormScalar() noexcept : integer(0) {}

    [[nodiscard]] static FormScalar of(FormValueKind kind) noexcept
    {
        FormScalar scalar;
        scalar.kind = kind;
        return scalar;
    }
    [[nodiscard]] static FormScalar ofInteger(FormValueKind kind, std::int64_t value) noexcept
    {
        FormScalar scalar;
        scalar.kind = kind;
        scalar.integer = value;
        return scalar;
    }
    // An integer of the smallest kind that holds it.
    [[nodiscard]] static FormScalar ofInteger(std::int64_t value) noexcept
    {
        return ofInteger(FormValue::integerKindFor(value), value);
    }
    [[nodiscard]] bool isInteger() const noexcept { return isFormIntegerKind(kind); }
};

// The tree's value of a scalar, and the scalar of a tree's value (of another kind than those a
// scalar holds: only that kind, for the writers' messages).
[[nodiscard]] FormValue valueOf(const FormScalar &scalar);
[[nodiscard]] FormScalar scalarOf(const FormValue &value);

class FormSink
{
public:
    virtual ~FormSink() = default;

    // childPosition, when given, is of an integer kind.
    virtual void beginObject(FormObjectKind kind, FormName className, QStringView name,
                             const FormScalar *childPosition) = 0;
    virtual void endObject() = 0;
    virtual void property(FormName name) = 0;
    virtual void scalar(const FormScalar &value) = 0;
    virtual void identifier(FormName name) = 0;
    virtual void beginSet() = 0;
    virtual void setElement(FormName name) = 0;
    virtual void endSet() = 0;
    // One of the four string kinds; the text fits the kind. A consumer that stores the text may
    // take it (it is the reader's buffer or a copy).
    virtual void string(FormValueKind kind, QString &text) = 0;
    // String or LongString as the binary form stores it, in Windows-1252.
    virtual void ansiString(FormValueKind kind, QByteArrayView bytes) = 0;
    virtual void binary(QByteArrayView data) = 0;
    virtual void beginList() = 0;
    virtual void endList() = 0;
    virtual void beginCollection() = 0;
    // order, when given, is of an integer kind.
    virtual void beginItem(const FormScalar *order) = 0;
    virtual void endItem() = 0;
    virtual void endCollection() = 0;
};

// Builds the tree as the events come, straight into its objects, items and values.
class FormTreeBuilder final : public FormSink
{
public:
    [[nodiscard]] FormObject take();

    void beginObject(FormObjectKind kind, FormName className, QStringView name,
                     const FormScalar *childPosition) override;
    void endObject() override;
    void property(FormName name) override;
    void scalar(const FormScalar &value) override;
    void identifier(FormName name) override;
    void beginSet() override;
    void setElement(FormName name) override;
    void endSet() override;
    void string(FormValueKind kind, QString &text) override;
    void ansiString(FormValueKind kind, QByteArrayView bytes) override;
    void binary(QByteArrayView data) override;
    void beginList() override;
    void endList() override;
    void beginCollection() override;
    void beginItem(const FormScalar *order) override;
    void endItem() override;
    void endCollection() override;

private:
    enum class Open : std::uint8_t { Object, Item, List, Collection };

    // What is open at one level of nesting and what it gathers: an object's or item's properties,
    // a list's values, a collection's items. They move into their vector when it ends, so each is
    // allocated once at its size; the buffers stay for the next one at that level.
    struct Level
    {
        Open open = Open::Object;
        FormObject *object = nullptr;       // Object
        FormCollectionItem *item = nullptr; // Item
        QString name;                       // Object or Item: the property whose value comes next
        std::vector<FormProperty> properties;
        std::vector<FormValue> values;
        std::vector<FormCollectionItem> items;
    };

    Level &open(Open what);
    Level &top() { return m_levels[m_depth - 1]; }
    // The value goes into the list being built, or else is the value of the property named last.
    void place(FormValue &&value);

    FormObject m_root;
    QStringList m_set; // the elements of the set being read
    std::vector<Level> m_levels; // by depth; those past m_depth are kept for their buffers
    std::size_t m_depth = 0;
};

// Sends the events of a tree; a writer's own class as Sink is called without virtual dispatch.
template <class Sink>
void walkValue(const FormValue &value, Sink &sink);

template <class Sink>
void walkProperties(const std::vector<FormProperty> &properties, Sink &sink)
{
    for (const FormProperty &property : properties) {
        sink.property(property.name);
        walkValue(property.value, sink);
    }
}

template <class Sink>
void walkValue(const FormValue &value, Sink &sink)
{
    switch (value.kind()) {
    case FormValueKind::String:
    case FormValueKind::LongString:
    case FormValueKind::WideString:
    case FormValueKind::Utf8String: {
        QString text = value.toString(); // shared, not copied
        sink.string(value.kind(), text);
        return;
    }
    case FormValueKind::Binary: sink.binary(value.toBinary()); return;
    case FormValueKind::List:
        sink.beginList();
        for (const FormValue &item : value.toList())
            walkValue(item, sink);
        sink.endList();
        return;
    case FormValueKind::Collection:
        sink.beginCollection();
        for (const FormCollectionItem &item : value.toCollection()) {
            const FormScalar order = item.order ? scalarOf(*item.order) : FormScalar();
            sink.beginItem(item.order ? &order : nullptr);
            walkProperties(item.properties, sink);
            sink.endItem();
        }
        sink.endCollection();
        return;
    case FormValueKind::Identifier: sink.identifier(value.toIdentifier()); return;
    case FormValueKind::Set:
        sink.beginSet();
        for (const QString &element : value.toSet())
            sink.setElement(element);
        sink.endSet();
        return;
    case FormValueKind::Null:
    case FormValueKind::Int8:
    case FormValueKind::Int16:
    case FormValueKind::Int32:
    case FormValueKind::Int64:
    case FormValueKind::Extended:
    case FormValueKind::Double:
    case FormValueKind::Single:
    case FormValueKind::Currency:
    case FormValueKind::Date:
    case FormValueKind::False:
    case FormValueKind::True:
    case FormValueKind::Nil: sink.scalar(scalarOf(value)); return;
    }
}

template <class Sink>
void walkForm(const FormObject &root, Sink &sink)
{
    const FormScalar childPosition = root.childPosition ? scalarOf(*root.childPosition) : FormScalar();
    sink.beginObject(root.kind, root.className, root.name, root.childPosition ? &childPosition : nullptr);
    walkProperties(root.properties, sink);
    for (const FormObject &child : root.children)
        walkForm(child, sink);
    sink.endObject();
}

void readBinaryForm(QByteArrayView data, FormSink &sink, FormResourceHeader *header);
void readTextForm(QStringView text, FormSink &sink);

// The nesting messages of readers and writers alike.
[[nodiscard]] QString objectNestingMessage();
[[nodiscard]] QString valueNestingMessage();

} // namespace zq::platform::formdetail
