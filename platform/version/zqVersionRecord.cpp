#include "zqVersionRecord.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <bit>
#include <cstring>
#include <elf.h>
#include <dlfcn.h>
#include <link.h>

namespace zq::platform {

namespace {

// ELF headers are copied into <elf.h> structures as they stand.
static_assert(std::endian::native == std::endian::little, "the ELF reader expects a little-endian host");

constexpr char kSectionName[] = ".pelk_version";
constexpr char kMagic[8] = {'P', 'E', 'L', 'K', 'V', 'R', 'E', 'C'};
constexpr quint32 kFormat = 1;
constexpr qsizetype kHeaderSize = 60;
// A record holds a few short strings, a module's header and name tables some kilobytes: anything
// far larger is damage, and is refused before it is allocated.
constexpr quint64 kMaxRecordSize = 1 << 20;
constexpr quint64 kMaxTableSize = 64 << 20;

// Thrown by a read step and caught in readVersionRecord(), which answers nothing and the reason.
struct Failure
{
    VersionRecordError error;
};

// Reads byte ranges of one file, refusing any range that does not lie wholly inside it.
class FileRange final
{
public:
    explicit FileRange(const QString& path) : m_file(path) {}

    bool open()
    {
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        m_size = m_file.size();
        return true;
    }

    [[nodiscard]] quint64 size() const { return quint64(m_size); }

    // The bytes [offset, offset + length); a range past the end is corrupt, a failed read
    // unreadable.
    QByteArray read(quint64 offset, quint64 length)
    {
        if (offset > size() || length > size() - offset)
            throw Failure{VersionRecordError::Corrupt};
        if (!m_file.seek(qint64(offset)))
            throw Failure{VersionRecordError::Unreadable};
        QByteArray bytes = m_file.read(qint64(length));
        if (quint64(bytes.size()) != length)
            throw Failure{VersionRecordError::Unreadable};
        return bytes;
    }

    template <class T>
    T readStruct(quint64 offset)
    {
        T value;
        const QByteArray bytes = read(offset, sizeof(T));
        std::memcpy(&value, bytes.constData(), sizeof(T));
        return value;
    }

private:
    QFile m_file;
    qint64 m_size = 0;
};

template <class T>
T structAt(const QByteArray& bytes, quint64 offset)
{
    T value;
    std::memcpy(&value, bytes.constData() + offset, sizeof(T));
    return value;
}

struct Elf32
{
    using Ehdr = Elf32_Ehdr;
    using Shdr = Elf32_Shdr;
};

struct Elf64
{
    using Ehdr = Elf64_Ehdr;
    using Shdr = Elf64_Shdr;
};

// The content of the record section, or nothing when the file has none.
template <class Elf>
std::optional<QByteArray> findRecordSection(FileRange& file)
{
    using Shdr = typename Elf::Shdr;
    const auto header = file.readStruct<typename Elf::Ehdr>(0);
    if (header.e_shoff == 0)
        return std::nullopt; // no section headers at all
    if (header.e_shentsize < sizeof(Shdr))
        throw Failure{VersionRecordError::Corrupt};

    // With 0xff00 sections or more the real count and name-table index sit in section 0.
    quint64 count = header.e_shnum;
    quint64 namesIndex = header.e_shstrndx;
    if (count == 0 || namesIndex == SHN_XINDEX) {
        const auto first = file.readStruct<Shdr>(header.e_shoff);
        if (count == 0)
            count = first.sh_size;
        if (namesIndex == SHN_XINDEX)
            namesIndex = first.sh_link;
    }
    if (count > kMaxTableSize / header.e_shentsize)
        throw Failure{VersionRecordError::Corrupt};
    const QByteArray table = file.read(header.e_shoff, count * header.e_shentsize);
    const auto section = [&](quint64 index) { return structAt<Shdr>(table, index * header.e_shentsize); };

    if (namesIndex >= count)
        throw Failure{VersionRecordError::Corrupt};
    const Shdr namesHeader = section(namesIndex);
    if (namesHeader.sh_type == SHT_NOBITS || namesHeader.sh_size > kMaxTableSize)
        throw Failure{VersionRecordError::Corrupt};
    const QByteArray names = file.read(namesHeader.sh_offset, namesHeader.sh_size);

    for (quint64 i = 0; i < count; ++i) {
        const Shdr candidate = section(i);
        if (candidate.sh_name >= quint64(names.size()))
            throw Failure{VersionRecordError::Corrupt};
        const char* name = names.constData() + candidate.sh_name;
        const auto room = size_t(names.size()) - candidate.sh_name;
        if (::strnlen(name, room) == room)
            throw Failure{VersionRecordError::Corrupt}; // name runs off the table
        if (std::strcmp(name, kSectionName) != 0)
            continue;
        if (candidate.sh_type == SHT_NOBITS || candidate.sh_size > kMaxRecordSize)
            throw Failure{VersionRecordError::Corrupt};
        return file.read(candidate.sh_offset, candidate.sh_size);
    }
    return std::nullopt;
}

// Reads the record's fields in order, refusing to step past its end.
class RecordCursor final
{
public:
    explicit RecordCursor(const QByteArray& bytes) : m_bytes(bytes) {}

    [[nodiscard]] qsizetype position() const { return m_at; }

    const char* take(qsizetype length)
    {
        if (length > m_bytes.size() - m_at)
            throw Failure{VersionRecordError::Corrupt};
        const char* start = m_bytes.constData() + m_at;
        m_at += length;
        return start;
    }
    quint16 u16() { return qFromLittleEndian<quint16>(take(2)); }
    quint32 u32() { return qFromLittleEndian<quint32>(take(4)); }
    QString text()
    {
        const quint16 length = u16();
        return QString::fromUtf8(take(length), length);
    }

private:
    const QByteArray& m_bytes;
    qsizetype m_at = 0;
};

VersionRecord parseRecord(const QByteArray& bytes)
{
    RecordCursor in(bytes);
    if (bytes.size() < kHeaderSize || std::memcmp(in.take(sizeof kMagic), kMagic, sizeof kMagic) != 0)
        throw Failure{VersionRecordError::Corrupt};
    // The section holds exactly one record: a size mismatch means a damaged or doubled record.
    if (in.u32() != kFormat || in.u32() != quint64(bytes.size()))
        throw Failure{VersionRecordError::Corrupt};

    VersionRecord record;
    for (quint16& n : record.fileVersion)
        n = in.u16();
    for (quint16& n : record.productVersion)
        n = in.u16();
    record.flagsMask = in.u32();
    record.flags = in.u32();
    record.fileOS = in.u32();
    record.fileType = in.u32();
    record.fileSubtype = in.u32();
    record.language = in.u16();
    record.codePage = in.u16();
    const quint32 count = in.u32();
    for (quint32 i = 0; i < count; ++i) {
        QString key = in.text();
        QString value = in.text();
        record.strings.emplaceBack(std::move(key), std::move(value));
    }
    if (in.position() != bytes.size())
        throw Failure{VersionRecordError::Corrupt};
    return record;
}

VersionRecord readRecord(const QString& filePath)
{
    FileRange file(filePath);
    if (filePath.isEmpty() || !file.open())
        throw Failure{VersionRecordError::Unreadable};

    if (file.size() < EI_NIDENT)
        throw Failure{VersionRecordError::NotModule};
    const QByteArray ident = file.read(0, EI_NIDENT);
    if (std::memcmp(ident.constData(), ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != ELFDATA2LSB)
        throw Failure{VersionRecordError::NotModule};

    std::optional<QByteArray> section;
    switch (ident[EI_CLASS]) {
    case ELFCLASS32:
        section = findRecordSection<Elf32>(file);
        break;
    case ELFCLASS64:
        section = findRecordSection<Elf64>(file);
        break;
    default:
        throw Failure{VersionRecordError::NotModule};
    }
    if (!section)
        throw Failure{VersionRecordError::NoRecord};
    return parseRecord(*section);
}

} // namespace

std::optional<QString> VersionRecord::stringValue(QStringView key) const
{
    for (const auto& [name, value] : strings) {
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QString VersionRecord::translation() const
{
    return QStringLiteral("%1%2")
        .arg(language, 4, 16, QLatin1Char('0'))
        .arg(codePage, 4, 16, QLatin1Char('0'))
        .toUpper();
}

std::optional<VersionRecord> readVersionRecord(const QString& filePath, VersionRecordError* whyNot)
{
    try {
        return readRecord(filePath);
    } catch (const Failure& failure) {
        if (whyNot)
            *whyNot = failure.error;
        return std::nullopt;
    }
}

QString moduleFileOfAddress(const void* address)
{
    Dl_info info{};
    link_map* module = nullptr;
    if (address == nullptr || dladdr1(address, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0
        || module == nullptr)
        return {};
    // The main program's entry has an empty name; dladdr would answer argv[0], which need be
    // neither absolute nor true.
    if (module->l_name == nullptr || module->l_name[0] == '\0')
        return runningProgramFile();
    return QFileInfo(QFile::decodeName(module->l_name)).absoluteFilePath();
}

std::optional<VersionRecord> readVersionRecordOfAddress(const void* address, VersionRecordError* whyNot)
{
    return readVersionRecord(moduleFileOfAddress(address), whyNot);
}

QString runningProgramFile()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

} // namespace zq::platform
