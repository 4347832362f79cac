/*
 * Holds function parameters, structures and table rows, and maps them to and from the handles the
 * API hands out. A DataContainer carries a handle record that points back at the object, and it
 * enters HandleRegistry only when handle() is first called. A FieldContainer keeps fixed-size
 * fields in one byte buffer, seeded from the layout's initial image. It keeps strings, byte
 * strings, nested structures and tables in a vector of variants, and each deep value is built on
 * first access. A TableContainer owns its rows as structure containers of its line type, with a
 * current-row cursor that is npos when no row is current.
 */
#include "zqStandinContainers.h"

#include <cstring>

namespace zq::standin {

// ---- DataContainer ------------------------------------------------------------------------------

DataContainer::DataContainer(HandleKind kind, Ownership ownership) noexcept
    : kind_(kind)
    , ownership_(ownership)
{
    // The record points back at its container, so a handle can be traced to the object; the
    // destructor nulls this before the object goes away.
    record_.handle = this;
}

DataContainer::~DataContainer()
{
    // Only a container whose handle was handed out was added to the registry, so only such a
    // container has an entry to remove.
    if (registered_)
        HandleRegistry::instance().remove(&record_);
    record_.handle = nullptr;
}

DATA_CONTAINER_HANDLE DataContainer::handle()
{
    HandleRegistry& registry = HandleRegistry::instance();
    // Registration happens once, on the first request, so containers that never leave the library
    // stay out of the registry.
    if (!registered_) {
        registry.add(&record_, kind_, this);
        registered_ = true;
    }
    // The caller is about to use it (a row handed out is read next).
    registry.remember(&record_, kind_, this);
    return &record_;
}

DataContainer* DataContainer::fromHandle(DATA_CONTAINER_HANDLE handle) noexcept
{
    HandleRegistry::Entry entry{};
    if (!HandleRegistry::instance().lookup(handle, entry))
        return nullptr;
    // Only these three kinds are DataContainers, so only they may be cast. A handle registered
    // under any other kind, such as a connection, yields null here instead of a wrong cast.
    switch (entry.kind) {
    case HandleKind::Function:
    case HandleKind::Structure:
    case HandleKind::Table:
        return static_cast<DataContainer*>(entry.object);
    case HandleKind::TypeDescription:
    case HandleKind::FunctionDescription:
    case HandleKind::Connection:
    case HandleKind::Transaction:
    case HandleKind::Unit:
        break;
    }
    return nullptr;
}

FieldContainer* DataContainer::asFields() noexcept
{
    // Function and Structure containers are both FieldContainers; only a Table is not.
    return kind_ == HandleKind::Table ? nullptr : static_cast<FieldContainer*>(this);
}

TableContainer* DataContainer::asTable() noexcept
{
    return kind_ == HandleKind::Table ? static_cast<TableContainer*>(this) : nullptr;
}

// ---- FieldContainer -----------------------------------------------------------------------------

FieldContainer::FieldContainer(HandleKind kind, Ownership ownership, const Layout& layout)
    : DataContainer(kind, ownership)
    , layout_(&layout)
    , deep_(layout.deepCount())
{
    // A layout with no flat fields leaves flat_ null, and every later copy into it is guarded by
    // the same size test.
    if (const std::size_t size = layout.flatSize()) {
        flat_.reset(new unsigned char[size]);
        std::memcpy(flat_.get(), layout.initialImage(), size);
    }
}

FieldContainer::~FieldContainer() = default;

std::unique_ptr<FieldContainer> FieldContainer::createFunction(
    std::shared_ptr<FunctionDescription> function, Ownership ownership)
{
    function->markUsed();
    std::unique_ptr<FieldContainer> container(
        new FieldContainer(HandleKind::Function, ownership, function->layout()));
    container->function_ = std::move(function);
    return container;
}

std::unique_ptr<FieldContainer> FieldContainer::createStructure(std::shared_ptr<TypeDescription> type,
                                                                Ownership ownership)
{
    std::unique_ptr<FieldContainer> container(
        new FieldContainer(HandleKind::Structure, ownership, type->layout()));
    container->type_ = std::move(type);
    return container;
}

std::u16string& FieldContainer::string(const FieldDef& field)
{
    // An existing string is returned as is. Any other alternative in the slot is replaced by an
    // empty string, so the first access creates the field.
    DeepValue& value = deep_[field.deepIndex];
    if (auto* text = std::get_if<std::u16string>(&value))
        return *text;
    return value.emplace<std::u16string>();
}

std::vector<unsigned char>& FieldContainer::xstring(const FieldDef& field)
{
    DeepValue& value = deep_[field.deepIndex];
    if (auto* bytes = std::get_if<std::vector<unsigned char>>(&value))
        return *bytes;
    return value.emplace<std::vector<unsigned char>>();
}

FieldContainer& FieldContainer::structure(const FieldDef& field)
{
    DeepValue& value = deep_[field.deepIndex];
    if (auto* child = std::get_if<std::unique_ptr<FieldContainer>>(&value))
        return **child;
    // A nested structure is built on first access with Parent ownership, and the variant owns it
    // from then on.
    return *value.emplace<std::unique_ptr<FieldContainer>>(
        createStructure(field.typeDescription, Ownership::Parent));
}

TableContainer& FieldContainer::table(const FieldDef& field)
{
    DeepValue& value = deep_[field.deepIndex];
    if (auto* child = std::get_if<std::unique_ptr<TableContainer>>(&value))
        return **child;
    return *value.emplace<std::unique_ptr<TableContainer>>(
        TableContainer::create(field.typeDescription, Ownership::Parent));
}

void FieldContainer::assign(const FieldContainer& other)
{
    if (&other == this)
        return;
    // The other container is taken to share this layout. The flat image is copied using this
    // layout's size, and deep fields are paired by position i.
    if (const std::size_t size = layout_->flatSize())
        std::memcpy(flat_.get(), other.flat_.get(), size);
    for (std::size_t i = 0; i < layout_->size(); ++i) {
        const FieldDef& field = (*layout_)[i];
        if (field.storage != Storage::Flat)
            assignField(field, other, (*other.layout_)[i]);
    }
}

void FieldContainer::assignField(const FieldDef& field, const FieldContainer& source,
                                 const FieldDef& sourceField)
{
    // Assigning a field to itself within the same container is a no-op.
    if (&source == this && &field == &sourceField)
        return;
    if (field.storage == Storage::Flat) {
        // memmove is used because the source may be this same container, with overlapping field
        // bytes.
        std::memmove(flat(field), source.flat_.get() + sourceField.offset, field.size);
        return;
    }
    const DeepValue& value = source.deep_[sourceField.deepIndex];
    DeepValue& own = deep_[field.deepIndex];
    switch (field.storage) {
    case Storage::Flat:
        break;
    case Storage::String:
        // A source string that was never created counts as empty, so the own string is cleared,
        // and it is created if it was absent.
        if (auto* text = std::get_if<std::u16string>(&value))
            string(field) = *text;
        else
            string(field).clear();
        break;
    case Storage::XString:
        if (auto* bytes = std::get_if<std::vector<unsigned char>>(&value))
            xstring(field) = *bytes;
        else
            xstring(field).clear();
        break;
    case Storage::Structure:
        // A child that is absent in the source empties an existing own child without creating a
        // new one.
        if (auto* child = std::get_if<std::unique_ptr<FieldContainer>>(&value))
            structure(field).assign(**child);
        else if (auto* existing = std::get_if<std::unique_ptr<FieldContainer>>(&own))
            (*existing)->reset();
        break;
    case Storage::Table:
        if (auto* child = std::get_if<std::unique_ptr<TableContainer>>(&value))
            table(field).assign(**child);
        else if (auto* existing = std::get_if<std::unique_ptr<TableContainer>>(&own))
            (*existing)->clear();
        break;
    }
}

void FieldContainer::reset()
{
    if (const std::size_t size = layout_->flatSize())
        std::memcpy(flat_.get(), layout_->initialImage(), size);
    // Reset empties deep values but keeps nested containers allocated, so references to them stay
    // valid.
    for (DeepValue& value : deep_) {
        if (auto* text = std::get_if<std::u16string>(&value))
            text->clear();
        else if (auto* bytes = std::get_if<std::vector<unsigned char>>(&value))
            bytes->clear();
        else if (auto* child = std::get_if<std::unique_ptr<FieldContainer>>(&value))
            (*child)->reset();
        else if (auto* table = std::get_if<std::unique_ptr<TableContainer>>(&value))
            (*table)->clear();
    }
}

// ---- TableContainer -----------------------------------------------------------------------------

TableContainer::TableContainer(Ownership ownership, std::shared_ptr<TypeDescription> lineType)
    : DataContainer(HandleKind::Table, ownership)
    , lineType_(std::move(lineType))
{
}

TableContainer::~TableContainer() = default;

std::unique_ptr<TableContainer> TableContainer::create(std::shared_ptr<TypeDescription> lineType,
                                                       Ownership ownership)
{
    return std::unique_ptr<TableContainer>(new TableContainer(ownership, std::move(lineType)));
}

std::unique_ptr<FieldContainer> TableContainer::newRow() const
{
    return FieldContainer::createStructure(lineType_, Ownership::Parent);
}

FieldContainer& TableContainer::appendRow()
{
    rows_.push_back(newRow());
    // The cursor moves onto the row just appended.
    current_ = rows_.size() - 1;
    return *rows_.back();
}

FieldContainer& TableContainer::insertRow()
{
    // With no current row, an insert becomes an append.
    if (current_ == npos)
        return appendRow();
    // The new row goes before the current one. The cursor index then names the new row, and the
    // old current row moves one place down.
    rows_.insert(rows_.begin() + std::ptrdiff_t(current_), newRow());
    return *rows_[current_];
}

bool TableContainer::moveTo(std::size_t index) noexcept
{
    if (index >= rows_.size())
        return false;
    current_ = index;
    return true;
}

bool TableContainer::deleteCurrentRow()
{
    if (current_ == npos)
        return false;
    // After the erase the cursor keeps its index, which now names the next row. If the erased row
    // was last, the cursor steps back: with 3 rows and cursor 2, the size becomes 2 and the cursor
    // becomes 1. An emptied table gets npos.
    rows_.erase(rows_.begin() + std::ptrdiff_t(current_));
    if (rows_.empty())
        current_ = npos;
    else if (current_ == rows_.size())
        --current_;
    return true;
}

void TableContainer::clear()
{
    rows_.clear();
    current_ = npos;
}

void TableContainer::assign(const TableContainer& other)
{
    if (&other == this)
        return;
    clear();
    rows_.reserve(other.rows_.size());
    for (const auto& source : other.rows_) {
        // Each row is a fresh structure of this table's line type, and its content is deep-copied
        // from the source row.
        rows_.push_back(newRow());
        rows_.back()->assign(*source);
    }
    current_ = other.current_;
}

void TableContainer::takeRows(TableContainer& other)
{
    if (&other == this)
        return;
    // Line types are compared by pointer. Different descriptions fall back to a row-by-row copy,
    // while the same description lets the row vectors be swapped.
    if (other.lineType_ != lineType_) {
        assign(other);
        return;
    }
    rows_.swap(other.rows_);
    current_ = other.current_;
    // After the swap, other holds this table's former rows, so clearing it frees them and leaves
    // other empty with no current row.
    other.clear();
}

} // namespace zq::standin
