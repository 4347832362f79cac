#pragma once
// Type descriptions (the fields of a structure or table row), function descriptions (the
// parameters of a function module) and the process-wide repository of type descriptions.
//
// A description is built (fields or parameters added, a type's lengths set) and then used: a
// container is created from it, another description refers to it, or it enters the repository.
// From its first use on it no longer changes, so any number of threads may read it. Containers
// and other descriptions hold it by shared_ptr; a description created through the C API is also
// held by its handle until RfcDestroy*Desc, which is refused while anything else holds it.
// Descriptions the library creates itself (a simulated system's cache) have no such reference and
// cannot be destroyed through the C API.

#include "zqStandinHandles.h"
#include "zqStandinText.h"

#include "zqNwRfcApi.h"

#include <QStringView>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zq::standin {

class TypeDescription;

// How a container stores a field's value.
enum class Storage : std::uint8_t {
    Flat,      // inside the container's fixed-size buffer
    String,    // STRING: std::u16string
    XString,   // XSTRING: byte vector
    Structure, // STRUCTURE: a child structure, created on first access
    Table,     // TABLE: a child table, created on first access
};

// A field of a type or a parameter of a function: what was described, and where containers keep
// its value.
struct FieldDef
{
    std::u16string name;
    RFCTYPE type = RFCTYPE_CHAR;
    unsigned nucLength = 0; // bytes
    unsigned ucLength = 0;  // bytes; CHAR and NUM hold ucLength / 2 characters
    unsigned decimals = 0;
    std::shared_ptr<TypeDescription> typeDescription; // STRUCTURE and TABLE
    void* extendedDescription = nullptr;              // the application's, kept as given

    // Fields of a type only: offsets as described (the stand-in lays out its own storage).
    unsigned nucOffset = 0;
    unsigned ucOffset = 0;

    // Parameters only.
    RFC_DIRECTION direction = RFC_IMPORT;
    std::u16string defaultValue;
    std::u16string parameterText;
    bool optional = false;

    // Filled by Layout::add.
    Storage storage = Storage::Flat;
    unsigned offset = 0;    // Flat: byte offset in the buffer
    unsigned size = 0;      // Flat: bytes in the buffer
    unsigned deepIndex = 0; // otherwise: index among the deep values

    // Characters of a CHAR, NUM, DATE or TIME field.
    [[nodiscard]] unsigned charCount() const noexcept { return size / 2; }
};

// The ordered members of a description with case-insensitive look-up and the storage plan of
// its containers: offsets in one buffer, its initial image, the number of deep values.
class Layout final
{
public:
    [[nodiscard]] std::size_t size() const noexcept { return fields_.size(); }
    [[nodiscard]] const FieldDef& operator[](std::size_t index) const noexcept
    {
        return fields_[index];
    }
    // Index of the member of that name, any case; -1 when there is none.
    [[nodiscard]] int indexOf(std::u16string_view name) const noexcept;

    [[nodiscard]] std::size_t flatSize() const noexcept { return initial_.size(); }
    [[nodiscard]] const unsigned char* initialImage() const noexcept { return initial_.data(); }
    [[nodiscard]] unsigned deepCount() const noexcept { return deepCount_; }

    // Whether a container of this layout can take the values of one of the other, member by
    // member (same types, sizes and packed numbers' decimals, names aside).
    [[nodiscard]] bool sameShape(const Layout& other) const noexcept;
    // The same for one member of each.
    [[nodiscard]] static bool sameShape(const FieldDef& a, const FieldDef& b) noexcept;

    // Checks a new member (name, type, lengths, decimals, nested type: `what` is "field" or
    // "parameter" in messages), plans its storage and appends it. A nested type is marked used.
    RFC_RC add(FieldDef def, QStringView what, RFC_ERROR_INFO* errorInfo);

private:
    std::vector<FieldDef> fields_;
    std::unordered_map<std::u16string, unsigned, NameHash, NameEqual> index_;
    std::vector<unsigned char> initial_;
    unsigned deepCount_ = 0;
};

// What type and function descriptions share: name, members, the first-use mark and the C
// handle's reference.
class DescriptionBase
{
public:
    DescriptionBase(const DescriptionBase&) = delete;
    DescriptionBase& operator=(const DescriptionBase&) = delete;

    [[nodiscard]] const std::u16string& name() const noexcept { return name_; }
    [[nodiscard]] const Layout& layout() const noexcept { return layout_; }
    [[nodiscard]] bool inUse() const noexcept { return inUse_.load(std::memory_order_acquire); }
    // Whether it was created through the C API, so that its creator may destroy it.
    [[nodiscard]] bool heldByHandle() const noexcept { return handleReference_ != nullptr; }

protected:
    explicit DescriptionBase(std::u16string name);
    ~DescriptionBase() = default;

    // Refuses a change once the description is in use.
    RFC_RC checkChangeable(QStringView kind, RFC_ERROR_INFO* errorInfo) const;
    // Hands the C handle's reference to `last` (the caller drops it, destroying the description)
    // unless the library owns the description or something else still holds it.
    RFC_RC releaseHandleReference(std::shared_ptr<void>& last, QStringView kind,
                                  RFC_ERROR_INFO* errorInfo);

    std::u16string name_;
    Layout layout_;
    std::atomic<bool> inUse_{false};
    std::shared_ptr<void> handleReference_;
};

// The fields of a structure or table row.
class TypeDescription final : public DescriptionBase,
                              public std::enable_shared_from_this<TypeDescription>
{
    struct Private
    {
    };

public:
    // A new, empty description with a live handle; the caller checks the name.
    static std::shared_ptr<TypeDescription> create(std::u16string name);
    TypeDescription(Private, std::u16string name);
    ~TypeDescription();

    [[nodiscard]] RFC_TYPE_DESC_HANDLE handle() const noexcept;
    // The description behind a live handle; null otherwise.
    [[nodiscard]] static TypeDescription* fromHandle(RFC_TYPE_DESC_HANDLE handle) noexcept;
    // Type descriptions alive in the process.
    [[nodiscard]] static std::size_t liveCount() noexcept;

    [[nodiscard]] bool hasLength() const noexcept { return hasLength_; }
    [[nodiscard]] unsigned nucLength() const noexcept { return nucLength_; }
    [[nodiscard]] unsigned ucLength() const noexcept { return ucLength_; }

    RFC_RC addField(FieldDef field, RFC_ERROR_INFO* errorInfo);
    // Lengths must cover every field's extent (offset + length) and nuc may not exceed uc.
    RFC_RC setLength(unsigned nucLength, unsigned ucLength, RFC_ERROR_INFO* errorInfo);
    // First use: refused while the lengths are unset; afterwards the description is fixed.
    RFC_RC markUsed(RFC_ERROR_INFO* errorInfo);

    // For RfcCreateTypeDesc and RfcDestroyTypeDesc.
    void keepForHandle() { handleReference_ = shared_from_this(); }
    RFC_RC releaseHandle(std::shared_ptr<void>& last, RFC_ERROR_INFO* errorInfo)
    {
        return releaseHandleReference(last, u"type description", errorInfo);
    }

private:
    RfcTypeDescHandleRecord record_{};
    bool hasLength_ = false;
    unsigned nucLength_ = 0;
    unsigned ucLength_ = 0;
};

// The parameters of a function module.
class FunctionDescription final : public DescriptionBase,
                                  public std::enable_shared_from_this<FunctionDescription>
{
    struct Private
    {
    };

public:
    static std::shared_ptr<FunctionDescription> create(std::u16string name);
    FunctionDescription(Private, std::u16string name);
    ~FunctionDescription();

    [[nodiscard]] RFC_FUNCTION_DESC_HANDLE handle() const noexcept;
    [[nodiscard]] static FunctionDescription* fromHandle(RFC_FUNCTION_DESC_HANDLE handle) noexcept;
    // Function descriptions alive in the process.
    [[nodiscard]] static std::size_t liveCount() noexcept;

    // Refuses duplicate names, unknown directions, STRUCTURE and TABLE without a type.
    RFC_RC addParameter(FieldDef parameter, RFC_ERROR_INFO* errorInfo);
    void markUsed() noexcept { inUse_.store(true, std::memory_order_release); }

    void enableBasXml() noexcept { basXml_.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool basXmlEnabled() const noexcept
    {
        return basXml_.load(std::memory_order_relaxed);
    }

    // A description of its own with this one's name, parameters and basXML mark, in use at once.
    // The types its creator may destroy are copied too, those the library keeps are shared. The
    // copy has no handle reference: it belongs to the library's cache.
    [[nodiscard]] std::shared_ptr<FunctionDescription> copy() const;
    // Whether the other has the same name, parameters and basXML mark as described, types
    // compared by what they describe, so that a copy of one serves for the other.
    [[nodiscard]] bool describesSameAs(const FunctionDescription& other) const noexcept;

    void keepForHandle() { handleReference_ = shared_from_this(); }
    RFC_RC releaseHandle(std::shared_ptr<void>& last, RFC_ERROR_INFO* errorInfo)
    {
        return releaseHandleReference(last, u"function description", errorInfo);
    }

private:
    RfcFunctionDescHandleRecord record_{};
    std::atomic<bool> basXml_{false};
};

// The type cache: descriptions registered with RfcAddTypeDesc and those RfcGetTypeDesc read from a
// system's dictionary, keyed by repository id (a system id; empty for the default repository) and
// type name, both without regard to case. Thread-safe.
class TypeRepository final
{
public:
    static TypeRepository& instance();

    // Adds or replaces; the description must have its lengths (it is marked used).
    RFC_RC add(std::u16string_view repositoryId, std::shared_ptr<TypeDescription> type,
               RFC_ERROR_INFO* errorInfo);
    // Caches a description read from the dictionary of the system `repositoryId` unless the
    // repository has one of that name already.
    void cacheFromDictionary(std::u16string_view repositoryId, std::shared_ptr<TypeDescription> type);
    // Forgets what cacheFromDictionary cached: the systems it came from are replaced.
    void forgetDictionaryTypes();
    RFC_RC remove(std::u16string_view repositoryId, std::u16string_view typeName,
                  RFC_ERROR_INFO* errorInfo);
    [[nodiscard]] std::shared_ptr<TypeDescription> find(std::u16string_view repositoryId,
                                                        std::u16string_view typeName) const;
    void clear();

private:
    [[nodiscard]] static std::u16string keyOf(std::u16string_view repositoryId,
                                              std::u16string_view typeName);

    struct Entry
    {
        std::shared_ptr<TypeDescription> type;
        bool fromDictionary = false;
    };

    mutable std::mutex mutex_;
    std::unordered_map<std::u16string, Entry> types_;
};

} // namespace zq::standin
