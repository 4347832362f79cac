#pragma once
// The two conversions between the binary and the text form, through the form-object tree.
//
// binaryFormToText reads a form stream or a binary form file (with the resource header) and gives
// the text form in the canonical layout (zqFormText.h), as the host framework's own conversion
// writes it. textFormToBinary reads a text form and gives the form stream, with the resource
// header when asked for (a binary form file).
//
// Failures raise what the reader and writer raise: FormBinaryError or FormTextError for damaged
// input, FormError for a value the other form cannot hold (a float that is not finite has no
// text form).
//
// Thread rule: both functions are reentrant.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include "forms/zqFormBinary.h"
#include "forms/zqFormText.h"

namespace zq::platform {

[[nodiscard]] QString binaryFormToText(QByteArrayView data, LineBreak lineBreak = LineBreak::CrLf);

[[nodiscard]] QByteArray textFormToBinary(QStringView text,
                                          FormResourceHeader header = FormResourceHeader::Omit);

} // namespace zq::platform
