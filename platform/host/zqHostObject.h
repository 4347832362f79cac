#pragma once
// The host framework's root object: every class of the library that the original derived from the
// framework's root derives from TObject, which gives it a virtual destructor and its class name at
// run time (used by trace lines and by exception kinds).

#include <QString>

#include <typeinfo>

#pragma GCC visibility push(default)

namespace zq {
/// The unqualified class name of a type as written in the source ("TDruvTracerZQ" for
/// TDruvTracerZQ, "TInfoReportTraceWriter" for a nested class). Cached per type.
QString ClassNameOf(const std::type_info& type);
} // namespace zq

class TObject
{
public:
    virtual ~TObject() = default;

    /// The class name of the object's actual class.
    [[nodiscard]] QString ClassName() const { return zq::ClassNameOf(typeid(*this)); }
};

#pragma GCC visibility pop
