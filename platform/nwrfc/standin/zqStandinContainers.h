#pragma once
// Data containers: a function's parameters, a structure, a table of rows with its cursor.
//
// A function or structure keeps its flat values in one buffer laid out by its description's
// Layout (initialised from the layout's initial image) and its deep values (STRING, XSTRING,
// child structures and tables) beside it; child structures and tables are created on first
// access and owned by their parent, as are a table's rows. A container shares ownership of its
// description, so the description outlives it.
//
// Handles: a container gets a handle (and an entry in the handle registry) the first time one is
// asked for, so that containers the library fills itself (copies of a call's parameters) cost no
// registration. Destroying a container destroys its children and invalidates all their handles.
//
// Thread rule: a container and everything in it belongs to one thread at a time.

#include "zqStandinDescriptions.h"
#include "zqStandinHandles.h"

#include "zqNwRfcApi.h"

#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace zq::standin {

class FieldContainer;
class TableContainer;

class DataContainer
{
public:
    // Who destroys the container: the application through RfcDestroyFunction or
    // RfcDestroyStructure, or its parent (or the library).
    enum class Ownership : std::uint8_t { Handle, Parent };

    DataContainer(const DataContainer&) = delete;
    DataContainer& operator=(const DataContainer&) = delete;
    virtual ~DataContainer();

    [[nodiscard]] HandleKind kind() const noexcept { return kind_; }
    [[nodiscard]] Ownership ownership() const noexcept { return ownership_; }

    // The container's handle; registered on the first call.
    [[nodiscard]] DATA_CONTAINER_HANDLE handle();
    // The container behind a live function, structure or table handle; null otherwise.
    [[nodiscard]] static DataContainer* fromHandle(DATA_CONTAINER_HANDLE handle) noexcept;

    // Non-null when the container is of that class.
    [[nodiscard]] FieldContainer* asFields() noexcept;
    [[nodiscard]] TableContainer* asTable() noexcept;

protected:
    DataContainer(HandleKind kind, Ownership ownership) noexcept;

private:
    RfcDataContainerRecord record_{};
    HandleKind kind_;
    Ownership ownership_;
    bool registered_ = false;
};

// A function's parameters or a structure's fields (a table row is a structure).
class FieldContainer final : public DataContainer
{
public:
    // Marks the description used.
    static std::unique_ptr<FieldContainer> createFunction(std::shared_ptr<FunctionDescription> function,
                                                          Ownership ownership);
    // The type must be in use already (TypeDescription::markUsed): it has its lengths.
    static std::unique_ptr<FieldContainer> createStructure(std::shared_ptr<TypeDescription> type,
                                                           Ownership ownership);
    ~FieldContainer() override;

    [[nodiscard]] const Layout& layout() const noexcept { return *layout_; }
    // The structure's type; null for a function.
    [[nodiscard]] const std::shared_ptr<TypeDescription>& typeDescription() const noexcept
    {
        return type_;
    }
    // The function's description; null for a structure.
    [[nodiscard]] const std::shared_ptr<FunctionDescription>& functionDescription() const noexcept
    {
        return function_;
    }

    // Index of the field or parameter of that name, any case; -1 when there is none.
    [[nodiscard]] int indexOf(std::u16string_view name) const noexcept
    {
        return layout_->indexOf(name);
    }

    // Storage of one field; `field` is a member of this container's layout.
    [[nodiscard]] unsigned char* flat(const FieldDef& field) noexcept
    {
        return flat_.get() + field.offset;
    }
    [[nodiscard]] std::u16string& string(const FieldDef& field);
    [[nodiscard]] std::vector<unsigned char>& xstring(const FieldDef& field);
    // The child structure or table of a STRUCTURE or TABLE field, created on first access.
    [[nodiscard]] FieldContainer& structure(const FieldDef& field);
    [[nodiscard]] TableContainer& table(const FieldDef& field);

    // Copies every value of `other`, whose layout must have the same shape (Layout::sameShape).
    // Existing children stay (with their handles) and take the copied values.
    void assign(const FieldContainer& other);
    // Copies one value: `field` of this container takes `sourceField` of `source`; the two must
    // have the same shape (Layout::sameShape(FieldDef, FieldDef)). For copying a call's
    // parameters in and out by direction.
    void assignField(const FieldDef& field, const FieldContainer& source, const FieldDef& sourceField);
    // Back to initial values; children stay, emptied.
    void reset();

private:
    using DeepValue = std::variant<std::monostate, std::u16string, std::vector<unsigned char>,
                                   std::unique_ptr<FieldContainer>, std::unique_ptr<TableContainer>>;

    FieldContainer(HandleKind kind, Ownership ownership, const Layout& layout);

    std::shared_ptr<TypeDescription> type_;
    std::shared_ptr<FunctionDescription> function_;
    const Layout* layout_;
    std::unique_ptr<unsigned char[]> flat_;
    std::vector<DeepValue> deep_;
};

// Rows of one line type with a cursor. The cursor is on a row exactly when the table is not
// empty: appending or inserting moves it to the new row, deleting keeps its index (the last row
// when the deleted row was the last). The cursor is written at every move, so the table takes
// whole cache lines of its own, apart from other threads' tables made on the same thread.
class alignas(64) TableContainer final : public DataContainer
{
public:
    static constexpr std::size_t npos = std::size_t(-1);

    // The line type must be in use already.
    static std::unique_ptr<TableContainer> create(std::shared_ptr<TypeDescription> lineType,
                                                  Ownership ownership);
    ~TableContainer() override;

    [[nodiscard]] const std::shared_ptr<TypeDescription>& lineType() const noexcept
    {
        return lineType_;
    }
    [[nodiscard]] std::size_t rowCount() const noexcept { return rows_.size(); }
    [[nodiscard]] FieldContainer& row(std::size_t index) noexcept { return *rows_[index]; }
    [[nodiscard]] std::size_t currentIndex() const noexcept { return current_; }
    [[nodiscard]] FieldContainer* currentRow() noexcept
    {
        return current_ == npos ? nullptr : rows_[current_].get();
    }

    FieldContainer& appendRow();
    // Before the current row; on an empty table the same as appendRow.
    FieldContainer& insertRow();
    // False (cursor unchanged) when index >= rowCount().
    bool moveTo(std::size_t index) noexcept;
    // False when there is no current row.
    bool deleteCurrentRow();
    void clear();
    void reserve(std::size_t rows) { rows_.reserve(rows); }

    // Copies the rows and the cursor of `other`, whose line type must have the same shape.
    void assign(const TableContainer& other);
    // Takes the rows and the cursor of `other` (left empty) without copying when both have the
    // same line type, else copies them; for handing a call's results to the caller.
    void takeRows(TableContainer& other);

private:
    TableContainer(Ownership ownership, std::shared_ptr<TypeDescription> lineType);
    [[nodiscard]] std::unique_ptr<FieldContainer> newRow() const;

    std::shared_ptr<TypeDescription> lineType_;
    std::vector<std::unique_ptr<FieldContainer>> rows_;
    std::size_t current_ = npos;
};

} // namespace zq::standin
