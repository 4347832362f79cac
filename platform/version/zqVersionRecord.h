#pragma once
// Version records: what a Windows version resource holds (fixed numbers, translation, named
// strings), compiled into each of our modules by pelk_add_version_record() and read back from the
// module file on disk, without loading or running it. A foreign module has none.
//
// The record is the whole content of the ELF section ".pelk_version"; all numbers little-endian:
//   offset 0: magic "PELKVREC" (8 bytes), u32 format 1, u32 record size in bytes (= section size)
//   offset 16: u16 file version[4], u16 product version[4] (major, minor, release, build),
//     u32 flags mask, flags, file OS, file type, file subtype, u16 language, u16 code page
//   offset 56: u32 string count; from offset 60, per string: u16 key length, key, u16 value
//     length, value (lengths in bytes, texts UTF-8 without terminator)
//
// All functions are reentrant and keep no state; they fail by answering nothing, never by
// throwing, whatever the file holds.

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace zq::platform {

// The content of one module's version record.
struct VersionRecord final
{
    // Bits of flags and flagsMask.
    static constexpr quint32 FlagDebug = 0x01;
    static constexpr quint32 FlagPreRelease = 0x02;
    static constexpr quint32 FlagPatched = 0x04;
    static constexpr quint32 FlagPrivateBuild = 0x08;
    static constexpr quint32 FlagInfoInferred = 0x10;
    static constexpr quint32 FlagSpecialBuild = 0x20;

    // Values of fileType.
    static constexpr quint32 TypeUnknown = 0;
    static constexpr quint32 TypeApplication = 1;
    static constexpr quint32 TypeDll = 2;
    static constexpr quint32 TypeStaticLibrary = 7;

    std::array<quint16, 4> fileVersion{};    // major, minor, release, build
    std::array<quint16, 4> productVersion{}; // likewise
    quint32 flagsMask = 0;
    quint32 flags = 0;
    quint32 fileOS = 0;
    quint32 fileType = TypeUnknown;
    quint32 fileSubtype = 0;
    quint16 language = 0;
    quint16 codePage = 0;
    QList<std::pair<QString, QString>> strings; // key and value, in record order

    // The value of the first string whose key matches ignoring case, as version resource
    // look-ups do; nothing when no key matches.
    [[nodiscard]] std::optional<QString> stringValue(QStringView key) const;
    // Language and code page as eight upper-case hexadecimal digits, e.g. "040904B0".
    [[nodiscard]] QString translation() const;

    bool operator==(const VersionRecord&) const = default;
};

// Why readVersionRecord() found no record.
enum class VersionRecordError {
    Unreadable, // the file does not exist or cannot be read
    NotModule,  // not a little-endian ELF file
    NoRecord,   // an ELF file without a .pelk_version section
    Corrupt,    // the ELF structure or the record is truncated or inconsistent
};

// The record of the module file at filePath; on failure nothing, and *whyNot (when given) says why.
[[nodiscard]] std::optional<VersionRecord> readVersionRecord(const QString& filePath,
                                                             VersionRecordError* whyNot = nullptr);

// The absolute path of the module (program or shared library) mapped at address; empty when no
// module holds it. The main program answers runningProgramFile().
[[nodiscard]] QString moduleFileOfAddress(const void* address);

// The record of the module holding address, e.g. of a function's address for the caller's module.
[[nodiscard]] std::optional<VersionRecord> readVersionRecordOfAddress(const void* address,
                                                                      VersionRecordError* whyNot = nullptr);

// The absolute path of the running program's file (/proc/self/exe resolved).
[[nodiscard]] QString runningProgramFile();

} // namespace zq::platform
