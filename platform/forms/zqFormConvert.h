#pragma once
// The two conversions between the binary and the text form. The reader of one form feeds the
// writer of the other as it goes, without a form-object tree in between: memory is the input and
// the output (the text about 3.5 bytes of UTF-16 for each byte of binary form, reserved up front).
//
// binaryFormToText reads a form stream or a binary form file (with the resource header) and gives
// the text form in the canonical layout (zqFormText.h), as the host framework's own conversion
// writes it. textFormToBinary reads a text form and gives the form stream, with the resource
// header when asked for (a binary form file).
//
// Failures raise what the reader and writer raise: FormBinaryError or FormTextError for damaged
// input, FormError for a value the other form cannot hold (a float that is not finite has no
// text form), whichever comes first in the input.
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
