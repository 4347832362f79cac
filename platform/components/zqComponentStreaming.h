#pragma once
// Loading components from a form and saving them to one (forms/ holds the file formats).
//
// A form describes a root component and the components it owns: the root is the form's top
// object, every object inside it (at any depth) is a component owned by the root, created from
// its class name through the class registry (zqComponentClasses.h). Saving writes the root's
// owned components as the root's children, in ownership order.
//
// Properties. The streamed properties of a component, and of its persistent sub-objects, are
// its Q_PROPERTYs after QObject's own, in declaration order (base classes first):
//   bool                     False / True
//   integer types            integers (the loader refuses values outside the type)
//   double, float            floats (Extended, Single); integers are accepted when reading
//   QString                  strings
//   QByteArray               binary data
//   QStringList              "<Name>.Strings = ( ... )", one string per item
//   Q_ENUM type              an identifier: the key (read without regard to case)
//   Q_FLAG type              a set of keys, in the enumeration's order
//   pointer to a TComponent descendant
//                            a reference: the component's name, or nil. The saver writes
//                            "<Owner>.<Name>" for a component of another root. The loader
//                            resolves names after the whole form is read, among the root and its
//                            components, and "<Form>.<Name>" among the components of the live
//                            root of that name (FindRootComponent); a form that does not exist
//                            then is an error (nothing waits for it to be loaded later)
//   pointer to any other QObject or to a Q_GADGET
//                            a persistent sub-object (Params, DataFormat, CommandLine): its
//                            properties as "<Name>.<Property>", set by the loader on the object
//                            that READ returns (so WRITE can assign a copy for code); the gadget's
//                            metadata is that of the pointer's declared class
// What is saved, for each property in turn:
//   - nothing when STORED is false, or when a stored test declared as
//     Q_CLASSINFO("<Name>.Stored", "<method>") (a Q_INVOKABLE bool method: Qt 6 takes no method
//     for STORED) answers false, or when the property has no WRITE (sub-objects excepted);
//   - nothing when the value equals the default, declared as Q_CLASSINFO("<Name>.Default",
//     "<text>"): False/True, a decimal number, an enumeration key, keys joined by "|", or the
//     string itself. Without a declared default, empty strings, string lists and binary data,
//     zero floats and nil references are left out, while bool, integer, enumeration and set
//     values are always saved;
//   - then the properties named by DefineProperties (zqFiler.h) whose hasData is true, in the
//     order they are defined, under the same prefix.
// Q_CLASSINFO("ReadOnlyLegacyProperties", "A,B") names properties of older forms that the loader
// reads and drops.
//
// Loading, in this order:
//   1. the root gets csLoading and csReading and the form's name (when not empty); its
//      properties are set in file order;
//   2. each object in file order is created with the root as owner (constructor, then
//      AfterConstruction), gets csLoading and csReading, its name and then its properties;
//      a property the metadata does not know goes to a DefineProperties reader of that name,
//      else to the legacy list, else it is an error;
//   3. references are resolved and set (the components are still csReading);
//   4. csReading is cleared; Loaded runs on the root and then on each created component, in
//      creation order; then no component is csLoading;
//   5. LoadedOpen runs on the root and each created component in creation order (the opens the
//      form asks for), unless a component's ApplyLoadedOpen ran it earlier.
//   Every Loaded and LoadedOpen runs even when one raises, and the first exception passes on.
//   A component that code frees during steps 4 and 5 (a Loaded that frees another component) is
//   skipped from then on.
// Failures in steps 1-3 raise zq::EReadError (the model's name errors are turned into it):
//   "Error reading <Component>.<Property> at line <n>: <reason>"
// with the reasons "Class <C> not found", "Property <P> does not exist", "Property <P> is
// read-only", "Invalid property value", "Component <N> not found", "Component <F>.<N> not
// found: no form named <F> exists" and
// "<Kind> objects are not supported" (inherited and inline objects). The line is that of the
// property (or of the object's header) in the text form, and " at line <n>" is left out when the
// form was not read from text. Exceptions raised by the components' own code (setters, readers,
// constructors) pass on unchanged. After a failure the components created by the load are freed,
// newest first, and the root is left with the properties set so far and no loading flags;
// createComponentFromForm frees the root too.
//
// Saving raises zq::EComponentError for a value that has no form: an enumeration value without a
// key, set bits without keys, or a stored property of a type not listed above. A class whose
// Q_CLASSINFO names no property or a method that is not a Q_INVOKABLE bool raises it too, on
// first use.
//
// Load then save gives the same form when every value was saved in its canonical form
// (zqFormText.h): the saved form is the canonical one.
//
// Thread rule: a load or save runs on the thread that owns the components; the per-class
// metadata cache is shared and locked.

#include <QString>
#include <QStringView>

#include "components/zqComponent.h"
#include "components/zqFiler.h"
#include "forms/zqFormObject.h"
#include "textfile/zqTextFile.h"

#pragma GCC visibility push(default)

namespace zq::platform {

/// Loads form into root, which must exist (its class is not checked against the form's).
void readComponentForm(TComponent& root, const FormObject& form);
/// Reads the text form (FormTextError when it is not one) and loads it; errors give lines.
void readComponentText(TComponent& root, QStringView text);

/// Creates the root from the form's class name with owner (may be null) and loads it.
[[nodiscard]] TComponent* createComponentFromForm(const FormObject& form, TComponent* owner);
[[nodiscard]] TComponent* createComponentFromText(QStringView text, TComponent* owner);

/// The form of root and its owned components.
[[nodiscard]] FormObject writeComponentForm(TComponent& root);
/// The same in the text form.
[[nodiscard]] QString writeComponentText(TComponent& root, LineBreak lineBreak = LineBreak::CrLf);

} // namespace zq::platform

#pragma GCC visibility pop
