#include "zqFormSink_p.h"


namespace zq::platform::formdetail {

FormObject FormTreeBuilder::take()
{
    return std::move(m_root);
}

// A name the reader keeps is shared, any other copied.
static QString nameOf(FormName name)
{
    return name.shared ? *name.shared : name.text.toString();
}

void FormTreeBuilder::beginObject(FormObjectKind kind, FormName className, QStringView name,
                                  const FormValue *childPosition)
{
    FormObject *object = m_objects.empty() ? &m_root : &m_objects.back()->children.emplace_back();
    object->kind = kind;
    object->className = nameOf(className);
    object->name = name.toString();
    if (childPosition)
        object->childPosition = *childPosition;
    m_objects.push_back(object);
    m_properties.push_back(&object->properties);
}

void FormTreeBuilder::endObject()
{
    m_properties.pop_back();
    m_objects.pop_back();
}

void FormTreeBuilder::property(FormName name)
{
    m_properties.back()->push_back({nameOf(name), {}});
}

void FormTreeBuilder::scalar(const FormValue &value)
{
    place(FormValue(value));
}

void FormTreeBuilder::string(FormValueKind kind, QString &text)
{
    // Taken when it is the size it holds; a reader's buffer with room to spare is copied, so the
    // tree holds no spare room and the reader keeps its buffer.
    place(FormValue::string(text.capacity() == text.size() ? std::move(text) : QString(text.constData(), text.size()),
                            kind));
}

void FormTreeBuilder::binary(QByteArrayView data)
{
    place(FormValue::binary(data.toByteArray()));
}

void FormTreeBuilder::beginList()
{
    m_frames.emplace_back().list = true;
}

void FormTreeBuilder::endList()
{
    FormValue list = FormValue::list(std::move(m_frames.back().items));
    m_frames.pop_back();
    place(std::move(list));
}

void FormTreeBuilder::beginCollection()
{
    m_frames.emplace_back().list = false;
}

void FormTreeBuilder::beginItem(const FormValue *order)
{
    FormCollectionItem &item = m_frames.back().collection.emplace_back();
    if (order)
        item.order = *order;
    m_properties.push_back(&item.properties);
}

void FormTreeBuilder::endItem()
{
    m_properties.pop_back();
}

void FormTreeBuilder::endCollection()
{
    FormValue collection = FormValue::collection(std::move(m_frames.back().collection));
    m_frames.pop_back();
    place(std::move(collection));
}

void FormTreeBuilder::place(FormValue value)
{
    if (!m_frames.empty() && m_frames.back().list)
        m_frames.back().items.push_back(std::move(value));
    else
        m_properties.back()->back().value = std::move(value);
}

namespace {

void walkValue(const FormValue &value, FormSink &sink);

void walkProperties(const std::vector<FormProperty> &properties, FormSink &sink)
{
    for (const FormProperty &property : properties) {
        sink.property(property.name);
        walkValue(property.value, sink);
    }
}

void walkValue(const FormValue &value, FormSink &sink)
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
            sink.beginItem(item.order ? &*item.order : nullptr);
            walkProperties(item.properties, sink);
            sink.endItem();
        }
        sink.endCollection();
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
    case FormValueKind::Identifier:
    case FormValueKind::False:
    case FormValueKind::True:
    case FormValueKind::Nil:
    case FormValueKind::Set: sink.scalar(value); return;
    }
}

} // namespace

void walkForm(const FormObject &root, FormSink &sink)
{
    sink.beginObject(root.kind, root.className, root.name, root.childPosition ? &*root.childPosition : nullptr);
    walkProperties(root.properties, sink);
    for (const FormObject &child : root.children)
        walkForm(child, sink);
    sink.endObject();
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
