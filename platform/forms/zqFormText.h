#pragma once
// The text form: reading a form-object tree from its text and writing it in the canonical layout,
// the layout the host framework's form designer writes. The text is a QString; files go through
// TextFile, which chooses the encoding and takes off a byte order mark (strings are pure ASCII in
// this form, only names can hold other characters).
//
// Layout written: two blanks of indent per level; every line ends with the chosen line break, the
// last one included.
//   object Name: TClass [n]     "inherited" or "inline" for those kinds; "object TClass" for an
//     Prop = value              empty name; " [n]" only with a child position. Properties first,
//     object Child: TChild      then the children, then "end" at the object's indent.
//     end
//   end
// Values:
//   integers     decimal: -1, 4294967296
//   floats       rounded to 18 significant digits and at most 18 decimals, shown with 18 decimals
//                ("0.500000000000000000"); from 10^18 up in scientific notation with the mantissa's
//                trailing zeros dropped ("1.5E+20"). Where those digits would not read back to the
//                value (in its own type: Extended, Double or Date, Single), the fewest digits that
//                do: with more decimals ("0.33333333333333333334"), or below 10^-18 in scientific
//                notation ("6E-19"); so every finite value, denormals and the extremes included,
//                reads back exactly. Currency shows every digit of its amount. Zero is
//                "0.000000000000000000", with "-" for a negative zero.
//                Suffix "s" for Single, "c" Currency, "d" Date; Extended and Double have none.
//                Infinities and NaNs have no text form: writing one raises FormError.
//   strings      printable ASCII (32-126) in single quotes, '' for a quote; every other UTF-16 unit
//                as #n in decimal, outside the quotes and glued to them: 'Don''t'#13#10'go'; ''
//                when empty. A string of more than 64 units: "Prop = " ends its line, then pieces
//                of 64 units one a line, one level deeper, each but the last followed by " +".
//   identifiers  as they are; False, True, nil, Null for those kinds. An Identifier spelled like
//                one of these four (in any case) would read back as that kind: it raises FormError
//   sets         [a, b] ("[]" when empty)
//   lists        "(", each item on a line of its own one level deeper, ")" right after the last
//                item ("()" when empty)
//   collections  "<", each item one level deeper as "item" (with " [n]" for its order), its
//                properties one level deeper still, "end"; ">" right after the last "end"
//                ("<>" when empty)
//   binary data  "{", lines of up to 64 upper-case hex digits one level deeper, "}" right after
//                the last line ("{}" when empty)
// Names must be identifiers: a letter, "_" or a non-ASCII character, then any of those, digits
// and dots. The object name may be empty; a property may not be called end, object, inherited or
// inline (the reader would take it for the keyword). A tree that breaks these rules, or nests
// deeper than formMaxNesting or formMaxValueNesting, raises FormError.
//
// Reading accepts that layout and more: any blank space and line breaks (CR LF, LF, CR) between
// tokens; keywords (object, inherited, inline, end, item, False, True, nil, Null) in any case;
// strings as quoted pieces and #n (decimal, up to 65535) glued in any order, runs joined by "+";
// numbers as an optional "-", digits, an optional fraction (".digits") and exponent ("e", sign,
// digits), then an optional suffix s, c or d in either case; integers also in hex, an optional
// "-", "$" and hex digits ("$1F", "-$1F"); hex digits of binary data in either case with blank
// space anywhere between them. What it builds:
//   - a number without fraction, exponent or suffix, and a hex number: an integer of the
//     smallest kind (FormValue::integerKindFor), which must fit 64 signed bits; otherwise
//     Extended (the nearest value: denormals too, a text below the smallest one reads as zero),
//     or Single ("s"), Date ("d"), or Currency ("c": the decimal text rounded half away from zero
//     to four decimals, exactly);
//   - a string: the kind FormValue::stringKindFor picks;
//   - False, True, nil and Null (any case) as those kinds; any other identifier as Identifier.
// Properties come before the children of an object. Failures raise FormTextError with the line
// and column of the offending token: unbalanced brackets or a missing "end", an unterminated
// string, an unexpected character or token, a number out of range, an odd number of hex digits,
// Null in a list, a property after a child object, nesting beyond formMaxNesting or
// formMaxValueNesting, and text after
// the root object's "end" (blank space and line breaks may follow it).
//
// Thread rule: the functions are reentrant.

#include <QString>
#include <QStringView>

#include "forms/zqFormObject.h"
#include "textfile/zqTextFile.h"

namespace zq::platform {

[[nodiscard]] FormObject readTextForm(QStringView text);

// The line (from 1) where an object of the text starts (property < 0) or one of its properties:
// objects are numbered in file order from 0 (the root), properties in the object's order from 0.
// 0 when there is no such object or property, or the text is not a form. Reads the whole text.
[[nodiscard]] int textFormLine(QStringView text, int object, int property);

[[nodiscard]] QString writeTextForm(const FormObject &root, LineBreak lineBreak = LineBreak::CrLf);

} // namespace zq::platform
