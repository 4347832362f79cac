#pragma once
// What the function page shows, read without a screen: the interface of one function module as
// the cell texts of the page's three grids (parameters, tables, exceptions), the fields of one
// structure for the field pane, and the text of a type column. The page puts the texts into its
// grids: row 0 of each grid holds the column titles, the data rows follow.
//
// UI thread only: the readers call the SAP system through the connection on the calling thread.

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <vector>

class TDruvCustomConnectionZQ;

/// A grid column: its title in row 0 (empty for the number column) and its width in pixels.
struct TDruvGridColumnZQ
{
    const char16_t* Title;
    int Width;
};

/// The data rows of a grid: the cell texts of each row from column 0 on.
using TDruvGridRowsZQ = std::vector<QStringList>;

/// The type column's text for an ABAP type letter (EXID): the letter when the library knows it
/// (FromExID on the connection) or it is "h"; an unknown letter followed by " <???>"; "<???>"
/// when the partner sent no letter.
///
/// A blank or empty EXID counts as no letter on every partner, ABAP systems included. The library
/// reads a blank as a structure on partners it counts as old (IsOldSystem: partner type below 6,
/// which every ABAP system is, type 3), because releases that predate the letter 'u' sent a blank
/// for structures. The interface modules of any system this explorer reaches send 'u' for a
/// structure, so a blank there is a parameter without type (a generic one). Taking the library's
/// reading over would show such parameters with an empty type and treat them as structures.
[[nodiscard]] QString ExIdToDisplayText(const QString& exId, const TDruvCustomConnectionZQ* connection);

/// The interface of one function module, read with RFC_GET_FUNCTION_INTERFACE (one byte per
/// character) or RFC_GET_FUNCTION_INTERFACE_US asked for one-byte lengths, so that the Length
/// column, which doubles the lengths of character types, shows the same value on one- and
/// two-byte systems. Holds copies of the texts only.
class TDruvFunctionInterfaceZQ final
{
public:
    /// Parameters grid: number, Class ("Import", "Export", "Var"), Name, Type, Table, Field,
    /// Position, Length, Decimals, Default, Optional, Description.
    static constexpr std::array<TDruvGridColumnZQ, 12> ParameterColumns{{
        {u"", 30}, {u"Class", 45}, {u"Name", 90}, {u"Type", 40}, {u"Table", 90}, {u"Field", 70},
        {u"Position", 45}, {u"Length", 45}, {u"Decimals", 50}, {u"Default", 45}, {u"Optional", 50},
        {u"Description", 140},
    }};
    /// Tables grid: number, Name, Table, Length (as the system sent it), Description.
    static constexpr std::array<TDruvGridColumnZQ, 5> TableColumns{{
        {u"", 30}, {u"Name", 90}, {u"Table", 90}, {u"Length", 50}, {u"Description", 300},
    }};
    /// Exceptions grid: number, Name, Description.
    static constexpr std::array<TDruvGridColumnZQ, 3> ExceptionColumns{{
        {u"", 30}, {u"Name", 200}, {u"Description", 300},
    }};
    static constexpr int ParameterTypeColumn = 3;
    static constexpr int ParameterTableColumn = 4;
    static constexpr int TableTableColumn = 2;

    /// Reads the interface of the function module through the open connection, replacing what
    /// the object held. Parameters come import, export, changing, each in the system's order and
    /// numbered on across the three; tables and exceptions are numbered from 1 each. Raises the
    /// RFC errors of the call (an unknown module: FU_NOT_FOUND); the lists are empty then.
    void Read(TDruvCustomConnectionZQ* connection, const QString& functionName);
    void Clear();

    /// The page shows a grid's tab only when its list has rows.
    [[nodiscard]] const TDruvGridRowsZQ& Parameters() const { return FParameters; }
    [[nodiscard]] const TDruvGridRowsZQ& Tables() const { return FTables; }
    [[nodiscard]] const TDruvGridRowsZQ& Exceptions() const { return FExceptions; }

    /// Whether the Type of the parameter (data row index, from 0) denotes a structure on the
    /// connection it was read from (DruvIsStructType); false outside the rows.
    [[nodiscard]] bool IsStructureParameter(std::size_t row) const;
    /// The structure the field pane shows for a parameter row: its Table when its Type is a
    /// structure, else empty.
    [[nodiscard]] QString ParameterStructure(std::size_t row) const;
    /// The structure the field pane shows for a row of the tables grid: its Table (empty outside
    /// the rows).
    [[nodiscard]] QString TableStructure(std::size_t row) const;

private:
    TDruvGridRowsZQ FParameters;
    TDruvGridRowsZQ FTables;
    TDruvGridRowsZQ FExceptions;
    std::vector<bool> FStructureParameters;
};

/// The field pane: the fields of one structure as the RFC library describes it on the connection
/// (RfcGetTypeDesc, RfcGetFieldCount, RfcGetFieldDescByIndex). It remembers the structure it
/// shows and reads again only for another name.
class TDruvStructureFieldsZQ final
{
public:
    /// Number, Name, Type, Position, Offset, Length (two-byte layout), Decimals.
    static constexpr std::array<TDruvGridColumnZQ, 7> Columns{{
        {u"", 30}, {u"Name", 80}, {u"Type", 80}, {u"Position", 50}, {u"Offset", 50}, {u"Length", 50},
        {u"Decimals", 50},
    }};

    /// Shows the structure: nothing happens for the name shown now (compared exactly) or an empty
    /// name; otherwise its fields are read, and true answered. A read that fails (the error
    /// propagates) or finds no fields leaves the pane empty and remembers no name, so the next
    /// request reads again.
    bool Show(TDruvCustomConnectionZQ* connection, const QString& structureName);
    void Clear();

    /// The structure whose fields the rows are (empty when none).
    [[nodiscard]] const QString& CurrentName() const { return FCurrentName; }
    [[nodiscard]] const TDruvGridRowsZQ& Rows() const { return FRows; }

    /// The type text of a field of that RFC type: the ABAP letter of its data type shown by
    /// ExIdToDisplayText ("u" for a structure, "h" for a table); "<???>" for a type without letter.
    [[nodiscard]] static QString FieldTypeText(int rfcType, const TDruvCustomConnectionZQ* connection);

private:
    QString FCurrentName;
    TDruvGridRowsZQ FRows;
};
