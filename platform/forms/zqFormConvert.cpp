#include "zqFormConvert.h"

#include "zqFormText_p.h"

namespace zq::platform {

QString binaryFormToText(QByteArrayView data, LineBreak lineBreak)
{
    // The text is about twice the size of the binary form; growing it step by step costs more
    // than the conversion itself on large forms.
    return formdetail::writeTextForm(readBinaryForm(data), lineBreak, data.size() * 2);
}

QByteArray textFormToBinary(QStringView text, FormResourceHeader header)
{
    return writeBinaryForm(readTextForm(text), header);
}

} // namespace zq::platform
