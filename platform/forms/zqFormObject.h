#pragma once
// The tree of a form file: objects with their properties and children, as the text and binary
// forms store them, without any knowledge of the components they describe.
//
//   object Form1: TForm1            kind Object, name "Form1", class "TForm1"
//     Caption = 'Main'              properties, in file order
//     inherited Panel1: TPanel [2]  a child: kind Inherited, child position 2
//     end
//   end
//
// Readers build trees and writers take them as they stand; nothing is checked on assignment.
// The writers refuse (FormError) what the target form cannot hold: a property without a name,
// a child object without a class name, a child position or collection order that is not of an integer kind, a Null inside a list,
// names longer than 255 bytes in UTF-8 (binary) or names that are not identifiers (text).
//
// Nesting: readers refuse input nested deeper than these limits, and writers refuse such trees, so
// recursion stays bounded and so does the text of a small binary form (each level indents every
// line inside it by two more blanks).
//   formMaxNesting       levels of objects, lists and collections together: each object is a
//                        level, and so is each list or collection that holds a value (a property
//                        of the root object that is a list of lists is at level 3).
//   formMaxValueNesting  lists and collections inside one property value: a list is level 1, a
//                        list in it level 2; a collection item's property counts on from its
//                        collection. Real forms nest a few levels; objects a few dozen.
//
// Thread rule: plain data; const access from several threads is safe.

#include <QString>

#include <optional>
#include <vector>

#include "forms/zqFormValue.h"

namespace zq::platform {

inline constexpr int formMaxNesting = 256;
inline constexpr int formMaxValueNesting = 64;

enum class FormObjectKind {
    Object,    // "object": created by the form
    Inherited, // "inherited": comes from the ancestor form, the entry holds the changes
    Inline,    // "inline": a frame embedded in the form
};

struct FormObject
{
    FormObjectKind kind = FormObjectKind::Object;
    QString name; // may be empty
    QString className;
    // The position among the parent's children ("[n]" in the text form); an integer-kind value.
    std::optional<FormValue> childPosition;
    std::vector<FormProperty> properties;
    std::vector<FormObject> children;

    bool operator==(const FormObject &) const = default;
};

} // namespace zq::platform
