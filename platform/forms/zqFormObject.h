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
// Nesting: readers refuse input nested deeper than formMaxNesting levels, and writers refuse such
// trees, so recursion stays bounded. Each object is a level, and so is each list or collection
// that holds a value (a property of the root object that is a list of lists is at level 3).
//
// Thread rule: plain data; const access from several threads is safe.

#include <QString>

#include <optional>
#include <vector>

#include "forms/zqFormValue.h"

namespace zq::platform {

inline constexpr int formMaxNesting = 256;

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
