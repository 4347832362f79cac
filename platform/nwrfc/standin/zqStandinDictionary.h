#pragma once
// The data dictionary of a simulated system: byte layouts of its types for one-, two- and
// four-byte characters, and the RFC descriptions built from its definitions.
//
// Layout follows ABAP's alignment: character fields align to the character width, INT2 to 2,
// INT4 to 4, FLOAT and INT8 to 8, packed and raw fields to 1; deep fields (STRING, XSTRING, table
// types) take an 8-byte reference; a structure aligns to its widest member and its length is
// rounded up to that alignment (RFCTEST: 144 bytes for one-byte, 264 for two-byte characters).

#include "zqStandinSystems.h"

#include "zqNwRfcApi.h"

#include <QString>

#include <memory>

namespace zq::standin {

// Lays out every type of the system; throws DefinitionError (zqStandinSystems.cpp) for an unknown
// or recursive type reference, naming `where` and the type.
void layOutDictionary(System& system);

[[nodiscard]] RFCTYPE rfcTypeOf(const TypeRef& type);
// Byte length and alignment of a value of the type for a character width (widthIndex).
[[nodiscard]] unsigned byteLength(const System& system, const TypeRef& type, int width);
[[nodiscard]] unsigned byteAlignment(const System& system, const TypeRef& type, int width);
// The ABAP type letter RFC_GET_FUNCTION_INTERFACE and RFC_GET_UNICODE_STRUCTURE report: the type's
// letter, 'u' for a flat structure, 'v' for a deep one, 'h' for a table.
[[nodiscard]] QChar exidOf(const System& system, const TypeRef& type);

// Descriptions built from the definitions (the system caches them: System::typeDescription and
// System::functionDescription call these). They belong to the library: RfcDestroy*Desc refuses them.
[[nodiscard]] std::shared_ptr<TypeDescription> buildTypeDescription(System& system, const DictionaryType& type);
[[nodiscard]] std::shared_ptr<FunctionDescription> buildFunctionDescription(System& system,
                                                                            const FunctionDefinition& function);

} // namespace zq::standin
