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
// into names the reader keeps), but for the object's name, which is valid during beginObject. Consumers check what their form cannot hold (zqFormObject.h)
// themselves, nesting included; readers check their input and raise their error before the
// event of what is wrong.

#include "zqFormBinary.h"
#include "textfile/zqTextFile.h"

#include <QByteArrayView>
#include <QStringView>

#include <functional>

namespace zq::platform::formdetail {

class FormSink
{
public:
    virtual ~FormSink() = default;

    // childPosition, when given, is an integer-kind value.
    virtual void beginObject(FormObjectKind kind, QStringView className, QStringView name,
                             const FormValue *childPosition) = 0;
    virtual void endObject() = 0;
    virtual void property(QStringView name) = 0;
    // Every kind but the four string kinds, Binary, List and Collection.
    virtual void scalar(const FormValue &value) = 0;
    // One of the four string kinds; the text fits the kind.
    virtual void string(FormValueKind kind, QStringView text) = 0;
    virtual void binary(QByteArrayView data) = 0;
    virtual void beginList() = 0;
    virtual void endList() = 0;
    virtual void beginCollection() = 0;
    // order, when given, is an integer-kind value.
    virtual void beginItem(const FormValue *order) = 0;
    virtual void endItem() = 0;
    virtual void endCollection() = 0;
};

// The events of a form: a reader's, sent to the sink it is given.
using FormReader = std::function<void(FormSink &)>;

// Sends the events of a tree.
void walkForm(const FormObject &root, FormSink &sink);
// The tree of a reader's events.
[[nodiscard]] FormObject buildForm(const FormReader &read);

void readBinaryForm(QByteArrayView data, FormSink &sink, FormResourceHeader *header);
void readTextForm(QStringView text, FormSink &sink);

// The writers; expectedSize (characters or bytes) is what to reserve up front.
[[nodiscard]] QString writeTextForm(const FormReader &read, LineBreak lineBreak, qsizetype expectedSize);
[[nodiscard]] QByteArray writeBinaryForm(const FormReader &read, FormResourceHeader header, qsizetype expectedSize);

// The nesting messages of readers and writers alike.
[[nodiscard]] QString objectNestingMessage();
[[nodiscard]] QString valueNestingMessage();

} // namespace zq::platform::formdetail
