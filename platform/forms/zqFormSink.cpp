#include "zqFormSink_p.h"

#include <iterator>
#include <string_view>
#include <unordered_map>

namespace zq::platform::formdetail {

namespace {

// Builds the tree as the events come. Properties, list items and collection items are collected
// in buffers of their level first, so each vector of the tree is allocated once at its size; names
// are shared, each decoded once.
class TreeBuilder final : public FormSink
{
public:
    FormObject take() { return std::move(m_root); }

    void beginObject(FormObjectKind kind, QStringView className, QStringView name,
                     const FormValue *childPosition) override
    {
        FormObject *object = &m_root;
        if (!m_objects.empty()) {
            closeProperties();
            object = &m_objects.back()->children.emplace_back();
        }
        object->kind = kind;
        object->className = sharedName(className);
        object->name = name.toString();
        if (childPosition)
            object->childPosition = *childPosition;
        m_objects.push_back(object);
        openScope(&object->properties);
    }

    void endObject() override
    {
        closeProperties();
        m_scopes.pop_back();
        m_objects.pop_back();
    }

    void property(QStringView name) override
    {
        m_propertyBuffers[m_scopes.size() - 1].push_back({sharedName(name), {}});
    }

    void scalar(const FormValue &value) override { place(FormValue(value)); }
    void string(FormValueKind kind, QStringView text) override { place(FormValue::string(text.toString(), kind)); }
    void binary(QByteArrayView data) override { place(FormValue::binary(data.toByteArray())); }

    void beginList() override
    {
        buffer(m_valueBuffers, m_listDepth);
        m_frames.push_back({true, m_listDepth++});
    }

    void endList() override
    {
        std::vector<FormValue> &items = m_valueBuffers[--m_listDepth];
        std::vector<FormValue> list(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        items.clear();
        m_frames.pop_back();
        place(FormValue::list(std::move(list)));
    }

    void beginCollection() override
    {
        buffer(m_itemBuffers, m_collectionDepth);
        m_frames.push_back({false, m_collectionDepth++});
    }

    void beginItem(const FormValue *order) override
    {
        FormCollectionItem &item = m_itemBuffers[m_frames.back().buffer].emplace_back();
        if (order)
            item.order = *order;
        openScope(&item.properties);
    }

    void endItem() override
    {
        closeProperties();
        m_scopes.pop_back();
    }

    void endCollection() override
    {
        std::vector<FormCollectionItem> &items = m_itemBuffers[--m_collectionDepth];
        std::vector<FormCollectionItem> collection(std::make_move_iterator(items.begin()),
                                                   std::make_move_iterator(items.end()));
        items.clear();
        m_frames.pop_back();
        place(FormValue::collection(std::move(collection)));
    }

private:
    struct Frame
    {
        bool list;
        size_t buffer; // index into m_valueBuffers (list) or m_itemBuffers (collection)
    };
    // Properties of an object or collection item, collected until the scope ends (for an object,
    // at its first child at the latest).
    struct Scope
    {
        std::vector<FormProperty> *target;
        bool open;
    };

    template <class T>
    static std::vector<T> &buffer(std::vector<std::vector<T>> &buffers, size_t level)
    {
        if (buffers.size() <= level)
            buffers.resize(level + 1);
        return buffers[level];
    }

    void openScope(std::vector<FormProperty> *target)
    {
        m_scopes.push_back({target, true});
        buffer(m_propertyBuffers, m_scopes.size() - 1);
    }

    // Moves the innermost scope's properties into its object or item (an object's scope stays on
    // the stack while its children come).
    void closeProperties()
    {
        Scope &scope = m_scopes.back();
        if (!scope.open)
            return;
        std::vector<FormProperty> &properties = m_propertyBuffers[m_scopes.size() - 1];
        scope.target->assign(std::make_move_iterator(properties.begin()), std::make_move_iterator(properties.end()));
        properties.clear();
        scope.open = false;
    }

    // The value goes into the list being built, or else is the value of the last property.
    void place(FormValue value)
    {
        if (!m_frames.empty() && m_frames.back().list)
            m_valueBuffers[m_frames.back().buffer].push_back(std::move(value));
        else
            m_propertyBuffers[m_scopes.size() - 1].back().value = std::move(value);
    }

    QString sharedName(QStringView name)
    {
        const std::u16string_view key(name.utf16(), size_t(name.size()));
        if (const auto known = m_names.find(key); known != m_names.end())
            return known->second;
        QString shared = name.toString();
        m_names.emplace(std::u16string_view(reinterpret_cast<const char16_t *>(shared.utf16()), size_t(shared.size())), shared);
        return shared;
    }

    FormObject m_root;
    std::vector<FormObject *> m_objects;
    std::vector<Scope> m_scopes;
    std::vector<Frame> m_frames;
    size_t m_listDepth = 0;
    size_t m_collectionDepth = 0;
    std::vector<std::vector<FormProperty>> m_propertyBuffers;
    std::vector<std::vector<FormValue>> m_valueBuffers;
    std::vector<std::vector<FormCollectionItem>> m_itemBuffers;
    std::unordered_map<std::u16string_view, QString> m_names; // keys point into the values
};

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
    case FormValueKind::Utf8String: sink.string(value.kind(), value.toString()); return;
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

FormObject buildForm(const FormReader &read)
{
    TreeBuilder builder;
    read(builder);
    return builder.take();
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
