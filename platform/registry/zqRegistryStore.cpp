/*
 * Keeps a registry of keys and typed values in one JSON file per hive, and serves the Registry
 * class's reads and writes from it. Registry methods turn a path into parts relative to the
 * current key, then run a lambda through readHive or changeHive. These lock that hive's cached
 * tree and re-read the file first whenever its stat stamp differs from the cached one. A change
 * that reports an edit is saved at once by rewriting the whole tree, and any throw drops the
 * cache. Names compare case-insensitively but keep their stored case, and JSON members the parser
 * does not know are written back.
 */
#include "zqRegistryStore.h"

#include "fileio/zqFileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace zq::platform {


namespace {

// Separates path parts both in callers' paths and in each key's "path" member in the file.
const QChar kSeparator = QLatin1Char('\\');

// One named value of a key. Only the field for its type carries data; the parser and the writers
// leave the other at its default.
struct Value
{
    QString name;
    RegistryDataType type = RegistryDataType::String;
    QString text;          // String and ExpandString
    quint32 number = 0;    // Integer, kept as the unsigned dword that is stored
    QJsonObject others;    // members of the file's entry that this class does not know
};

// A key with its values and sub-keys in stored order. Names keep the case they were created with,
// while every lookup below compares them case-insensitively.
struct Key
{
    QString name;
    std::vector<Value> values;
    std::vector<Key> keys;
    QJsonObject others;    // as for Value
};

// A hive as its file holds it.
struct Hive
{
    Key root;
    QJsonObject others;    // top-level members beside "keys"
};

// Qt's case-insensitive comparison, so "Software" and "SOFTWARE" name the same key or value.
bool sameName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// Empty parts are dropped, so a leading, trailing or doubled backslash adds no part. An empty path
// yields no parts, which every caller treats as the hive root.
QStringList splitPath(const QString& path)
{
    return path.split(kSeparator, Qt::SkipEmptyParts);
}

QString hiveName(RegistryHive hive)
{
    // Gives the prefix for messages and the hive file's base name. A value outside the two
    // enumerators gets an empty name.
    switch (hive) {
    case RegistryHive::CurrentUser:
        return QStringLiteral("HKEY_CURRENT_USER");
    case RegistryHive::LocalMachine:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    }
    return {};
}

QString keyDisplayName(RegistryHive hive, const QStringList& parts)
{
    // For example, CurrentUser with [Software, App] gives HKEY_CURRENT_USER\Software\App, and no
    // parts gives the bare hive name.
    return parts.isEmpty() ? hiveName(hive) : hiveName(hive) + kSeparator + parts.join(kSeparator);
}

// Templates serve both the const tree (reads) and the mutable one (changes).
template <typename K>
K* findChild(K& key, const QString& name)
{
    // Linear scan that returns the first match. The parser and ensureKey both refuse a second
    // sibling of the same name, so at most one child matches.
    for (auto& child : key.keys) {
        if (sameName(child.name, name))
            return &child;
    }
    return nullptr;
}

// With K deduced as const Key this serves reads, and as Key it hands back a mutable pointer for
// changes. An empty parts list answers the root itself.
template <typename K>
K* findKey(K& root, const QStringList& parts)
{
    K* key = &root;
    for (const QString& part : parts) {
        key = findChild(*key, part);
        if (!key)
            return nullptr;
    }
    return key;
}

// The names of the key at `parts` as stored, or nothing when it does not exist.
std::optional<QStringList> storedNames(const Key& root, const QStringList& parts)
{
    QStringList names;
    const Key* key = &root;
    for (const QString& part : parts) {
        key = findChild(*key, part);
        if (!key)
            return std::nullopt;
        // Records the name as stored, not as typed. Opening "software\app" therefore makes the
        // current key "Software\App".
        names.append(key->name);
    }
    return names;
}

// Finds the key at `parts`, creating it and its missing parents; answers it and whether
// anything was created.
std::pair<Key*, bool> ensureKey(Key& root, const QStringList& parts)
{
    bool created = false;
    Key* key = &root;
    for (const QString& part : parts) {
        Key* child = findChild(*key, part);
        if (!child) {
            // A new key goes at the end, keeping the order of creation. Only key->keys grows here,
            // so `key` itself, which lives in its parent's vector, stays valid.
            child = &key->keys.emplace_back(Key{part, {}, {}, {}});
            created = true;
        }
        key = child;
    }
    return {key, created};
}

// Returns an iterator so that callers can erase the value or assign through it. It equals end()
// when no value matches.
template <typename K>
auto findValue(K& key, const QString& name)
{
    return std::find_if(key.values.begin(), key.values.end(), [&](const Value& v) { return sameName(v.name, name); });
}

// Pointer form for reads. It is null both when the key is missing and when the value is.
const Value* findValue(const Key& root, const QStringList& keyParts, const QString& name)
{
    const Key* key = findKey(root, keyParts);
    if (!key)
        return nullptr;
    const auto it = findValue(*key, name);
    return it == key->values.end() ? nullptr : &*it;
}

// --- file format ----------------------------------------------------------------------------

const QString kKeys = QStringLiteral("keys");
const QString kPath = QStringLiteral("path");
const QString kValues = QStringLiteral("values");
const QString kName = QStringLiteral("name");
const QString kType = QStringLiteral("type");
const QString kValue = QStringLiteral("value");

struct TypeName
{
    RegistryDataType type;
    QLatin1StringView name;
};
// A type that is not listed, such as Unknown, gets no "type" member when written. A listed name is
// the only thing the parser accepts as a type.
constexpr TypeName kTypeNames[] = {
    {RegistryDataType::String, QLatin1StringView("string")},
    {RegistryDataType::ExpandString, QLatin1StringView("expandString")},
    {RegistryDataType::Integer, QLatin1StringView("dword")},
};

QJsonArray valuesToJson(const std::vector<Value>& values)
{
    QJsonArray out;
    for (const Value& value : values) {
        // Starts from the unknown members, so the known ones inserted after them win if a name
        // clashes.
        QJsonObject entry = value.others;
        entry.insert(kName, value.name);
        for (const TypeName& t : kTypeNames) {
            if (t.type == value.type)
                entry.insert(kType, QString(t.name));
        }
        // Written as qint64 so that dwords above 2147483647 stay positive in the file. For
        // example, 4294967295 is written as is, not as -1.
        entry.insert(kValue, value.type == RegistryDataType::Integer ? QJsonValue(qint64(value.number))
                                                                     : QJsonValue(value.text));
        out.append(entry);
    }
    return out;
}

// Keys go out flat, in pre-order, so the file reads like a .reg export and keeps the order
// of creation (QJsonObject would sort its members).
void appendKey(QJsonArray& out, const Key& key, const QString& path)
{
    // Every key is written as its own entry, even one without values, so empty keys survive a
    // reload. The "values" member is left out when there are none.
    QJsonObject entry = key.others;
    entry.insert(kPath, path);
    if (!key.values.empty())
        entry.insert(kValues, valuesToJson(key.values));
    out.append(entry);
    for (const Key& child : key.keys)
        appendKey(out, child, path + kSeparator + child.name);
}

// Members written by another program (or a later version) are kept where they were found.
QByteArray hiveToJson(const Hive& hive)
{
    const Key& root = hive.root;
    QJsonArray keys;
    // The parser always has a root, so the root gets an entry with an empty path only when it has
    // something to keep.
    if (!root.values.empty() || !root.others.isEmpty()) {
        QJsonObject entry = root.others;
        entry.insert(kPath, QString());
        if (!root.values.empty())
            entry.insert(kValues, valuesToJson(root.values));
        keys.append(entry);
    }
    for (const Key& child : root.keys)
        appendKey(keys, child, child.name);
    QJsonObject document = hive.others;
    document.insert(kKeys, keys);
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

// Takes the object by value and strips the members this code handles itself, leaving the rest to
// be written back.
QJsonObject withoutMembers(QJsonObject object, std::initializer_list<QString> known)
{
    for (const QString& name : known)
        object.remove(name);
    return object;
}

// Turns the bytes of one hive file into a Hive. On the first problem it throws a RegistryError
// that names the file, so a partly parsed tree never reaches a caller.
class HiveParser
{
public:
    explicit HiveParser(const QString& file) : m_file(file) {}

    Hive parse(const QByteArray& data)
    {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(data, &error);
        if (error.error != QJsonParseError::NoError)
            damaged(QStringLiteral("not valid JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
        if (!document.isObject())
            damaged(QStringLiteral("the top level is not an object"));

        Hive hive;
        Key& root = hive.root;
        hive.others = withoutMembers(document.object(), {kKeys});
        // Without it the file is not a hive: reading it as empty would let the first write
        // replace whatever it is.
        const QJsonValue keys = document.object().value(kKeys);
        if (keys.isUndefined())
            damaged(QStringLiteral("the top level has no \"keys\""));
        if (!keys.isArray())
            damaged(QStringLiteral("\"keys\" is not an array"));
        // Holds each case-folded path already seen. Parts are re-joined before folding, so paths
        // that differ only in case or in extra backslashes count as the same key.
        QSet<QString> listed;
        const QJsonArray entries = keys.toArray();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QJsonValue entry = entries.at(i);
            if (!entry.isObject() || !entry.toObject().value(kPath).isString())
                damaged(QStringLiteral("entry %1 of \"keys\" is not an object with a text \"path\"").arg(i + 1));
            const QString path = entry.toObject().value(kPath).toString();
            const QStringList parts = splitPath(path);
            // Parents that are listed later than a sub-key are created on the way.
            Key* key = ensureKey(root, parts).first;
            const QString folded = parts.join(kSeparator).toCaseFolded();
            if (listed.contains(folded))
                damaged(QStringLiteral("key '%1' is listed twice").arg(path));
            listed.insert(folded);
            // A key created earlier only as a parent has no members yet, so assigning here loses
            // nothing.
            key->others = withoutMembers(entry.toObject(), {kPath, kValues});
            parseValues(*key, path, entry.toObject().value(kValues));
        }
        return hive;
    }

private:
    [[noreturn]] void damaged(const QString& detail) const
    {
        throw RegistryError(QStringLiteral("Registry hive file '%1' is damaged: %2").arg(m_file, detail));
    }

    void parseValues(Key& key, const QString& path, const QJsonValue& values) const
    {
        // A key entry without "values" simply has none.
        if (values.isUndefined())
            return;
        if (!values.isArray())
            damaged(QStringLiteral("\"values\" of key '%1' is not an array").arg(path));
        const QJsonArray array = values.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QJsonObject entry = array.at(i).toObject();
            // toObject() on a non-object gives an empty object, so it is the isObject() check on
            // the raw element that rejects such an entry.
            if (!array.at(i).isObject() || !entry.value(kName).isString())
                damaged(QStringLiteral("value %1 of key '%2' is not an object with a text \"name\"").arg(i + 1).arg(path));
            Value value;
            value.name = entry.value(kName).toString();
            value.others = withoutMembers(entry, {kName, kType, kValue});
            // Checked against the values already parsed for this key, case-insensitively, so
            // "Path" and "PATH" in one key are rejected.
            if (findValue(key, value.name) != key.values.end())
                damaged(QStringLiteral("value '%1' of key '%2' is listed twice").arg(value.name, path));
            const QString typeName = entry.value(kType).toString();
            const auto type = std::find_if(std::begin(kTypeNames), std::end(kTypeNames),
                                           [&](const TypeName& t) { return t.name == typeName; });
            // A missing "type" reads as an empty string, which no table entry matches, so it is
            // rejected here as well.
            if (type == std::end(kTypeNames))
                damaged(QStringLiteral("value '%1' of key '%2' has an unknown type '%3'").arg(value.name, path, typeName));
            value.type = type->type;
            const QJsonValue data = entry.value(kValue);
            if (value.type == RegistryDataType::Integer) {
                const double number = data.toDouble(-1);
                // Accepts only whole numbers in the dword range. For example, 4294967295 passes,
                // while -1, 1.5, 4294967296 and the text "5" are all rejected.
                if (!data.isDouble() || number < 0 || number > 4294967295.0 || std::floor(number) != number)
                    damaged(QStringLiteral("value '%1' of key '%2' is not a number from 0 to 4294967295").arg(value.name, path));
                // The cast is exact because the checks above leave only integral values in range.
                value.number = quint32(number);
            } else {
                if (!data.isString())
                    damaged(QStringLiteral("value '%1' of key '%2' is not text").arg(value.name, path));
                value.text = data.toString();
            }
            key.values.push_back(std::move(value));
        }
    }

    QString m_file;
};

// --- hive files and their cache ---------------------------------------------------------------

// Identifies one state of a hive file. A save replaces the file by renaming, so the inode
// changes with every save; size and nanosecond times catch edits made in place.
struct FileStamp
{
    // A missing file has a default stamp, and two such stamps compare equal, so a hive that stays
    // absent stays cached as empty.
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileStamp of(const struct stat& info)
    {
        // Uses the POSIX nanosecond time fields st_mtim and st_ctim.
        return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }

    bool operator==(const FileStamp& other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size
               && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
               && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

[[noreturn]] void raiseFileError(const QString& action, const QString& file, const QString& reason)
{
    throw RegistryError(QStringLiteral("Cannot %1 registry hive file '%2': %3").arg(action, file, reason));
}

FileStamp stampOfPath(const QString& file)
{
    struct stat info;
    if (::stat(QFile::encodeName(file).constData(), &info) == 0)
        return FileStamp::of(info);
    // A folder on the way that is missing or is a file leaves no hive to read; the first
    // write reports it.
    if (errno != ENOENT && errno != ENOTDIR)
        raiseFileError(QStringLiteral("read"), file, QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

// The tree as last read from or written to `file`; guarded by `mutex`.
struct HiveState
{
    std::mutex mutex;
    // False forces the next loadHive to read the file again.
    bool loaded = false;
    QString file;
    FileStamp stamp;
    Hive hive;
};

HiveState& hiveState(RegistryHive hive)
{
    // One state per hive for the whole process. Any value other than CurrentUser shares the
    // LocalMachine slot.
    static HiveState states[2];
    return states[hive == RegistryHive::CurrentUser ? 0 : 1];
}

Key& loadHive(HiveState& state, const QString& file)
{
    const FileStamp current = stampOfPath(file);
    // The file path is compared too, because hiveFilePath follows environment variables on every
    // call and can point to another file.
    if (state.loaded && state.file == file && state.stamp == current)
        return state.hive.root;

    // Cleared before reading, so a throw while reading or parsing leaves the state unloaded and
    // the next call retries from the file.
    state.loaded = false;
    state.hive = Hive{};
    state.stamp = current;
    // A missing file loads as an empty hive; the first change that saves creates it.
    if (current.exists) {
        QFile input(file);
        if (!input.open(QIODevice::ReadOnly))
            raiseFileError(QStringLiteral("read"), file, input.errorString());
        // The stamp of the opened file is the one that matches the bytes read.
        struct stat info;
        // If fstat fails, the stamp taken by stat above stays.
        if (::fstat(input.handle(), &info) == 0)
            state.stamp = FileStamp::of(info);
        const QByteArray data = input.readAll();
        if (input.error() != QFileDevice::NoError)
            raiseFileError(QStringLiteral("read"), file, input.errorString());
        state.hive = HiveParser(file).parse(data);
    }
    state.file = file;
    state.loaded = true;
    return state.hive.root;
}

void saveHive(HiveState& state, const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    std::error_code error;
    // The error_code overload does not throw, and folders that already exist are not an error.
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (error)
        raiseFileError(QStringLiteral("write"), file, QString::fromLocal8Bit(error.message()));

    // A hive is the user's own, as the classic registry's user hive: a new file is owner-only.
    if (QString reason; !replaceFile(file, hiveToJson(state.hive), NewFileMode::OwnerOnly, reason))
        raiseFileError(QStringLiteral("write"), file, reason);
    // The stamp is taken from the file just written, so the next load sees it as unchanged and
    // reuses the tree without reading it.
    state.stamp = stampOfPath(file);
}

template <typename Read>
auto readHive(RegistryHive hive, Read&& read)
{
    HiveState& state = hiveState(hive);
    const std::lock_guard lock(state.mutex);
    // The lock is held for the whole lambda, which sees only a const tree. The result comes back
    // by value, so nothing that points into the tree outlives the lock.
    return read(std::as_const(loadHive(state, Registry::hiveFilePath(hive))));
}

// `change` edits the tree and answers whether it changed anything; only then is the hive
// saved. Any failure drops the cached tree, so that it never differs from the file.
template <typename Change>
bool changeHive(RegistryHive hive, Change&& change)
{
    HiveState& state = hiveState(hive);
    const std::lock_guard lock(state.mutex);
    const QString file = Registry::hiveFilePath(hive);
    // If this load throws, loadHive has already left the state unloaded, so it needs no catch.
    Key& root = loadHive(state, file);
    try {
        if (!change(root))
            return false;
        saveHive(state, file);
        return true;
    } catch (...) {
        state.loaded = false;
        throw;
    }
}

QString invalidDataType(const QString& name)
{
    // Message used when a value's stored type does not fit the read.
    return QStringLiteral("Invalid data type for '%1'").arg(name);
}

} // namespace

// --- Registry ---------------------------------------------------------------------------------

Registry::Registry(RegistryHive hive, RegistryAccess access)
    : m_hive(hive), m_access(access), m_keyReadOnly(access == RegistryAccess::ReadOnly)
{
}

QString Registry::hiveFilePath(RegistryHive hive)
{
    // If PELK_REGISTRY_DIR is set, both hives live in that folder. For example, with it set to
    // /tmp/r, CurrentUser maps to /tmp/r/HKEY_CURRENT_USER.json.
    const QString fileName = hiveName(hive) + QStringLiteral(".json");
    const QString redirect = qEnvironmentVariable("PELK_REGISTRY_DIR");
    if (!redirect.isEmpty())
        return QDir(redirect).absoluteFilePath(fileName);

    switch (hive) {
    case RegistryHive::CurrentUser: {
        // The XDG rules: a relative XDG_CONFIG_HOME is invalid and ignored.
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (config.isEmpty() || QDir::isRelativePath(config))
            config = QDir::homePath() + QStringLiteral("/.config");
        return QDir(config).filePath(QStringLiteral("Tolvane/registry/") + fileName);
    }
    case RegistryHive::LocalMachine:
        return QStringLiteral("/etc/Tolvane/registry/") + fileName;
    }
    return {};
}

QStringList Registry::resolve(const QString& path) const
{
    // A leading backslash makes the path absolute from the hive root; otherwise it extends the
    // current key. With current key [Software], "App\Sub" gives [Software, App, Sub], "\App" gives
    // [App], and an empty path gives the current key itself.
    QStringList parts = path.startsWith(kSeparator) ? QStringList() : m_currentKey;
    parts += splitPath(path);
    return parts;
}

void Registry::requireWritable(const QString& what) const
{
    // Checks the open key's flag rather than the registry's access, because openKeyReadOnly can
    // set it on a registry open for writing.
    if (m_keyReadOnly)
        throw RegistryError(QStringLiteral("%1: key '%2' is open read-only").arg(what, keyDisplayName(m_hive, m_currentKey)));
}

bool Registry::openKey(const QString& path, bool canCreate)
{
    const QStringList parts = resolve(path);
    std::optional<QStringList> stored = readHive(m_hive, [&](const Key& root) { return storedNames(root, parts); });
    if (!stored) {
        if (!canCreate)
            return false;
        if (m_access == RegistryAccess::ReadOnly)
            throw RegistryError(QStringLiteral("Failed to create key '%1': the registry is open read-only")
                                    .arg(keyDisplayName(m_hive, parts)));
        // This runs under a second lock, after the read. If another thread created the key in
        // between, ensureKey reports nothing created and nothing is saved.
        changeHive(m_hive, [&](Key& root) {
            const bool created = ensureKey(root, parts).second;
            // Re-read after creating, so that parts which already existed under another case come
            // back with their stored names.
            stored = storedNames(root, parts);
            return created;
        });
    }
    // Reached only on success; a false return or a throw leaves the current key as it was.
    m_currentKey = *stored;
    // Clears a read-only flag left by an earlier openKeyReadOnly on a writable registry.
    m_keyReadOnly = m_access == RegistryAccess::ReadOnly;
    return true;
}

bool Registry::openKeyReadOnly(const QString& path)
{
    // Never creates a key. The key stays read-only until the next openKey or closeKey.
    const QStringList parts = resolve(path);
    const std::optional<QStringList> stored = readHive(m_hive, [&](const Key& root) { return storedNames(root, parts); });
    if (!stored)
        return false;
    m_currentKey = *stored;
    m_keyReadOnly = true;
    return true;
}

void Registry::closeKey()
{
    // Returns to the hive root and to the registry's own access.
    m_currentKey.clear();
    m_keyReadOnly = m_access == RegistryAccess::ReadOnly;
}

QString Registry::currentPath() const
{
    // Holds stored names without the hive prefix; it is empty at the root.
    return m_currentKey.join(kSeparator);
}

bool Registry::keyExists(const QString& path) const
{
    // Resolves relative paths the same way openKey does, but leaves the current key unchanged.
    const QStringList parts = resolve(path);
    return readHive(m_hive, [&](const Key& root) { return findKey(root, parts) != nullptr; });
}

bool Registry::valueExists(const QString& name) const
{
    // The parser only stores types from kTypeNames, so a value read from the file never reports
    // Unknown.
    return dataType(name) != RegistryDataType::Unknown;
}

RegistryDataType Registry::dataType(const QString& name) const
{
    // Answers Unknown both when the value is missing and when the current key no longer exists.
    return readHive(m_hive, [&](const Key& root) {
        const Value* value = findValue(root, m_currentKey, name);
        return value ? value->type : RegistryDataType::Unknown;
    });
}

bool Registry::hasSubKeys() const
{
    // False as well when the current key has been deleted since it was opened.
    return readHive(m_hive, [&](const Key& root) {
        const Key* key = findKey(root, m_currentKey);
        return key && !key->keys.empty();
    });
}

QStringList Registry::keyNames() const
{
    return readHive(m_hive, [&](const Key& root) {
        QStringList names;
        // Names keep their stored case and order, and a deleted current key gives an empty list.
        if (const Key* key = findKey(root, m_currentKey)) {
            for (const Key& child : key->keys)
                names.append(child.name);
        }
        return names;
    });
}

QStringList Registry::valueNames() const
{
    QStringList names;
    // Built from a single locked read, so names and types come from the same state of the file.
    for (const RegistryValueInfo& info : valueInfos())
        names.append(info.name);
    return names;
}

QList<RegistryValueInfo> Registry::valueInfos() const
{
    return readHive(m_hive, [&](const Key& root) {
        QList<RegistryValueInfo> infos;
        if (const Key* key = findKey(root, m_currentKey)) {
            for (const Value& value : key->values)
                infos.append({value.name, value.type});
        }
        return infos;
    });
}

QString Registry::readString(const QString& name) const
{
    return readHive(m_hive, [&](const Key& root) {
        const Value* value = findValue(root, m_currentKey, name);
        // A missing value reads as an empty string, unlike readInteger, which throws. ExpandString
        // text is returned as stored, with no expansion done here.
        if (!value)
            return QString();
        if (value->type == RegistryDataType::Integer)
            throw RegistryError(invalidDataType(name));
        return value->text;
    });
}

qint32 Registry::readInteger(const QString& name) const
{
    return readHive(m_hive, [&](const Key& root) {
        const Value* value = findValue(root, m_currentKey, name);
        if (!value)
            throw RegistryError(QStringLiteral("Failed to get data for '%1'").arg(name));
        if (value->type != RegistryDataType::Integer)
            throw RegistryError(invalidDataType(name));
        // The stored unsigned dword is reinterpreted as signed, so 4294967295 reads as -1.
        // writeInteger casts back the other way, so -1 round-trips.
        return static_cast<qint32>(value->number);
    });
}

void Registry::writeString(const QString& name, const QString& value)
{
    writeValue(name, RegistryDataType::String, value, 0);
}

void Registry::writeExpandString(const QString& name, const QString& value)
{
    writeValue(name, RegistryDataType::ExpandString, value, 0);
}

void Registry::writeInteger(const QString& name, qint32 value)
{
    // For example, -1 is stored as 4294967295.
    writeValue(name, RegistryDataType::Integer, QString(), static_cast<quint32>(value));
}

void Registry::writeValue(const QString& name, RegistryDataType type, const QString& text, quint32 number)
{
    const QString what = QStringLiteral("Failed to set data for '%1'").arg(name);
    // Checked before taking the hive lock, so a read-only key never touches the file.
    requireWritable(what);
    changeHive(m_hive, [&](Key& root) {
        Key* key = findKey(root, m_currentKey);
        // As on Windows, a key deleted while open is not brought back by a write.
        if (!key)
            throw RegistryError(QStringLiteral("%1: key '%2' no longer exists").arg(what, keyDisplayName(m_hive, m_currentKey)));
        const auto it = findValue(*key, name);
        if (it == key->values.end()) {
            // A new value goes at the end with the name as given.
            key->values.push_back({name, type, text, number});
            return true;
        }
        // An identical write reports no change, so the file is not rewritten.
        if (it->type == type && it->text == text && it->number == number)
            return false;
        // The stored name keeps its case, as on Windows.
        it->type = type;
        it->text = text;
        it->number = number;
        return true;
    });
}

bool Registry::deleteValue(const QString& name)
{
    // Returns false without saving when the key or the value is missing.
    requireWritable(QStringLiteral("Failed to delete value '%1'").arg(name));
    return changeHive(m_hive, [&](Key& root) {
        Key* key = findKey(root, m_currentKey);
        if (!key)
            return false;
        const auto it = findValue(*key, name);
        if (it == key->values.end())
            return false;
        key->values.erase(it);
        return true;
    });
}

bool Registry::deleteKey(const QString& path)
{
    const QStringList parts = resolve(path);
    requireWritable(QStringLiteral("Failed to delete key '%1'").arg(keyDisplayName(m_hive, parts)));
    // Empty parts mean the hive root, which has no parent to remove it from.
    if (parts.isEmpty())
        throw RegistryError(QStringLiteral("Cannot delete the root key of %1").arg(hiveName(m_hive)));
    return changeHive(m_hive, [&](Key& root) {
        // For example, [Software, App] looks up parent [Software] and removes its child App. That
        // removes the whole subtree with its values.
        Key* parent = findKey(root, parts.first(parts.size() - 1));
        if (!parent)
            return false;
        for (auto it = parent->keys.begin(); it != parent->keys.end(); ++it) {
            if (sameName(it->name, parts.last())) {
                // Deleting the current key or one of its parents leaves m_currentKey naming a
                // missing path. Later reads then answer empty results, and writeValue throws.
                parent->keys.erase(it);
                return true;
            }
        }
        return false;
    });
}

} // namespace zq::platform
