/*
 * Loads a design-time package library, resolves its exported Register and calls it while this
 * object's address is the thread's registration group, so every palette and editor entry it adds
 * carries that token. Withdraw removes both registries' entries for that token, both when Register
 * throws and in the destructor. Description reads the file's version record by name, apart from
 * the loaded library.
 */
#include "designer/zqDesignPackage.h"

#include "designer/zqDesignRegistry_p.h"
#include "version/zqVersionRecord.h"

TDesignPackage::TDesignPackage(const QString& fileName) : FLibrary(fileName)
{
    // Unresolved symbols show now, as a load error, rather than as a crash in the first editor.
    FLibrary.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!FLibrary.load())
        throw zq::EPackageError(QStringLiteral("Cannot load package %1: %2").arg(fileName, FLibrary.errorString()));
    using TRegisterProc = void (*)();
    auto registerProc = reinterpret_cast<TRegisterProc>(FLibrary.resolve("Register"));
    if (!registerProc)
        throw zq::EPackageError(QStringLiteral("Package %1 has no Register procedure").arg(fileName));
    try {
        // The scope restores the previous group whether Register returns or throws.
        zq::designer::TRegistrationGroupScope scope(this);
        registerProc();
    } catch (...) {
        Withdraw();
        throw;
    }
}

TDesignPackage::~TDesignPackage()
{
    Withdraw();
}

QString TDesignPackage::Description() const
{
    return GetPackageDescription(FLibrary.fileName());
}

void TDesignPackage::Withdraw() noexcept
{
    zq::designer::UnregisterPaletteGroup(this);
    zq::designer::UnregisterEditorGroup(this);
}

QString GetPackageDescription(const QString& fileName)
{
    const std::optional<zq::platform::VersionRecord> record = zq::platform::readVersionRecord(fileName);
    if (!record)
        return {};
    return record->stringValue(u"FileDescription").value_or(QString());
}
