#pragma once
// The binary form: reading and writing a form-object tree as a form stream, with or without the
// resource header of a binary form file. All numbers little-endian.
//
// Resource header: FF, the type 0A 00 (RCDATA; another type is an error), the name up to a 00
// byte, 16-bit memory flags, the 32-bit size of the data that follows. The reader checks the
// type and that the size lies within the input, and ignores the name, the flags and any bytes
// after the data. The writer names the resource after the root's class in upper case (ASCII
// letters upper-cased, then Windows-1252 with "?" for what the page lacks) with the flags 30 10.
//
// Data: the signature "TPF0", then the root object, which must end where the data ends.
// Object: an optional prefix byte F0 | flags (1 inherited, 2 child position: an integer value
// follows, 4 inline), the class name and the object name as short strings (a length byte and
// UTF-8), the properties (name, value) up to a 00 byte, the children up to a 00 byte. A prefix
// F0 without flags reads as a plain object; flags 1 and 4 together read as Inherited; flag 8 is
// an error. The writer writes the prefix only when a flag is set or the class name has 240 bytes
// or more (its length byte would read as a prefix).
// Values: a tag byte (the FormValueKind's number), then the kind's data (zqFormValue.h):
// integers in 1, 2, 4 or 8 bytes; Extended as its 10 bytes; Single, Double and Date as IEEE
// floats; Currency as a 64-bit count of ten-thousandths; String as a length byte and
// Windows-1252 bytes; LongString, Utf8String and Binary as a 32-bit byte count and the bytes;
// WideString as a 32-bit count of UTF-16 units and UTF-16LE; Identifier as a short string;
// Set as short strings up to an empty one; List as values up to a tag 0; Collection as items up
// to a tag 0, each an optional integer value (its order), tag 1, properties, 00. Tag 0 as a
// property value is Null.
//
// Reading never trusts a length: every count is checked against the bytes left before anything
// is allocated. Truncated or inconsistent data (a count beyond the end, an unknown tag, a name
// that is not UTF-8, nesting beyond formMaxNesting or formMaxValueNesting, missing ends) raises
// FormBinaryError with the byte offset of the offending field in the data as passed.
// Writing raises FormError for a tree the binary form cannot hold (zqFormObject.h); short
// strings hold at most 255 bytes of UTF-8, and an empty one ends a property list or a set (a
// class name: the children), so property names, set elements and the class names of child
// objects need 1 to 255 bytes.
//
// Thread rule: both functions are reentrant.

#include <QByteArray>
#include <QByteArrayView>

#include "forms/zqFormObject.h"

namespace zq::platform {

enum class FormResourceHeader { Omit, Include };

// Reads a form stream (starting with "TPF0") or a binary form file (starting with the resource
// header's FF); *header, when given, tells which of the two it was.
[[nodiscard]] FormObject readBinaryForm(QByteArrayView data, FormResourceHeader *header = nullptr);

[[nodiscard]] QByteArray writeBinaryForm(const FormObject &root,
                                         FormResourceHeader header = FormResourceHeader::Omit);

} // namespace zq::platform
