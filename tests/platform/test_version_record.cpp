/*
 * Tests the version-record reader: reading a record from a module file by path, finding the module
 * file that holds a given address, and the error it reports when it returns no record. Expected
 * records are built in code and compared whole with what the reader gets from the built test
 * module, the test program and the run-time library. A fixture with a temporary directory writes
 * damaged copies of the version module and hand-built ELF images. The .pelk_version section is
 * located independently through the ELF structures, so each damage hits a known field. Reading
 * cases start their error at kUnset, so a reader that never sets it shows up as "unset".
 */
#include "version/zqVersionRecord.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>

using zq::platform::moduleFileOfAddress;
using zq::platform::readVersionRecord;
using zq::platform::readVersionRecordOfAddress;
using zq::platform::runningProgramFile;
using zq::platform::VersionRecord;
using zq::platform::VersionRecordError;

// Readable failure messages.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace zq::platform {

// Declared inside zq::platform so that googletest finds it by argument-dependent lookup and prints
// the enumerator's name instead of its raw bytes.
static void PrintTo(VersionRecordError error, std::ostream* os)
{
    // Indexed by the enumerator's integer value, so the order here has to follow the enumeration's
    // declared order.
    constexpr const char* names[] = {"Unreadable", "NotModule", "NoRecord", "Corrupt"};
    // The range check sends kUnset (-1), and any value past the table, to "unset" instead of
    // indexing out of bounds.
    if (int(error) >= 0 && int(error) < int(std::size(names)))
        *os << names[int(error)];
    else
        *os << "unset";
}

// Prints a whole record on one line, so a failed EXPECT_EQ on two records shows every field of
// both. The versions are dotted, the numeric fields are hex, and every key=value string follows.
static void PrintTo(const VersionRecord& r, std::ostream* os)
{
    const auto numbers = [](const std::array<quint16, 4>& n) {
        return QStringLiteral("%1.%2.%3.%4").arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3]).toStdString();
    };
    *os << "{file " << numbers(r.fileVersion) << ", product " << numbers(r.productVersion) << std::hex
        << ", mask 0x" << r.flagsMask << ", flags 0x" << r.flags << ", os 0x" << r.fileOS << ", type "
        << r.fileType << ", subtype " << r.fileSubtype << ", " << r.translation().toStdString() << std::dec;
    // std::dec above switches back to decimal, so only the numeric fields print in hex.
    for (const auto& [key, value] : r.strings)
        *os << ", " << key.toStdString() << "=\"" << value.toStdString() << '"';
    *os << '}';
}

} // namespace zq::platform

namespace {

// No answer of the reader: shows that it did say why.
constexpr auto kUnset = VersionRecordError(-1);

// Paths of the built files come from compile definitions. The reader reports canonical paths, so
// the address tests compare against canonical() of these.
const QString kProgramFile = QStringLiteral(PELK_TEST_PROGRAM_FILE);
const QString kVersionModule = QStringLiteral(PELK_TEST_VERSION_MODULE);
const QString kPlainModule = QStringLiteral(PELK_TEST_PLAIN_MODULE);
const QString kRuntimeLibrary = QStringLiteral(PELK_TEST_RUNTIME_LIBRARY);

// Resolves symbolic links and relative parts, so two spellings of one file compare equal.
QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// The record pelk_add_version_record() writes with its defaults for a module of the given type.
VersionRecord defaultRecord(quint32 fileType, const QString& description, const QString& target,
                            const QString& file)
{
    // Fields not set here, such as flags, fileOS and fileSubtype, keep VersionRecord's defaults.
    // The whole-record comparison therefore also checks that a default build leaves them at those
    // defaults.
    VersionRecord r;
    r.fileVersion = {4, 0, 21, 0};
    r.productVersion = {4, 0, 21, 0};
    r.flagsMask = 0x3F;
    r.fileType = fileType;
    r.language = 0x0409;
    r.codePage = 0x04B0;
    // OriginalFilename takes only the last path component of the file, e.g. "/a/b/libx.so" gives
    // "libx.so". The FileVersion and ProductVersion strings repeat the numeric versions.
    r.strings = {{"CompanyName", "Tolvane"},
                 {"FileDescription", description},
                 {"FileVersion", "4.0.21.0"},
                 {"InternalName", target},
                 {"LegalCopyright", QStringLiteral("Copyright © 2026 Tolvane")},
                 {"OriginalFilename", QFileInfo(file).fileName()},
                 {"ProductName", "Pelk"},
                 {"ProductVersion", "4.0.21.0"}};
    return r;
}

// test_version_module's record: every option given.
VersionRecord moduleRecord()
{
    // The ProductVersion string "7.8 preview" differs from the numbers {7, 8, 0, 0}, showing that
    // the text and the numeric product version are recorded independently. Comments holds a quote,
    // a backslash, a generator expression, a semicolon and a non-ASCII letter, all of which must
    // arrive unchanged.
    VersionRecord r;
    r.fileVersion = {1, 2, 3, 4};
    r.productVersion = {7, 8, 0, 0};
    r.flagsMask = 0x3F;
    r.flags = VersionRecord::FlagPreRelease;
    r.fileType = VersionRecord::TypeDll;
    r.language = 0x0409;
    r.codePage = 0x04B0;
    r.strings = {{"CompanyName", "Test Company"},
                 {"FileDescription", "Version record test module"},
                 {"FileVersion", "1.2.3.4"},
                 {"InternalName", "vermod"},
                 {"LegalCopyright", "(c) Test"},
                 {"OriginalFilename", "vermod.so"},
                 {"ProductName", "Pelk Tests"},
                 {"ProductVersion", "7.8 preview"},
                 {"Comments", QStringLiteral("quote \" backslash \\ expression $<0:x> list a;b umlaut ü")}};
    return r;
}

// Three files, each compared with the full record expected from how it was built: one with every
// option, and two built with the defaults.
TEST(VersionRecord, EachModuleCarriesTheRecordItWasBuiltWith)
{
    const struct {
        const char* what;
        QString file;
        VersionRecord expected;
    } cases[] = {
        {"every option, texts that need escaping", kVersionModule, moduleRecord()},
        {"defaults of a program", kProgramFile,
         defaultRecord(VersionRecord::TypeApplication, "Version record tests", "test_version_record", kProgramFile)},
        {"defaults of the run-time library", kRuntimeLibrary,
         defaultRecord(VersionRecord::TypeDll, "Pelk NW RFC run-time library", "zqDruv", kRuntimeLibrary)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at kUnset, so the failure message below tells a reader that gave an error apart
        // from one that said nothing.
        VersionRecordError error = kUnset;
        const std::optional<VersionRecord> record = readVersionRecord(c.file, &error);
        // ASSERT inside the loop ends the whole test at the first unreadable case, not only that
        // case.
        ASSERT_TRUE(record) << "error " << testing::PrintToString(error);
        EXPECT_EQ(*record, c.expected);
    }
}

// stringValue matches keys regardless of case, so "fileversion" finds "FileVersion", and an absent
// key gives nullopt. translation() is the language and then the code page, each as four uppercase
// hex digits: 0x0409 and 0x04B0 give "040904B0", and 0x0007 and 0x04E4 give "000704E4", keeping
// leading zeros.
TEST(VersionRecord, StringLookUpIgnoresCaseAndTranslationIsEightHexDigits)
{
    VersionRecord r = moduleRecord();
    EXPECT_EQ(r.stringValue(u"fileversion"), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(r.stringValue(u"LegalTrademarks"), std::nullopt);
    EXPECT_EQ(r.translation(), QStringLiteral("040904B0"));
    r.language = 0x0007;
    r.codePage = 0x04E4;
    EXPECT_EQ(r.translation(), QStringLiteral("000704E4"));
}

// Linked into this program from the static library test_version_static_part; the loaded
// test_version_module holds its own copy.
extern "C" int zq_version_module_probe();

// Deleter for the dlopen handle, so the module is closed on every exit from the test, including an
// early return from a failed ASSERT.
struct DlCloser
{
    void operator()(void* handle) const { dlclose(handle); }
};

TEST(VersionRecord, AddressLeadsToItsModuleAndRecord)
{
    // dlsym on this handle searches the loaded module first. The probe found there is therefore
    // the module's own copy, not the one the program links from the static library.
    const std::unique_ptr<void, DlCloser> module(dlopen(PELK_TEST_VERSION_MODULE, RTLD_NOW | RTLD_LOCAL));
    ASSERT_TRUE(module) << dlerror();
    const void* probe = dlsym(module.get(), "zq_version_module_probe");
    ASSERT_TRUE(probe) << dlerror();
    // Static so that it lies in the program's data segment. A stack address would belong to no
    // module.
    static const int programData = 1;

    // Four addresses: the loaded module's function, a function and static data of the program, and
    // static-library code in the program. The last must resolve to the program even though the
    // module holds a function of the same name.
    const struct {
        const char* what;
        const void* address;
        QString file;
        const char* internalName;
    } cases[] = {
        {"function of a loaded library", probe, kVersionModule, "vermod"},
        {"function of the program", reinterpret_cast<const void*>(&canonical), kProgramFile, "test_version_record"},
        {"data of the program", &programData, kProgramFile, "test_version_record"},
        {"static library code in the program", reinterpret_cast<const void*>(&zq_version_module_probe),
         kProgramFile, "test_version_record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The module path for an address is compared with the canonical path of the file expected
        // to hold it.
        EXPECT_EQ(moduleFileOfAddress(c.address), canonical(c.file));
        const std::optional<VersionRecord> record = readVersionRecordOfAddress(c.address);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->stringValue(u"InternalName"), QString::fromUtf8(c.internalName));
    }
}

// The running program's file is this test executable, and its record is typed as an application.
TEST(VersionRecord, RunningProgramIsTheTestExecutable)
{
    EXPECT_EQ(runningProgramFile(), canonical(kProgramFile));
    const std::optional<VersionRecord> record = readVersionRecord(runningProgramFile());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fileType, VersionRecord::TypeApplication);
}

// Qt's core library is loaded from an absolute path but was built without a record, so reading it
// answers NoRecord. A null address and a heap address lie in no module, so both give an empty file
// name and Unreadable.
TEST(VersionRecord, ForeignModuleAndNoModuleHaveNoRecord)
{
    // Qt is a module we did not build.
    const void* qtCode = reinterpret_cast<const void*>(&qVersion);
    const QString qtFile = moduleFileOfAddress(qtCode);
    EXPECT_TRUE(QFileInfo(qtFile).isAbsolute()) << qtFile.toStdString();
    EXPECT_TRUE(QFileInfo(qtFile).fileName().startsWith(QStringLiteral("libQt6Core.so"))) << qtFile.toStdString();
    VersionRecordError error = kUnset;
    EXPECT_EQ(readVersionRecordOfAddress(qtCode, &error), std::nullopt);
    EXPECT_EQ(error, VersionRecordError::NoRecord);

    const auto heap = std::make_unique<int>(0);
    for (const void* address : {static_cast<const void*>(nullptr), static_cast<const void*>(heap.get())}) {
        EXPECT_EQ(moduleFileOfAddress(address), QString());
        EXPECT_EQ(readVersionRecordOfAddress(address, &error), std::nullopt);
        EXPECT_EQ(error, VersionRecordError::Unreadable);
    }
}

// Each test gets a fresh temporary directory, removed with the fixture. Files written there are
// the inputs for the reader.
class VersionRecordFiles : public testing::Test
{
protected:
    // Without a usable directory every write would fail, so the test stops here.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Opening WriteOnly truncates an existing file, so reusing one name overwrites earlier
    // contents. A failed write is reported as a non-fatal expectation, and the path is still
    // returned.
    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << path.toStdString();
        return path;
    }

    // On a failed open the expectation reports it and readAll yields an empty array.
    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    QTemporaryDir m_dir;
};

// A well-formed module without the section gives NoRecord. Contents that are not ELF, even an
// empty file, give NotModule. A missing file or an empty path gives Unreadable.
TEST_F(VersionRecordFiles, FileWithoutRecordSaysWhy)
{
    const struct {
        const char* what;
        QString path;
        VersionRecordError error;
    } cases[] = {
        {"module built without a record", kPlainModule, VersionRecordError::NoRecord},
        {"text file", write("notes.txt", "not a module\n"), VersionRecordError::NotModule},
        {"empty file", write("empty", {}), VersionRecordError::NotModule},
        {"missing file", m_dir.filePath("missing.so"), VersionRecordError::Unreadable},
        {"empty name", QString(), VersionRecordError::Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VersionRecordError error = kUnset;
        EXPECT_EQ(readVersionRecord(c.path, &error), std::nullopt);
        EXPECT_EQ(error, c.error);
    }
}

// Where test_version_module's ELF structures sit, found independently of the reader.
struct ModuleLayout
{
    // Stays 0 when no section has the name. The section header table never starts at offset 0,
    // where the ELF header sits, so 0 can serve as the "not found" value.
    qsizetype recordHeader = 0; // file offset of the .pelk_version section header
    Elf64_Shdr record{};
    Elf64_Ehdr elf{};
};

// Expects a well-formed 64-bit little-endian ELF image, as the built module is. It resolves each
// section's name through the e_shstrndx table, and if several sections match, the last one wins.
ModuleLayout layoutOf(const QByteArray& image)
{
    ModuleLayout layout;
    std::memcpy(&layout.elf, image.constData(), sizeof layout.elf);
    // Steps through entries by sizeof(Elf64_Shdr) from e_shoff, not by e_shentsize.
    const auto header = [&](qsizetype index) {
        Elf64_Shdr shdr;
        std::memcpy(&shdr, image.constData() + layout.elf.e_shoff + index * sizeof shdr, sizeof shdr);
        return shdr;
    };
    const Elf64_Shdr names = header(layout.elf.e_shstrndx);
    for (qsizetype i = 0; i < layout.elf.e_shnum; ++i) {
        if (std::strcmp(image.constData() + names.sh_offset + header(i).sh_name, ".pelk_version") == 0) {
            layout.recordHeader = qsizetype(layout.elf.e_shoff + i * sizeof(Elf64_Shdr));
            layout.record = header(i);
        }
    }
    return layout;
}

// Copies the value's bytes in host byte order. These match the image's little-endian fields only
// on a little-endian host.
template <class T>
void put(QByteArray& image, qsizetype offset, T value)
{
    std::memcpy(image.data() + offset, &value, sizeof value);
}

// Each case damages a fresh copy of the good module. A cut inside the 16-byte identification, or a
// big-endian mark, means the file is not a module the reader takes. Any damage after that is
// reported as Corrupt, and the read must stay within the bytes present.
TEST_F(VersionRecordFiles, DamagedModuleIsRefusedWithoutReadingOutOfRange)
{
    const QByteArray good = contentOf(kVersionModule);
    const ModuleLayout at = layoutOf(good);
    ASSERT_NE(at.recordHeader, 0);
    const qsizetype section = qsizetype(at.record.sh_offset);
    const qsizetype sectionOffsetField = at.recordHeader + offsetof(Elf64_Shdr, sh_offset);
    const qsizetype sectionSizeField = at.recordHeader + offsetof(Elf64_Shdr, sh_size);
    // The string count is the quint32 at section offset 56, so the first string's 16-bit length
    // starts at 60.
    const qsizetype firstString = section + 60; // after the fixed part and the string count

    // Offset edits: size-2 leaves no room for the record, ~0-8 makes offset plus size overflow 64
    // bits, and 0 points at the ELF header. A count of 8 is short of the nine strings moduleRecord
    // holds, which leaves bytes over.
    const struct {
        const char* what;
        std::function<void(QByteArray&)> damage;
        VersionRecordError error;
    } cases[] = {
        {"cut inside the ELF identification", [](QByteArray& b) { b.truncate(10); }, VersionRecordError::NotModule},
        {"cut inside the ELF header", [](QByteArray& b) { b.truncate(40); }, VersionRecordError::Corrupt},
        {"cut before the end of the section headers", [](QByteArray& b) { b.chop(1); }, VersionRecordError::Corrupt},
        {"big-endian", [](QByteArray& b) { b[EI_DATA] = ELFDATA2MSB; }, VersionRecordError::NotModule},
        {"section headers past the end", [&](QByteArray& b) { put<Elf64_Off>(b, offsetof(Elf64_Ehdr, e_shoff), b.size()); },
         VersionRecordError::Corrupt},
        {"section header entries too small",
         [](QByteArray& b) { put<Elf64_Half>(b, offsetof(Elf64_Ehdr, e_shentsize), 8); }, VersionRecordError::Corrupt},
        {"name table index out of range",
         [&](QByteArray& b) { put<Elf64_Half>(b, offsetof(Elf64_Ehdr, e_shstrndx), at.elf.e_shnum); },
         VersionRecordError::Corrupt},
        {"section name past the name table",
         [&](QByteArray& b) { put<Elf64_Word>(b, at.recordHeader + offsetof(Elf64_Shdr, sh_name), 0x7FFFFFF0); },
         VersionRecordError::Corrupt},
        {"record offset past the end", [&](QByteArray& b) { put<Elf64_Off>(b, sectionOffsetField, b.size() - 2); },
         VersionRecordError::Corrupt},
        {"record offset plus size wraps around",
         [&](QByteArray& b) { put<Elf64_Off>(b, sectionOffsetField, ~Elf64_Off(0) - 8); }, VersionRecordError::Corrupt},
        {"record offset at other bytes", [&](QByteArray& b) { put<Elf64_Off>(b, sectionOffsetField, 0); },
         VersionRecordError::Corrupt},
        {"record size huge", [&](QByteArray& b) { put<Elf64_Xword>(b, sectionSizeField, Elf64_Xword(1) << 40); },
         VersionRecordError::Corrupt},
        {"section one byte short of the record",
         [&](QByteArray& b) { put<Elf64_Xword>(b, sectionSizeField, at.record.sh_size - 1); },
         VersionRecordError::Corrupt},
        {"unknown record format", [&](QByteArray& b) { put<quint32>(b, section + 8, 2); }, VersionRecordError::Corrupt},
        {"record size disagrees with the section",
         [&](QByteArray& b) { put<quint32>(b, section + 12, quint32(at.record.sh_size) - 1); },
         VersionRecordError::Corrupt},
        {"string count short of the record", [&](QByteArray& b) { put<quint32>(b, section + 56, 8); },
         VersionRecordError::Corrupt},
        {"string count past the end", [&](QByteArray& b) { put<quint32>(b, section + 56, 1000); },
         VersionRecordError::Corrupt},
        {"string length past the end", [&](QByteArray& b) { put<quint16>(b, firstString, 0xFFFF); },
         VersionRecordError::Corrupt},
    };
    // Every case writes to the same name, overwriting the previous damaged copy.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray damaged = good;
        c.damage(damaged);
        VersionRecordError error = kUnset;
        EXPECT_EQ(readVersionRecord(write("damaged.so", damaged), &error), std::nullopt);
        EXPECT_EQ(error, c.error);
    }
}

// A minimal ELF file: header, the given sections' bytes, the section-name table, section headers.
template <class Ehdr, class Shdr>
QByteArray buildElf(unsigned char elfClass, const QList<std::pair<QByteArray, QByteArray>>& sections)
{
    // Starts with a zero byte, so name offset 0 is the empty name used by the null section.
    QByteArray names(1, '\0');
    QByteArray body;
    // Index 0 is the all-zero null section header that ELF reserves.
    QList<Shdr> headers(1); // the null section
    // Bodies are laid out right after the ELF header in the order added, so each section's offset
    // is the header size plus the body bytes added so far.
    const auto add = [&](const QByteArray& name, Elf64_Word type, const QByteArray& bytes) {
        Shdr h{};
        h.sh_name = decltype(h.sh_name)(names.size());
        h.sh_type = type;
        h.sh_offset = decltype(h.sh_offset)(sizeof(Ehdr) + body.size());
        h.sh_size = decltype(h.sh_size)(bytes.size());
        headers.append(h);
        names += name + '\0';
        body += bytes;
    };
    for (const auto& [name, bytes] : sections)
        add(name, SHT_PROGBITS, bytes);
    // The table's own name is appended before the table is added as a section, so the bytes stored
    // for .shstrtab already contain its name.
    names += QByteArray(".shstrtab") + '\0';
    add(".shstrtab", SHT_STRTAB, names);

    Ehdr elf{};
    std::memcpy(elf.e_ident, ELFMAG, SELFMAG);
    elf.e_ident[EI_CLASS] = elfClass;
    elf.e_ident[EI_DATA] = ELFDATA2LSB;
    elf.e_ident[EI_VERSION] = EV_CURRENT;
    elf.e_type = ET_DYN;
    elf.e_version = EV_CURRENT;
    elf.e_ehsize = sizeof(Ehdr);
    // The section header table follows all bodies, matching the order in which the image is
    // assembled below.
    elf.e_shoff = decltype(elf.e_shoff)(sizeof(Ehdr) + body.size());
    elf.e_shentsize = sizeof(Shdr);
    elf.e_shnum = decltype(elf.e_shnum)(headers.size());
    // .shstrtab is added last, so its index is the last header.
    elf.e_shstrndx = decltype(elf.e_shstrndx)(headers.size() - 1);

    QByteArray image(reinterpret_cast<const char*>(&elf), sizeof elf);
    image += body;
    for (const Shdr& h : headers)
        image += QByteArray(reinterpret_cast<const char*>(&h), sizeof h);
    return image;
}

TEST_F(VersionRecordFiles, ReadsElf32AndRefusesTwoRecordsInOneSection)
{
    const QByteArray good = contentOf(kVersionModule);
    const ModuleLayout at = layoutOf(good);
    // The record's bytes are copied out of the 64-bit module unchanged, so reading them from a
    // 32-bit image must yield the same record.
    const QByteArray record = good.mid(qsizetype(at.record.sh_offset), qsizetype(at.record.sh_size));
    const QByteArray other("other bytes");

    const std::optional<VersionRecord> elf32 = readVersionRecord(
        write("elf32.so", buildElf<Elf32_Ehdr, Elf32_Shdr>(ELFCLASS32, {{".text", other}, {".pelk_version", record}})));
    ASSERT_TRUE(elf32);
    EXPECT_EQ(*elf32, moduleRecord());

    // What a static library with a record of its own would leave in the module linking it.
    VersionRecordError error = kUnset;
    // Two copies of the record back to back in one section must be refused rather than read as the
    // first.
    EXPECT_EQ(readVersionRecord(write("doubled.so", buildElf<Elf64_Ehdr, Elf64_Shdr>(
                                                        ELFCLASS64, {{".pelk_version", record + record}})),
                                &error),
              std::nullopt);
    EXPECT_EQ(error, VersionRecordError::Corrupt);
}

} // namespace
