#pragma once
// Design-time packages: plug-in libraries that register components, property editors and
// component editors with the designer. A package exports the C function
//     extern "C" void Register();
// which the loader calls once, with every registration it makes stamped as the package's; when
// Register raises, or when the package object goes, those registrations are withdrawn. The
// package's code stays mapped after that: registered classes, type names cached process-wide and
// Qt's metadata may still point into it.
//
// A package's description is the FileDescription of its version record (pelk_add_version_record),
// read from the file without loading it.
//
// Thread rule: load and release a package on the host's main thread.

#include <QLibrary>
#include <QString>

#include "host/zqHostExceptions.h"

#pragma GCC visibility push(default)

namespace zq {

/// A package that cannot be loaded or has no Register.
class EPackageError : public Exception
{
public:
    using Exception::Exception;
};

} // namespace zq

/// One loaded design-time package.
class TDesignPackage final
{
public:
    /// Loads the library at fileName and runs its Register. Raises zq::EPackageError "Cannot load
    /// package <file>: <reason>" or "Package <file> has no Register procedure"; an exception of
    /// Register passes on after its registrations are withdrawn.
    explicit TDesignPackage(const QString& fileName);
    /// Withdraws the package's registrations.
    ~TDesignPackage();
    TDesignPackage(const TDesignPackage&) = delete;
    TDesignPackage& operator=(const TDesignPackage&) = delete;

    [[nodiscard]] QString FileName() const { return FLibrary.fileName(); }
    [[nodiscard]] QString Description() const;

private:
    void Withdraw() noexcept;

    QLibrary FLibrary;
};

/// The description of the package file; empty when it has no version record or no description.
[[nodiscard]] QString GetPackageDescription(const QString& fileName);

#pragma GCC visibility pop
