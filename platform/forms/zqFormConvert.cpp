#include "zqFormConvert.h"

#include "zqFormSink_p.h"

namespace zq::platform {

// Each reader feeds the other form's writer directly: no tree is built.

QString binaryFormToText(QByteArrayView data, LineBreak lineBreak)
{
    // The text is a little less than twice the size of the binary form; reserving that up front
    // spares copies of a growing text (it still grows in place where a form writes more).
    return formdetail::writeTextForm(
        [&](formdetail::FormSink &sink) { formdetail::readBinaryForm(data, sink, nullptr); }, lineBreak,
        data.size() * 2);
}

QByteArray textFormToBinary(QStringView text, FormResourceHeader header)
{
    // The binary form is a little more than half as many bytes as the text has characters.
    return formdetail::writeBinaryForm([&](formdetail::FormSink &sink) { formdetail::readTextForm(text, sink); },
                                       header, text.size() * 5 / 8);
}

} // namespace zq::platform
