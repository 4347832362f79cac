#pragma once
// Internal: a form as a stream of events, so that each reader feeds each writer without a tree in
// between. The readers (binary, text, tree) send the events in file order; the consumers (the tree
// builder, the text writer, the binary writer) build or write as the events come.
//
// Events of an object, in this order: beginObject; for each property, property followed by
// exactly one value; the children's events; endObject. A value is one of scalar, string, binary,
// or beginList, values, endList, or beginCollection, then for each item beginItem, its properties
// (property and value each), endItem, then endCollection.
//
// Views passed with an event stay valid until the reader is done (they point into the input or
// into names the reader keeps), but for the object's name, which is valid during beginObject.
// Consumers check what their form cannot hold (zqFormObject.h) themselves, nesting included;
// readers check their input and raise their error before the event of what is wrong.

#include "zqFormBinary.h"
#include "textfile/zqTextFile.h"

#include <QByteArrayView>
#include <QVarLengthArray>
#include <QStringView>

#include <functional>
#include <vector>

namespace zq::platform::formdetail {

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

class FormSink
{
public:
    virtual ~FormSink() = default;

    // childPosition, when given, is an integer-kind value.
    virtual void beginObject(FormObjectKind kind, FormName className, QStringView name,
                             const FormValue *childPosition) = 0;
    virtual void endObject() = 0;
    virtual void property(FormName name) = 0;
    // Every kind but the four string kinds, Binary, List and Collection.
    virtual void scalar(const FormValue &value) = 0;
    // One of the four string kinds; the text fits the kind. A consumer that stores the text may
    // take it (it is the reader's buffer or a copy).
    virtual void string(FormValueKind kind, QString &text) = 0;
    virtual void binary(QByteArrayView data) = 0;
    virtual void beginList() = 0;
    virtual void endList() = 0;
    virtual void beginCollection() = 0;
    // order, when given, is an integer-kind value.
    virtual void beginItem(const FormValue *order) = 0;
    virtual void endItem() = 0;
    virtual void endCollection() = 0;
};

// Builds the tree as the events come, straight into its objects, items and values.
class FormTreeBuilder final : public FormSink
{
public:
    [[nodiscard]] FormObject take();

    void beginObject(FormObjectKind kind, FormName className, QStringView name,
                     const FormValue *childPosition) override;
    void endObject() override;
    void property(FormName name) override;
    void scalar(const FormValue &value) override;
    void string(FormValueKind kind, QString &text) override;
    void binary(QByteArrayView data) override;
    void beginList() override;
    void endList() override;
    void beginCollection() override;
    void beginItem(const FormValue *order) override;
    void endItem() override;
    void endCollection() override;

private:
    // A list or collection being built.
    struct Frame
    {
        bool list = false;
        std::vector<FormValue> items;
        std::vector<FormCollectionItem> collection;
    };

    // The value goes into the list being built, or else is the value of the last property.
    void place(FormValue value);

    // Stacks as deep as the form's nesting: inline for the usual few levels. An object's or
    // item's properties stay where they are while it is built: its parent's vector grows only
    // after it.
    FormObject m_root;
    QVarLengthArray<FormObject *, 32> m_objects;
    QVarLengthArray<std::vector<FormProperty> *, 32> m_properties;
    std::vector<Frame> m_frames;
};

// The events of a form: a reader's, sent to the sink it is given.
using FormReader = std::function<void(FormSink &)>;

// Sends the events of a tree.
void walkForm(const FormObject &root, FormSink &sink);

void readBinaryForm(QByteArrayView data, FormSink &sink, FormResourceHeader *header);
void readTextForm(QStringView text, FormSink &sink);

// The writers; expectedSize (characters or bytes) is what to reserve up front.
[[nodiscard]] QString writeTextForm(const FormReader &read, LineBreak lineBreak, qsizetype expectedSize);
[[nodiscard]] QByteArray writeBinaryForm(const FormReader &read, FormResourceHeader header, qsizetype expectedSize);

// The nesting messages of readers and writers alike.
[[nodiscard]] QString objectNestingMessage();
[[nodiscard]] QString valueNestingMessage();

} // namespace zq::platform::formdetail
