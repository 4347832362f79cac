// The registry INI object over the registry store.
#include "zqApplLight.h"

using zq::platform::Registry;
using zq::platform::RegistryAccess;
using zq::platform::RegistryDataType;
using zq::platform::RegistryHive;

// The sub key is opened once, here. A writable object creates the key if it is missing, a
// read-only one only opens it, and FOpened records whether that worked.
TRegIniFile::TRegIniFile(RegistryHive hive, const QString& subKey, bool readOnly)
    : FRegistry(hive, readOnly ? RegistryAccess::ReadOnly : RegistryAccess::ReadWrite), FFileName(subKey)
{
    FOpened = readOnly ? FRegistry.openKeyReadOnly(subKey) : FRegistry.openKey(subKey, true);
}

// Copying the open key first makes the section name open relative to the sub key. When the sub key
// could not be opened, every caller gets false and falls back to its default.
bool TRegIniFile::OpenSection(Registry& section, const QString& name, bool create) const
{
    if (!FOpened)
        return false;
    // A relative path opens below the key this object has open.
    section = FRegistry;
    return create ? section.openKey(name, true) : section.openKeyReadOnly(name);
}

bool TRegIniFile::SectionExists(const QString& section) const
{
    return FOpened && FRegistry.keyExists(section);
}

QString TRegIniFile::ReadString(const QString& section, const QString& ident, const QString& defaultValue) const
{
    // Each read opens its own read-only handle, so the object's own key stays positioned at the
    // sub key.
    Registry key(FRegistry.hive(), RegistryAccess::ReadOnly);
    if (!OpenSection(key, section, false) || !key.valueExists(ident))
        return defaultValue;
    // A stored integer is returned as text, so 5 reads as "5". Value types other than strings and
    // integers give the default.
    switch (key.dataType(ident)) {
    case RegistryDataType::String:
    case RegistryDataType::ExpandString:
        return key.readString(ident);
    case RegistryDataType::Integer:
        return QString::number(key.readInteger(ident));
    case RegistryDataType::Unknown:
        break;
    }
    return defaultValue;
}

qint32 TRegIniFile::ReadInteger(const QString& section, const QString& ident, qint32 defaultValue) const
{
    Registry key(FRegistry.hive(), RegistryAccess::ReadOnly);
    if (!OpenSection(key, section, false) || !key.valueExists(ident))
        return defaultValue;
    switch (key.dataType(ident)) {
    case RegistryDataType::Integer:
        return key.readInteger(ident);
    case RegistryDataType::String:
    case RegistryDataType::ExpandString: {
        bool ok = false;
        // Text is trimmed before parsing, so " 42 " reads as 42, while "4x" or an empty text gives
        // the default. This parsing is what makes WriteInteger's text entries readable again.
        const qint32 value = key.readString(ident).trimmed().toInt(&ok);
        return ok ? value : defaultValue;
    }
    case RegistryDataType::Unknown:
        break;
    }
    return defaultValue;
}

bool TRegIniFile::ReadBool(const QString& section, const QString& ident, bool defaultValue) const
{
    // Any non-zero number counts as true. The default goes in as 1 or 0, so a missing entry
    // returns the default unchanged.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TRegIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    Registry key(FRegistry.hive(), FRegistry.access());
    if (!FOpened) // raises the store's own error for a read-only object
        key.openKey(FFileName, true);
    // A section that cannot be opened or created makes the write do nothing, without an error.
    if (!OpenSection(key, section, true))
        return;
    key.writeString(ident, value);
}

// Numbers go in as text, as the classic registry INI class writes them.
void TRegIniFile::WriteInteger(const QString& section, const QString& ident, qint32 value)
{
    WriteString(section, ident, QString::number(value));
}

void TRegIniFile::WriteBool(const QString& section, const QString& ident, bool value)
{
    // A bool is stored as the text "1" or "0", which ReadBool turns back through ReadInteger.
    WriteInteger(section, ident, value ? 1 : 0);
}
