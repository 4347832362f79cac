/*
 * Builds a FormObject tree from the sink events and converts between the events' plain scalars and
 * the tree's values. The builder keeps a stack of levels, one per open object, item, list or
 * collection: each begin event opens a level, values gather in that level's buffer, and each end
 * event moves the buffer into the finished object, item or value and pops the level. place()
 * routes each finished value either into the enclosing list or, paired with the property name
 * stored last, into the enclosing object's or item's properties.
 */
#include "zqFormSink_p.h"

#include "zqFormAnsi_p.h"

#include <iterator>
#include <utility>


namespace zq::platform::formdetail {

// Meant for after the root's endObject; before that the root's properties are still in the first
// level's buffer.
FormObject FormTreeBuilder::take()
{
    return std::move(m_root);
}

// A name the reader keeps is shared, any other copied.
static QString nameOf(FormName name)
{
    return name.shared ? *name.shared : name.text.toString();
}

// Moves what a buffer gathered into a vector of its size and empties the buffer.
template <class T>
static void moveInto(std::vector<T> &target, std::vector<T> &buffer)
{
    target.assign(std::make_move_iterator(buffer.begin()), std::make_move_iterator(buffer.end()));
    buffer.clear();
}

template <class T>
static std::vector<T> moveOut(std::vector<T> &buffer)
{
    std::vector<T> result;
    moveInto(result, buffer);
    return result;
}

// A level at this depth from an earlier sibling is reused; its buffers were emptied when that
// sibling ended. Only the kind is set here, and the caller sets the object or item pointer.
FormTreeBuilder::Level &FormTreeBuilder::open(Open what)
{
    if (m_depth == m_levels.size())
        m_levels.emplace_back();
    Level &level = m_levels[m_depth++];
    level.open = what;
    return level;
}

// A child's pointer stays valid while it is open, because its parent gets no new child until this
// one ends; depth 0 writes into m_root itself.
void FormTreeBuilder::beginObject(FormObjectKind kind, FormName className, QStringView name,
                                  const FormScalar *childPosition)
{
    // Children go straight into their parent's vector: an open object's parent does not grow.
    FormObject *object = m_depth == 0 ? &m_root : &top().object->children.emplace_back();
    object->kind = kind;
    object->className = nameOf(className);
    object->name = name.toString();
    if (childPosition)
        object->childPosition = valueOf(*childPosition);
    open(Open::Object).object = object;
}

void FormTreeBuilder::endObject()
{
    Level &level = top();
    moveInto(level.object->properties, level.properties);
    --m_depth;
}

void FormTreeBuilder::property(FormName name)
{
    // The name waits in the level until the next value's place() moves it into the property, so
    // each property event must be followed by exactly one value.
    top().name = nameOf(name);
}

void FormTreeBuilder::scalar(const FormScalar &value)
{
    place(valueOf(value));
}

void FormTreeBuilder::identifier(FormName name)
{
    place(FormValue::identifier(nameOf(name)));
}

void FormTreeBuilder::beginSet()
{
    // One set buffer is enough: set elements are names, so sets never nest.
    m_set.clear();
}

void FormTreeBuilder::setElement(FormName name)
{
    m_set.append(nameOf(name));
}

void FormTreeBuilder::endSet()
{
    place(FormValue::set(std::exchange(m_set, {})));
}

void FormTreeBuilder::string(FormValueKind kind, QString &text)
{
    // Taken when it is the size it holds; a reader's buffer with room to spare, or a string over
    // the reader's input (which holds nothing), is copied, so the tree holds no spare room and no
    // pointer into the input. The reader has matched the kind to the text: it is not checked again.
    place(FormValue::ofKind(kind, text.capacity() == text.size() ? std::move(text)
                                                                 : QString(text.constData(), text.size())));
}

void FormTreeBuilder::ansiString(FormValueKind kind, QByteArrayView bytes)
{
    place(FormValue::ofKind(kind, decodeAnsi(bytes.data(), bytes.size())));
}

void FormTreeBuilder::binary(QByteArrayView data)
{
    place(FormValue::binary(data.toByteArray()));
}

void FormTreeBuilder::beginList()
{
    open(Open::List);
}

void FormTreeBuilder::endList()
{
    // The list is built before the level is popped, and placed after, so it lands in the enclosing
    // list or property and not in its own level.
    FormValue list = FormValue::list(moveOut(top().values));
    --m_depth;
    place(std::move(list));
}

void FormTreeBuilder::beginCollection()
{
    open(Open::Collection);
}

void FormTreeBuilder::beginItem(const FormScalar *order)
{
    // The pointer stays valid because the collection's items vector only grows after this item's
    // endItem.
    FormCollectionItem &item = top().items.emplace_back();
    if (order)
        item.order = valueOf(*order);
    open(Open::Item).item = &item;
}

void FormTreeBuilder::endItem()
{
    Level &level = top();
    moveInto(level.item->properties, level.properties);
    --m_depth;
}

void FormTreeBuilder::endCollection()
{
    // As with lists: the collection is built from the top level, then placed one level up.
    FormValue collection = FormValue::collection(moveOut(top().items));
    --m_depth;
    place(std::move(collection));
}

void FormTreeBuilder::place(FormValue &&value)
{
    Level &level = top();
    // Only Object, Item and List levels receive values; a Collection level receives items through
    // beginItem.
    if (level.open == Open::List)
        level.values.push_back(std::move(value));
    else
        level.properties.emplace_back(std::move(level.name), std::move(value));
}

// The kinds a scalar cannot hold (strings, lists, sets and the others) fall through to Null.
// Currency keeps its integer count of ten-thousandths, so 12345 stands for 1.2345.
FormValue valueOf(const FormScalar &scalar)
{
    switch (scalar.kind) {
    case FormValueKind::Nil: return FormValue::nil();
    case FormValueKind::False: return FormValue::boolean(false);
    case FormValueKind::True: return FormValue::boolean(true);
    case FormValueKind::Int8:
    case FormValueKind::Int16:
    case FormValueKind::Int32:
    case FormValueKind::Int64: return FormValue::integer(scalar.integer, scalar.kind);
    case FormValueKind::Extended: return FormValue::extended(scalar.extended);
    case FormValueKind::Double: return FormValue::doubleFloat(scalar.real);
    case FormValueKind::Date: return FormValue::date(scalar.real);
    case FormValueKind::Single: return FormValue::single(scalar.single);
    case FormValueKind::Currency: return FormValue::currency(scalar.integer);
    case FormValueKind::Null:
    case FormValueKind::List:
    case FormValueKind::String:
    case FormValueKind::Identifier:
    case FormValueKind::Binary:
    case FormValueKind::Set:
    case FormValueKind::LongString:
    case FormValueKind::Collection:
    case FormValueKind::WideString:
    case FormValueKind::Utf8String: break;
    }
    return FormValue::null();
}

// For kinds without a number, only the kind is filled in, which is enough for a writer to name the
// kind in its error message.
FormScalar scalarOf(const FormValue &value)
{
    FormScalar scalar = FormScalar::of(value.kind());
    switch (value.kind()) {
    case FormValueKind::Int8:
    case FormValueKind::Int16:
    case FormValueKind::Int32:
    case FormValueKind::Int64: scalar.integer = value.toInteger(); break;
    case FormValueKind::Extended: scalar.extended = value.toExtended(); break;
    case FormValueKind::Double:
    case FormValueKind::Date: scalar.real = value.toDouble(); break;
    case FormValueKind::Single: scalar.single = value.toSingle(); break;
    case FormValueKind::Currency: scalar.integer = value.toCurrency(); break;
    case FormValueKind::Null:
    case FormValueKind::Nil:
    case FormValueKind::False:
    case FormValueKind::True:
    case FormValueKind::List:
    case FormValueKind::String:
    case FormValueKind::Identifier:
    case FormValueKind::Binary:
    case FormValueKind::Set:
    case FormValueKind::LongString:
    case FormValueKind::Collection:
    case FormValueKind::WideString:
    case FormValueKind::Utf8String: break;
    }
    return scalar;
}

QString objectNestingMessage()
{
    return QStringLiteral("nesting deeper than %1 levels").arg(formMaxNesting);
}

QString valueNestingMessage()
{
    return QStringLiteral("lists and collections nesting deeper than %1 levels in one property").arg(formMaxValueNesting);
}

} // namespace zq::platform::formdetail
