#pragma once

// Registry store: the Windows registry's two hives of interest, kept in files.
//
// Location. Each hive is one file:
//   current user   $XDG_CONFIG_HOME/Tolvane/registry/HKEY_CURRENT_USER.json
//                  (XDG_CONFIG_HOME unset, empty or relative: ~/.config)
//   local machine  /etc/Tolvane/registry/HKEY_LOCAL_MACHINE.json
// When PELK_REGISTRY_DIR is set and not empty, both files live in that folder instead
// (<dir>/HKEY_CURRENT_USER.json, <dir>/HKEY_LOCAL_MACHINE.json). Registry::hiveFilePath()
// answers the file in use; the variable is read at every operation.
//
// Format. UTF-8 JSON, indented for people. The keys are one array in tree order (a key before
// its sub-keys), so the order in which keys and values were created survives:
//   { "keys": [
//       { "path": "Software\\Tolvane\\Pelk",
//         "values": [ { "name": "CfgFile", "type": "string", "value": "/opt/pelk.cfg" },
//                     { "name": "Level",   "type": "dword",  "value": 4294967295 } ] },
//       { "path": "Software\\Tolvane\\Pelk\\Explorer" } ] }
// "type" is "string", "expandString" or "dword"; a dword is stored unsigned (0..4294967295) as
// on Windows and read back as a signed 32-bit integer. The empty path holds the hive root's
// values, the empty value name is the key's default value. Other members, at the top level or in
// a key or value entry, are not read but kept through every write.
//
// Keys and names. Paths use backslashes. As with the classic registry class, a path that starts
// with a backslash is taken from the hive root and any other path is relative to the open key
// (or the root when none is open); a trailing backslash is ignored. Key and value names are
// case-insensitive and keep the case they were created with.
//
// Files and errors. A missing hive file reads as an empty hive; its folder is created by the
// first write. Every operation reads the file again when it has changed on disk since this
// process last saw it, and every change is written back at once by replacing the file
// (fileio/zqFileReplace.h; a new hive file is owner-only), so a crash never leaves a half-written
// hive. A damaged hive (not JSON, or not the structure above, a
// top level without "keys" included) raises RegistryError naming the file, for reads and
// writes alike: a write never replaces a damaged file. A file or folder that cannot be read or
// written raises with its name and the reason.
//
// Missing values, as the classic class answers: readString() of a missing value answers an empty
// string, readInteger() of a missing value raises "Failed to get data for '<name>'". Reading a
// present value of another type raises "Invalid data type for '<name>'".
//
// Threads. Each hive has one process-wide mutex held for the whole of every load, change and
// save, so Registry objects may be used on different threads at once. One Registry object
// belongs to one thread at a time. Separate processes are not locked against each other: when
// two change the same hive at the same moment, the last save wins.

#include <QList>
#include <QString>
#include <QStringList>

#include "host/zqHostExceptions.h"

namespace zq::platform {

enum class RegistryHive { CurrentUser, LocalMachine };

enum class RegistryAccess { ReadOnly, ReadWrite };

// Unknown answers for a value that does not exist.
enum class RegistryDataType { Unknown, String, ExpandString, Integer };

struct RegistryValueInfo
{
    QString name;
    RegistryDataType type = RegistryDataType::Unknown;

    friend bool operator==(const RegistryValueInfo&, const RegistryValueInfo&) = default;
};

class RegistryError final : public zq::Exception
{
public:
    using zq::Exception::Exception;
};

// A cursor on one hive: which key is open and whether it may be changed. It holds no data of
// its own, so any number of Registry objects may look at the same hive.
class Registry final
{
public:
    explicit Registry(RegistryHive hive, RegistryAccess access = RegistryAccess::ReadWrite);

    [[nodiscard]] static QString hiveFilePath(RegistryHive hive);

    [[nodiscard]] RegistryHive hive() const { return m_hive; }
    [[nodiscard]] RegistryAccess access() const { return m_access; }

    // Opens an existing key, or creates it and its missing parents when canCreate is true.
    // Answers false, leaving the open key as it was, when the key does not exist and is not
    // created. Creating a key through a read-only Registry raises.
    bool openKey(const QString& path, bool canCreate);
    // Opens an existing key for reading only, whatever the Registry's access.
    bool openKeyReadOnly(const QString& path);
    // Returns to the hive root (with the Registry's own access).
    void closeKey();
    // Path of the open key in its stored case, empty for the hive root.
    [[nodiscard]] QString currentPath() const;

    [[nodiscard]] bool keyExists(const QString& path) const;
    [[nodiscard]] bool valueExists(const QString& name) const;
    [[nodiscard]] RegistryDataType dataType(const QString& name) const;
    [[nodiscard]] bool hasSubKeys() const;
    // Sub-keys and values of the open key in the order they were created.
    [[nodiscard]] QStringList keyNames() const;
    [[nodiscard]] QStringList valueNames() const;
    [[nodiscard]] QList<RegistryValueInfo> valueInfos() const;

    // Reads a string or an expandable string (left unexpanded).
    [[nodiscard]] QString readString(const QString& name) const;
    [[nodiscard]] qint32 readInteger(const QString& name) const;

    // Writes create the value or replace it, type included. They raise when the key is open
    // read-only or was deleted since it was opened.
    void writeString(const QString& name, const QString& value);
    void writeExpandString(const QString& name, const QString& value);
    void writeInteger(const QString& name, qint32 value);

    // Answer false when there is nothing to delete; raise when the key is open read-only.
    bool deleteValue(const QString& name);
    // Deletes the key with all its sub-keys and values.
    bool deleteKey(const QString& path);

private:
    [[nodiscard]] QStringList resolve(const QString& path) const;
    void requireWritable(const QString& what) const;
    void writeValue(const QString& name, RegistryDataType type, const QString& text, quint32 number);

    RegistryHive m_hive;
    RegistryAccess m_access;
    QStringList m_currentKey;    // stored-case names from the root; empty for the root
    bool m_keyReadOnly;
};

} // namespace zq::platform
