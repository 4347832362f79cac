/*
 * Builds and checks the descriptions of RFC structures and function modules. A Layout takes field
 * definitions one at a time, validates their lengths, places each flat field at an aligned offset
 * in a byte image filled with initial values, and numbers the deep fields (strings, structures,
 * tables) separately. TypeDescription and FunctionDescription each wrap a Layout, register a
 * handle record in the HandleRegistry when created, and refuse changes once marked used; a type
 * needs setLength before markUsed. FunctionDescription::copy copies types that handles hold,
 * copying each only once, and sameType and sameMember compare descriptions member by member.
 * TypeRepository keys types by case-folded repository id and name under a mutex, and releases the
 * entries it drops after unlocking.
 */
#include "zqStandinDescriptions.h"

#include "zqStandinDecimal.h"
#include "zqStandinErrors.h"
#include "zqStandinLifetime.h"

#include <algorithm>

namespace zq::standin {

namespace {

// How one field is stored: a Flat field takes `size` bytes at an offset rounded up to `alignment`
// in the layout's initial image, while the other storages take no bytes there.
struct StoragePlan
{
    Storage storage = Storage::Flat;
    unsigned size = 0;
    unsigned alignment = 1;
    // For a fixed-size type the one valid ucLength, else 0.
    unsigned fixedLength = 0;
};

// Example: RFCTYPE_DECF34 gives 16 bytes aligned to 8 and demands ucLength 16, while CHAR takes
// ucLength bytes aligned to 2 with no fixed length, so add checks its length separately.
StoragePlan planOf(RFCTYPE type, unsigned ucLength) noexcept
{
    switch (type) {
    case RFCTYPE_CHAR:
    case RFCTYPE_NUM:
        return {Storage::Flat, ucLength, 2, 0};
    case RFCTYPE_DATE:
        return {Storage::Flat, 16, 2, 16};
    case RFCTYPE_TIME:
        return {Storage::Flat, 12, 2, 12};
    case RFCTYPE_BCD:
    case RFCTYPE_BYTE:
        return {Storage::Flat, ucLength, 1, 0};
    case RFCTYPE_INT1:
        return {Storage::Flat, 1, 1, 1};
    case RFCTYPE_INT2:
        return {Storage::Flat, 2, 2, 2};
    case RFCTYPE_INT:
        return {Storage::Flat, 4, 4, 4};
    case RFCTYPE_INT8:
    case RFCTYPE_FLOAT:
    case RFCTYPE_UTCLONG:
    case RFCTYPE_DECF16:
        return {Storage::Flat, 8, 8, 8};
    case RFCTYPE_DECF34:
        return {Storage::Flat, 16, 8, 16};
    case RFCTYPE_STRING:
        return {Storage::String, 0, 1, 0};
    case RFCTYPE_XSTRING:
        return {Storage::XString, 0, 1, 0};
    case RFCTYPE_STRUCTURE:
        return {Storage::Structure, 0, 1, 0};
    case RFCTYPE_TABLE:
        return {Storage::Table, 0, 1, 0};
    // No getter or setter reads these: they are kept as opaque bytes of the described length.
    case RFCTYPE_NULL:
    case RFCTYPE_ABAPOBJECT:
    case RFCTYPE_XMLDATA:
    case RFCTYPE_UTCSECOND:
    case RFCTYPE_UTCMINUTE:
    case RFCTYPE_DTDAY:
    case RFCTYPE_DTWEEK:
    case RFCTYPE_DTMONTH:
    case RFCTYPE_TSECOND:
    case RFCTYPE_TMINUTE:
    case RFCTYPE_CDAY:
    case RFCTYPE_BOX:
    case RFCTYPE_GENERIC_BOX:
    case _RFCTYPE_max_value:
        break;
    }
    // Reached for the opaque types and for any value outside the enum: they take the described
    // ucLength in bytes, aligned to 1.
    return {Storage::Flat, ucLength, 1, 0};
}

// Empty CHAR is blanks, NUM, DATE and TIME are zeros, a packed number is +0 (sign nibble C),
// a decimal float is 0.
void writeInitial(const FieldDef& def, unsigned char* target) noexcept
{
    // Each UTF-16 unit is written low byte first; def.size is even for every type that calls this
    // (CHAR and NUM are checked in add, DATE is 16, TIME is 12).
    auto fillChars = [&](char16_t c) {
        for (unsigned i = 0; i < def.size; i += 2) {
            target[i] = static_cast<unsigned char>(c & 0xFF);
            target[i + 1] = static_cast<unsigned char>(c >> 8);
        }
    };
    if (def.type == RFCTYPE_CHAR) {
        fillChars(u' ');
    } else if (def.type == RFCTYPE_NUM || def.type == RFCTYPE_DATE || def.type == RFCTYPE_TIME) {
        fillChars(u'0');
    } else if (def.type == RFCTYPE_DECF16 || def.type == RFCTYPE_DECF34) {
        (void)toDecfloat(Decimal{}, target, def.size); // 0 with exponent 0, not all bits clear
    } else {
        std::fill_n(target, def.size, 0);
        // The last byte of a packed number holds its lowest digit nibble and the sign nibble, so
        // 0x0C is digit 0 with sign C: a 3-byte field starts as 00 00 0C.
        if (def.type == RFCTYPE_BCD)
            target[def.size - 1] = 0x0C;
    }
}

// Type name for error messages.
QString typeText(RFCTYPE type)
{
    return QString::fromUtf16(typeName(type));
}

// Descriptions alive, for the test control: constant-initialised, so they are valid while static
// objects are destroyed.
constinit std::atomic<std::size_t> liveTypes{0};
// Plain counts read by liveCount, changed in each description's constructor and destructor.
constinit std::atomic<std::size_t> liveFunctions{0};

} // namespace

// ---- Layout -------------------------------------------------------------------------------------

int Layout::indexOf(std::u16string_view name) const noexcept
{
    // add refuses names longer than kMaxNameLength, so such a name cannot be in the index and the
    // lookup is skipped.
    if (name.size() > kMaxNameLength)
        return -1;
    const auto it = index_.find(name);
    return it == index_.end() ? -1 : int(it->second);
}

// Compares storage, not names: the same number of fields, pairwise equal in type, size, BCD
// decimals and nested layout shape.
bool Layout::sameShape(const Layout& other) const noexcept
{
    // Also ends the recursion early when both sides refer to the same nested description.
    if (this == &other)
        return true;
    if (fields_.size() != other.fields_.size())
        return false;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (!sameShape(fields_[i], other.fields_[i]))
            return false;
    }
    return true;
}

bool Layout::sameShape(const FieldDef& a, const FieldDef& b) noexcept
{
    // Decimals change what a packed number's digits mean; a float's are only how it is shown.
    if (a.type != b.type || a.size != b.size || (a.type == RFCTYPE_BCD && a.decimals != b.decimals))
        return false;
    // Equal pointers cover both fields having no type; otherwise both types must exist and their
    // layouts must have the same shape, checked recursively.
    return a.typeDescription == b.typeDescription
           || (a.typeDescription && b.typeDescription
               && a.typeDescription->layout().sameShape(b.typeDescription->layout()));
}

RFC_RC Layout::add(FieldDef def, QStringView what, RFC_ERROR_INFO* errorInfo)
{
    // Converted before the empty check because every message below needs it.
    const QString name = toQString(def.name);
    if (def.name.empty())
        return fail(errorInfo, RFC_INVALID_PARAMETER, QStringLiteral("The %1 has no name").arg(what));
    if (def.name.size() > kMaxNameLength)
        return fail(errorInfo, RFC_INVALID_PARAMETER,
                    QStringLiteral("The %1 name %2 is longer than %3 characters")
                        .arg(what, name)
                        .arg(kMaxNameLength));
    if (index_.find(std::u16string_view(def.name)) != index_.end())
        return fail(errorInfo, RFC_INVALID_PARAMETER,
                    QStringLiteral("The %1 %2 exists already").arg(what, name));
    if (!isKnownType(int(def.type)))
        return fail(errorInfo, RFC_INVALID_PARAMETER,
                    QStringLiteral("The %1 %2 has the unknown type %3").arg(what, name).arg(int(def.type)));

    // The checks run in this order, so a wrong fixed length is reported before any per-type rule.
    const StoragePlan plan = planOf(def.type, def.ucLength);
    const QString type = typeText(def.type);
    if (plan.fixedLength && def.ucLength != plan.fixedLength)
        return fail(errorInfo, RFC_INVALID_PARAMETER,
                    QStringLiteral("The %1 %2 of type %3 needs ucLength %4, not %5")
                        .arg(what, name, type)
                        .arg(plan.fixedLength)
                        .arg(def.ucLength));
    // CHAR and NUM hold two-byte characters, so ucLength 10 means 5 characters, while 0 or 9 is
    // refused.
    if ((def.type == RFCTYPE_CHAR || def.type == RFCTYPE_NUM)
        && (def.ucLength == 0 || def.ucLength % 2 != 0))
        return fail(errorInfo, RFC_INVALID_PARAMETER,
                    QStringLiteral("The %1 %2 of type %3 needs an even ucLength above 0, not %4")
                        .arg(what, name, type)
                        .arg(def.ucLength));
    if (def.type == RFCTYPE_BYTE && def.ucLength == 0)
        return fail(errorInfo, RFC_INVALID_PARAMETER,
                    QStringLiteral("The %1 %2 of type %3 needs a ucLength above 0")
                        .arg(what, name, type));
    if (def.type == RFCTYPE_BCD) {
        // 16 bytes hold 31 digits and a sign nibble.
        if (def.ucLength == 0 || def.ucLength > 16)
            return fail(errorInfo, RFC_INVALID_PARAMETER,
                        QStringLiteral("The %1 %2 of type %3 needs a ucLength of 1 to 16, not %4")
                            .arg(what, name, type)
                            .arg(def.ucLength));
        // Example: ucLength 3 holds 2 * 3 - 1 = 5 digits, so decimals up to 5 pass and 6 fails.
        if (def.decimals > 2 * def.ucLength - 1)
            return fail(errorInfo, RFC_INVALID_PARAMETER,
                        QStringLiteral("The %1 %2 of type %3 holds %4 digits, fewer than its %5 decimals")
                            .arg(what, name, type)
                            .arg(2 * def.ucLength - 1)
                            .arg(def.decimals));
    }

    if (plan.storage == Storage::Structure || plan.storage == Storage::Table) {
        if (!def.typeDescription)
            return fail(errorInfo, RFC_INVALID_PARAMETER,
                        QStringLiteral("The %1 %2 of type %3 has no type description")
                            .arg(what, name, type));
        // markUsed refuses a type without a length and then freezes it, so a deep field can only
        // refer to a type that is finished.
        if (const RFC_RC rc = def.typeDescription->markUsed(errorInfo); rc != RFC_OK)
            return rc;
    } else {
        // Flat and string fields drop any given type, so only structure and table fields keep a
        // type alive.
        def.typeDescription.reset();
    }

    def.storage = plan.storage;
    if (plan.storage == Storage::Flat) {
        // Rounds the image's current end up to the alignment: with 5 bytes used, an INT (alignment
        // 4) goes to offset 8 and the image grows to 12 bytes.
        const std::size_t offset = (initial_.size() + plan.alignment - 1) / plan.alignment * plan.alignment;
        def.offset = unsigned(offset);
        def.size = plan.size;
        initial_.resize(offset + plan.size);
        // Opaque types may be described with ucLength 0; they take no bytes and get no initial
        // value.
        if (plan.size)
            writeInitial(def, initial_.data() + offset);
    } else {
        // Deep fields are numbered 0, 1, 2, … in the order they are added, apart from the flat
        // offsets.
        def.deepIndex = deepCount_++;
    }
    // fields_.size() before push_back is the new field's position, which the name index records.
    index_.emplace(def.name, unsigned(fields_.size()));
    fields_.push_back(std::move(def));
    return succeed(errorInfo);
}

// ---- DescriptionBase ----------------------------------------------------------------------------

DescriptionBase::DescriptionBase(std::u16string name)
    : name_(std::move(name))
{
}

// Every mutator calls this first: once a description is in use, its members are fixed.
RFC_RC DescriptionBase::checkChangeable(QStringView kind, RFC_ERROR_INFO* errorInfo) const
{
    if (inUse())
        return fail(errorInfo, RFC_ILLEGAL_STATE,
                    QStringLiteral("The %1 %2 is in use and can no longer change")
                        .arg(kind, toQString(name_)));
    return RFC_OK;
}

// Only a description that a handle owns has handleReference_; the ones the library caches have
// none and are refused.
RFC_RC DescriptionBase::releaseHandleReference(std::shared_ptr<void>& last, QStringView kind,
                                               RFC_ERROR_INFO* errorInfo)
{
    if (!handleReference_)
        return fail(errorInfo, RFC_ILLEGAL_STATE,
                    QStringLiteral("The %1 %2 belongs to the library's cache and cannot be destroyed")
                        .arg(kind, toQString(name_)));
    // The handle's own reference is the only one left when nothing else uses the description.
    if (handleReference_.use_count() > 1)
        return fail(errorInfo, RFC_ILLEGAL_STATE,
                    QStringLiteral("The %1 %2 is still in use and cannot be destroyed")
                        .arg(kind, toQString(name_)));
    // Moving the reference into `last` instead of resetting it means the description is destroyed
    // when the caller drops `last`.
    last = std::move(handleReference_);
    return succeed(errorInfo);
}

// ---- TypeDescription ----------------------------------------------------------------------------

std::shared_ptr<TypeDescription> TypeDescription::create(std::u16string name)
{
    // The Private tag lets only create construct one. The record is registered under the
    // type-description kind so that fromHandle can find it.
    auto type = std::make_shared<TypeDescription>(Private{}, std::move(name));
    HandleRegistry::instance().add(&type->record_, HandleKind::TypeDescription, type.get());
    return type;
}

TypeDescription::TypeDescription(Private, std::u16string name)
    : DescriptionBase(std::move(name))
{
    // The address of record_ is the handle given out, and record_.handle points back to this
    // object.
    record_.handle = this;
    liveTypes.fetch_add(1, std::memory_order_relaxed);
}

std::size_t TypeDescription::liveCount() noexcept
{
    return liveTypes.load(std::memory_order_relaxed);
}

std::size_t FunctionDescription::liveCount() noexcept
{
    return liveFunctions.load(std::memory_order_relaxed);
}

TypeDescription::~TypeDescription()
{
    liveTypes.fetch_sub(1, std::memory_order_relaxed);
    // Undoes the registration that create made, then clears the back pointer.
    HandleRegistry::instance().remove(&record_);
    record_.handle = nullptr;
}

RFC_TYPE_DESC_HANDLE TypeDescription::handle() const noexcept
{
    // The C handle type is not const, hence the cast.
    return const_cast<RfcTypeDescHandleRecord*>(&record_);
}

TypeDescription* TypeDescription::fromHandle(RFC_TYPE_DESC_HANDLE handle) noexcept
{
    // The registry is asked for the kind as well as the handle, so a handle registered as another
    // kind is not returned here.
    return static_cast<TypeDescription*>(
        HandleRegistry::instance().find(handle, HandleKind::TypeDescription));
}

RFC_RC TypeDescription::addField(FieldDef field, RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = checkChangeable(u"type description", errorInfo); rc != RFC_OK)
        return rc;
    // A field of this very type would make its layout contain itself, and layout_.add would also
    // mark this type used.
    if (field.typeDescription.get() == this)
        return fail(errorInfo, RFC_INVALID_PARAMETER,
                    QStringLiteral("The type description %1 cannot contain itself")
                        .arg(toQString(name_)));
    // Once a length is set, each new field must fit in it: with ucLength_ 20, a field at ucOffset
    // 16 with ucLength 8 ends at 24 and fails. The 64-bit sum avoids unsigned wrap-around.
    if (hasLength_
        && (field.ucOffset + std::uint64_t(field.ucLength) > ucLength_
            || field.nucOffset + std::uint64_t(field.nucLength) > nucLength_))
        return fail(errorInfo, RFC_INVALID_PARAMETER,
                    QStringLiteral("The field %1 reaches beyond the length of the type %2 (%3/%4 bytes)")
                        .arg(toQString(field.name), toQString(name_))
                        .arg(nucLength_)
                        .arg(ucLength_));
    return layout_.add(std::move(field), u"field", errorInfo);
}

RFC_RC TypeDescription::setLength(unsigned nucLength, unsigned ucLength, RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = checkChangeable(u"type description", errorInfo); rc != RFC_OK)
        return rc;
    // Example: nucLength 30 with ucLength 20 is refused.
    if (nucLength > ucLength)
        return fail(errorInfo, RFC_INVALID_PARAMETER,
                    QStringLiteral("The non-Unicode length %1 of the type %2 exceeds its Unicode length %3")
                        .arg(nucLength)
                        .arg(toQString(name_))
                        .arg(ucLength));
    // Existing fields are checked as well, so fields and length may be given in either order.
    for (std::size_t i = 0; i < layout_.size(); ++i) {
        const FieldDef& field = layout_[i];
        if (field.ucOffset + std::uint64_t(field.ucLength) > ucLength
            || field.nucOffset + std::uint64_t(field.nucLength) > nucLength)
            return fail(errorInfo, RFC_INVALID_PARAMETER,
                        QStringLiteral("The lengths %1/%2 of the type %3 do not cover its field %4")
                            .arg(nucLength)
                            .arg(ucLength)
                            .arg(toQString(name_), toQString(field.name)));
    }
    nucLength_ = nucLength;
    ucLength_ = ucLength;
    hasLength_ = true;
    return succeed(errorInfo);
}

RFC_RC TypeDescription::markUsed(RFC_ERROR_INFO* errorInfo)
{
    // Later calls change nothing; only the first one needs the length and sets the flag.
    if (!inUse()) {
        if (!hasLength_)
            return fail(errorInfo, RFC_ILLEGAL_STATE,
                        QStringLiteral("The type description %1 has no length yet: set it with "
                                       "RfcSetTypeLength before use")
                            .arg(toQString(name_)));
        inUse_.store(true, std::memory_order_release);
    }
    return succeed(errorInfo);
}

// ---- FunctionDescription ------------------------------------------------------------------------

std::shared_ptr<FunctionDescription> FunctionDescription::create(std::u16string name)
{
    auto function = std::make_shared<FunctionDescription>(Private{}, std::move(name));
    HandleRegistry::instance().add(&function->record_, HandleKind::FunctionDescription,
                                   function.get());
    return function;
}

FunctionDescription::FunctionDescription(Private, std::u16string name)
    : DescriptionBase(std::move(name))
{
    record_.handle = this;
    liveFunctions.fetch_add(1, std::memory_order_relaxed);
}

FunctionDescription::~FunctionDescription()
{
    liveFunctions.fetch_sub(1, std::memory_order_relaxed);
    HandleRegistry::instance().remove(&record_);
    record_.handle = nullptr;
}

RFC_FUNCTION_DESC_HANDLE FunctionDescription::handle() const noexcept
{
    return const_cast<RfcFunctionDescHandleRecord*>(&record_);
}

FunctionDescription* FunctionDescription::fromHandle(RFC_FUNCTION_DESC_HANDLE handle) noexcept
{
    return static_cast<FunctionDescription*>(
        HandleRegistry::instance().find(handle, HandleKind::FunctionDescription));
}

RFC_RC FunctionDescription::addParameter(FieldDef parameter, RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = checkChangeable(u"function description", errorInfo); rc != RFC_OK)
        return rc;
    // Only the four RFC directions are accepted, and any other value is refused before the layout
    // changes.
    switch (parameter.direction) {
    case RFC_IMPORT:
    case RFC_EXPORT:
    case RFC_CHANGING:
    case RFC_TABLES:
        break;
    default:
        return fail(errorInfo, RFC_INVALID_PARAMETER,
                    QStringLiteral("The parameter %1 has the unknown direction %2")
                        .arg(toQString(parameter.name))
                        .arg(int(parameter.direction)));
    }
    return layout_.add(std::move(parameter), u"parameter", errorInfo);
}

namespace {

// The copies made for one copied description, so that a type it refers to twice is copied once.
using TypeCopies = std::unordered_map<const TypeDescription*, std::shared_ptr<TypeDescription>>;

// A type its creator may destroy is copied, with the types it refers to; one the library keeps is
// shared. The source was complete and checked when it was built, so adding its fields again
// cannot fail.
std::shared_ptr<TypeDescription> copyOf(const std::shared_ptr<TypeDescription>& type, TypeCopies& copies)
{
    if (!type || !type->heldByHandle())
        return type;
    // The slot is filled before the fields are copied. References into an unordered_map stay valid
    // when later insertions rehash, so recursing into nested types cannot invalidate `copied`.
    std::shared_ptr<TypeDescription>& copied = copies[type.get()];
    if (copied)
        return copied;
    copied = TypeDescription::create(type->name());
    for (std::size_t i = 0; i < type->layout().size(); ++i) {
        FieldDef field = type->layout()[i];
        // Nested types are copied first, so the copy refers only to copies or to types the library
        // keeps.
        field.typeDescription = copyOf(field.typeDescription, copies);
        (void)copied->addField(std::move(field), nullptr);
    }
    (void)copied->setLength(type->nucLength(), type->ucLength(), nullptr);
    (void)copied->markUsed(nullptr);
    return copied;
}

// Declared ahead because sameMember and sameType call each other.
bool sameType(const TypeDescription& a, const TypeDescription& b) noexcept;

// The same member as described: name, type, lengths, offsets, decimals, a parameter's direction,
// default, text and optional flag, the application's extension, and a nested type that
// describes the same.
bool sameMember(const FieldDef& a, const FieldDef& b) noexcept
{
    // Different nested type objects are compared by content, so a copy built by copyOf compares
    // equal to its source.
    return a.name == b.name && a.type == b.type && a.nucLength == b.nucLength && a.ucLength == b.ucLength
           && a.nucOffset == b.nucOffset && a.ucOffset == b.ucOffset && a.decimals == b.decimals
           && a.direction == b.direction && a.defaultValue == b.defaultValue && a.parameterText == b.parameterText
           && a.optional == b.optional && a.extendedDescription == b.extendedDescription
           && (a.typeDescription == b.typeDescription
               || (a.typeDescription && b.typeDescription && sameType(*a.typeDescription, *b.typeDescription)));
}

bool sameMembers(const Layout& a, const Layout& b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameMember(a[i], b[i]))
            return false;
    }
    return true;
}

bool sameType(const TypeDescription& a, const TypeDescription& b) noexcept
{
    // Identity short-cut; otherwise name, both lengths and every member must match.
    return &a == &b
           || (a.name() == b.name() && a.nucLength() == b.nucLength() && a.ucLength() == b.ucLength()
               && sameMembers(a.layout(), b.layout()));
}

} // namespace

// One TypeCopies map serves all parameters, so a type used by several parameters is copied once
// and shared. The result has its own handle, carries the basXml flag and is marked used.
std::shared_ptr<FunctionDescription> FunctionDescription::copy() const
{
    auto copied = create(name_);
    TypeCopies types;
    for (std::size_t i = 0; i < layout_.size(); ++i) {
        FieldDef parameter = layout_[i];
        parameter.typeDescription = copyOf(parameter.typeDescription, types);
        (void)copied->addParameter(std::move(parameter), nullptr);
    }
    if (basXmlEnabled())
        copied->enableBasXml();
    copied->markUsed();
    return copied;
}

bool FunctionDescription::describesSameAs(const FunctionDescription& other) const noexcept
{
    // Example: a description and its copy() compare equal, since nested types are compared by
    // content.
    return name_ == other.name_ && basXmlEnabled() == other.basXmlEnabled() && sameMembers(layout_, other.layout_);
}

// ---- TypeRepository -----------------------------------------------------------------------------

TypeRepository& TypeRepository::instance()
{
    // Created on first use and handed to adoptGlobal with its Global tag rather than being a
    // static object.
    static auto* repository = adoptGlobal(Global::TypeRepository, new TypeRepository);
    return *repository;
}

std::u16string TypeRepository::keyOf(std::u16string_view repositoryId, std::u16string_view typeName)
{
    // The NUL separator keeps ("AB", "C") and ("A", "BC") apart; an empty repository id gives a
    // key that starts with NUL.
    std::u16string key = foldCase(repositoryId);
    key.push_back(u'\0');
    key += foldCase(typeName);
    return key;
}

RFC_RC TypeRepository::add(std::u16string_view repositoryId, std::shared_ptr<TypeDescription> type,
                           RFC_ERROR_INFO* errorInfo)
{
    // Freezes the type first, so a type without a length is never stored.
    if (const RFC_RC rc = type->markUsed(errorInfo); rc != RFC_OK)
        return rc;
    std::u16string key = keyOf(repositoryId, type->name());
    Entry replaced;
    {
        const std::lock_guard lock(mutex_);
        // An existing entry under the key, including a dictionary one, is replaced and the new
        // entry is marked as not from the dictionary.
        replaced = std::exchange(types_[std::move(key)], Entry{std::move(type), false});
    }
    return succeed(errorInfo); // `replaced` is released outside the lock
}

void TypeRepository::cacheFromDictionary(std::u16string_view repositoryId, std::shared_ptr<TypeDescription> type)
{
    std::u16string key = keyOf(repositoryId, type->name());
    const std::lock_guard lock(mutex_);
    // try_emplace leaves an existing entry alone, so a cached dictionary type never replaces one
    // already present.
    types_.try_emplace(std::move(key), Entry{std::move(type), true});
}

void TypeRepository::forgetDictionaryTypes()
{
    // Declared before the lock, so it is destroyed after the lock is released.
    std::vector<Entry> forgotten; // released outside the lock
    const std::lock_guard lock(mutex_);
    for (auto it = types_.begin(); it != types_.end();) {
        // Only dictionary entries go; types that add stored stay.
        if (it->second.fromDictionary) {
            forgotten.push_back(std::move(it->second));
            it = types_.erase(it);
        } else {
            ++it;
        }
    }
}

RFC_RC TypeRepository::remove(std::u16string_view repositoryId, std::u16string_view typeName,
                              RFC_ERROR_INFO* errorInfo)
{
    // Declared outside the locked scope so that the type is released after unlocking.
    std::shared_ptr<TypeDescription> removed;
    {
        const std::lock_guard lock(mutex_);
        const auto it = types_.find(keyOf(repositoryId, typeName));
        if (it != types_.end()) {
            removed = std::move(it->second.type);
            types_.erase(it);
        }
    }
    // An unknown key gives RFC_NOT_FOUND, naming an empty repository id "(default)".
    if (!removed)
        return fail(errorInfo, RFC_NOT_FOUND,
                    QStringLiteral("The type %1 is not in the repository %2")
                        .arg(toQString(typeName),
                             repositoryId.empty() ? QStringLiteral("(default)")
                                                  : toQString(repositoryId)));
    return succeed(errorInfo);
}

std::shared_ptr<TypeDescription> TypeRepository::find(std::u16string_view repositoryId,
                                                      std::u16string_view typeName) const
{
    const std::lock_guard lock(mutex_);
    const auto it = types_.find(keyOf(repositoryId, typeName));
    // The caller gets its own shared pointer, so the type stays alive even if it is removed from
    // the repository later.
    return it == types_.end() ? nullptr : it->second.type;
}

void TypeRepository::clear()
{
    std::unordered_map<std::u16string, Entry> cleared;
    {
        const std::lock_guard lock(mutex_);
        // The swap empties the map under the lock, and the old entries are destroyed when
        // `cleared` goes out of scope after unlocking.
        cleared.swap(types_);
    }
}

} // namespace zq::standin
