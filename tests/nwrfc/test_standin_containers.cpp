// Functions, structures and tables of the stand-in: child containers, ownership, the table
// cursor, copies, and containers filled by several threads over shared descriptions.

#include "StandinDescriptions.h"
#include "StandinLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace pelk::test;

namespace {

// ZROW (ID INT, NAME CHAR 10, NOTE STRING), ZHEAD (KEY CHAR 4, ROWS table of ZROW, NOTE STRING)
// and Z_CONTAINERS (IS_HEAD ZHEAD, IV_COUNT INT, TT_ROWS table of ZROW, EV_TEXT STRING).
class StandinContainers : public StandinTest
{
protected:
    // Builds the three descriptions that each test needs, row_ first, because ZHEAD and
    // Z_CONTAINERS refer to it.
    void SetUp() override
    {
        StandinTest::SetUp();
        RFC_ERROR_INFO info;
        row_ = rfc.RfcCreateTypeDesc(u"ZROW", &info);
        for (const RFC_FIELD_DESC& field : {fieldDesc(u"ID", RFCTYPE_INT, 4, 0, 4, 0),
                                            fieldDesc(u"NAME", RFCTYPE_CHAR, 10, 4, 20, 4),
                                            fieldDesc(u"NOTE", RFCTYPE_STRING, 8, 16, 8, 24)})
            ASSERT_TRUE(succeeded(rfc.RfcAddTypeField(row_, &field, &info), info));
        ASSERT_TRUE(succeeded(rfc.RfcSetTypeLength(row_, 24, 32, &info), info));

        head_ = rfc.RfcCreateTypeDesc(u"ZHEAD", &info);
        for (const RFC_FIELD_DESC& field : {fieldDesc(u"KEY", RFCTYPE_CHAR, 4, 0, 8, 0),
                                            fieldDesc(u"ROWS", RFCTYPE_TABLE, 8, 8, 8, 8, 0, row_),
                                            fieldDesc(u"NOTE", RFCTYPE_STRING, 8, 16, 8, 16)})
            ASSERT_TRUE(succeeded(rfc.RfcAddTypeField(head_, &field, &info), info));
        ASSERT_TRUE(succeeded(rfc.RfcSetTypeLength(head_, 24, 24, &info), info));

        function_ = rfc.RfcCreateFunctionDesc(u"Z_CONTAINERS", &info);
        for (const RFC_PARAMETER_DESC& parameter :
             {parameterDesc(u"IS_HEAD", RFCTYPE_STRUCTURE, RFC_IMPORT, 24, 24, head_),
              parameterDesc(u"IV_COUNT", RFCTYPE_INT, RFC_IMPORT, 4, 4),
              parameterDesc(u"TT_ROWS", RFCTYPE_TABLE, RFC_TABLES, 8, 8, row_),
              parameterDesc(u"EV_TEXT", RFCTYPE_STRING, RFC_EXPORT, 8, 8)})
            ASSERT_TRUE(succeeded(rfc.RfcAddParameter(function_, &parameter, &info), info));
    }

    // Releases the descriptions in reverse order of creation: the function description, then
    // ZHEAD, then ZROW.
    void TearDown() override
    {
        rfc.RfcDestroyFunctionDesc(function_, nullptr);
        rfc.RfcDestroyTypeDesc(head_, nullptr);
        rfc.RfcDestroyTypeDesc(row_, nullptr);
    }

    // EXPECT rather than ASSERT: a failed creation reports the error record and returns null.
    RFC_FUNCTION_HANDLE newFunction()
    {
        RFC_ERROR_INFO info;
        RFC_FUNCTION_HANDLE function = rfc.RfcCreateFunction(function_, &info);
        EXPECT_NE(function, nullptr) << describe(info);
        return function;
    }

    RFC_TABLE_HANDLE table(DATA_CONTAINER_HANDLE container, const SAP_UC* name)
    {
        RFC_ERROR_INFO info;
        RFC_TABLE_HANDLE handle = nullptr;
        EXPECT_TRUE(succeeded(rfc.RfcGetTable(container, name, &handle, &info), info));
        return handle;
    }

    RFC_INT id(DATA_CONTAINER_HANDLE container)
    {
        RFC_ERROR_INFO info;
        // -1 is returned if the getter fails, so the failure also shows in the compared values.
        RFC_INT value = -1;
        EXPECT_TRUE(succeeded(rfc.RfcGetInt(container, u"ID", &value, &info), info));
        return value;
    }

    // The ID of every row, moving the cursor; the cursor is left on the row it was on.
    std::vector<RFC_INT> ids(RFC_TABLE_HANDLE table)
    {
        // The current row is recognised by its handle while walking. If no row's handle matches,
        // the cursor ends on row 0.
        unsigned count = 0;
        rfc.RfcGetRowCount(table, &count, nullptr);
        RFC_STRUCTURE_HANDLE current = rfc.RfcGetCurrentRow(table, nullptr);
        std::vector<RFC_INT> result;
        unsigned currentIndex = 0;
        for (unsigned i = 0; i < count; ++i) {
            rfc.RfcMoveTo(table, i, nullptr);
            if (rfc.RfcGetCurrentRow(table, nullptr) == current)
                currentIndex = i;
            result.push_back(id(table));
        }
        // An empty table is left alone, because moving to 0 in an empty table returns
        // RFC_TABLE_MOVE_EOF.
        if (count)
            rfc.RfcMoveTo(table, currentIndex, nullptr);
        return result;
    }

    RFC_TYPE_DESC_HANDLE row_ = nullptr;
    RFC_TYPE_DESC_HANDLE head_ = nullptr;
    RFC_FUNCTION_DESC_HANDLE function_ = nullptr;
};

} // namespace

// Field names match whatever their case, and asking twice returns the same child handle.
TEST_F(StandinContainers, ChildContainersAreCreatedOnceAndOwnedByTheParent)
{
    RFC_FUNCTION_HANDLE function = newFunction();
    RFC_ERROR_INFO info;
    RFC_STRUCTURE_HANDLE head = nullptr, again = nullptr;
    ASSERT_TRUE(succeeded(rfc.RfcGetStructure(function, u"IS_HEAD", &head, &info), info));
    ASSERT_TRUE(succeeded(rfc.RfcSetChars(head, u"KEY", u"AB", 2, &info), info));
    // The lower-case name reaches the same structure, already holding the value set through
    // `head`.
    ASSERT_TRUE(succeeded(rfc.RfcGetStructure(function, u"is_head", &again, &info), info));
    EXPECT_EQ(again, head);
    EXPECT_EQ(table(function, u"TT_ROWS"), table(function, u"tt_rows"));
    RFC_CHAR key[4];
    ASSERT_TRUE(succeeded(rfc.RfcGetChars(again, u"KEY", key, 4, &info), info));
    // A CHAR field shorter than its value is padded with blanks: "AB" in a field of 4 reads back
    // as "AB  ".
    EXPECT_EQ(std::u16string(key, 4), u"AB  ");

    // The parent owns them.
    EXPECT_TRUE(failedWith(RFC_ILLEGAL_STATE, rfc.RfcDestroyStructure(head, &info), info));
    // A table's rows belong to the table, so destroying one directly is refused and the row stays
    // usable.
    RFC_STRUCTURE_HANDLE row = rfc.RfcAppendNewRow(table(function, u"TT_ROWS"), &info);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(failedWith(RFC_ILLEGAL_STATE, rfc.RfcDestroyStructure(row, &info), info));
    EXPECT_TRUE(succeeded(rfc.RfcSetInt(row, u"ID", 5, &info), info)) << "still alive";

    // Only STRUCTURE and TABLE fields have children.
    RFC_TABLE_HANDLE notATable = nullptr;
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcGetStructure(function, u"IV_COUNT", &head, &info), info));
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcGetTable(function, u"IS_HEAD", &notATable, &info), info));
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcGetTable(function, u"NOPE", &notATable, &info), info));
    // A missing field is reported as RFC_INVALID_PARAMETER with the field's name in the message.
    EXPECT_EQ(u16(info.message), u"field 'NOPE' not found");
    // A null name and a null output pointer are both refused with RFC_INVALID_PARAMETER.
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcGetTable(function, nullptr, &notATable, &info), info));
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcGetTable(function, u"TT_ROWS", nullptr, &info), info));
    EXPECT_TRUE(succeeded(rfc.RfcDestroyFunction(function, &info), info));
}

TEST_F(StandinContainers, DestroyingAFunctionInvalidatesEveryHandleFromIt)
{
    RFC_FUNCTION_HANDLE function = newFunction();
    RFC_ERROR_INFO info;
    RFC_STRUCTURE_HANDLE head = nullptr;
    ASSERT_TRUE(succeeded(rfc.RfcGetStructure(function, u"IS_HEAD", &head, &info), info));
    // A table nested in the structure parameter, with one row, so destruction has to reach two
    // levels down.
    RFC_TABLE_HANDLE nestedTable = table(head, u"ROWS");
    RFC_STRUCTURE_HANDLE nestedRow = rfc.RfcAppendNewRow(nestedTable, &info);
    RFC_TABLE_HANDLE rows = table(function, u"TT_ROWS");
    RFC_STRUCTURE_HANDLE row = rfc.RfcAppendNewRow(rows, &info);
    ASSERT_NE(nestedRow, nullptr);
    ASSERT_NE(row, nullptr);

    ASSERT_TRUE(succeeded(rfc.RfcDestroyFunction(function, &info), info));
    RFC_INT value = 0;
    unsigned count = 0;
    // The handle check comes before any field lookup, so every dead container gives
    // RFC_INVALID_HANDLE whether or not it has an ID field.
    for (DATA_CONTAINER_HANDLE dead : {function, head, nestedRow, row}) {
        EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, rfc.RfcGetInt(dead, u"ID", &value, &info), info));
    }
    for (RFC_TABLE_HANDLE dead : {nestedTable, rows}) {
        EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, rfc.RfcGetRowCount(dead, &count, &info), info));
    }
    // Destroying an already destroyed function reports RFC_INVALID_HANDLE instead of acting twice.
    EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, rfc.RfcDestroyFunction(function, &info), info)) << "twice";
}

// Each step acts on the table and states the codes and rows that follow: the IDs in row order
// and the ID of the current row, which getters on the table handle address.
TEST_F(StandinContainers, TableCursor)
{
    RFC_FUNCTION_HANDLE function = newFunction();
    RFC_TABLE_HANDLE rows = table(function, u"TT_ROWS");
    RFC_ERROR_INFO info;
    std::vector<RFC_STRUCTURE_HANDLE> appended;
    // Appended row handles are kept, including a null one, so the later checks can reach rows by
    // the order they were added.
    auto append = [&](RFC_INT value) {
        RFC_STRUCTURE_HANDLE row = rfc.RfcAppendNewRow(rows, &info);
        if (row)
            rfc.RfcSetInt(row, u"ID", value, nullptr);
        appended.push_back(row);
        // A null row gives the code from the error record, so a failing step reports why.
        return row ? RFC_OK : info.code;
    };
    // The new row is placed at the cursor position and becomes the current row, as the steps
    // "insert at 3 of 5" and "insert at the first row" show.
    auto insert = [&](RFC_INT value) {
        RFC_STRUCTURE_HANDLE row = rfc.RfcInsertNewRow(rows, &info);
        RFC_INT initial = -1;
        rfc.RfcGetInt(row, u"ID", &initial, nullptr);
        EXPECT_EQ(initial, 0) << "a new row starts with initial values";
        rfc.RfcSetInt(row, u"ID", value, nullptr);
        return row ? RFC_OK : info.code;
    };
    struct Step
    {
        const char* what;
        std::function<RFC_RC()> run;
        RFC_RC expected;
        std::vector<RFC_INT> rowsAfter;
        std::optional<RFC_INT> currentAfter; // none: no current row
    };
    // After append, the new row is current. A move past the end leaves the cursor where it was,
    // and 0xFFFFFFFF does not wrap to a valid index. After a delete, the row that took the deleted
    // one's place is current, or the new last row when the last row was deleted.
    const std::vector<Step> steps = {
        {"empty: no current row", [&] { return rfc.RfcGetCurrentRow(rows, &info) ? RFC_OK : info.code; },
         RFC_TABLE_MOVE_BOF, {}, std::nullopt},
        {"empty: getter on the table", [&] { RFC_INT v; return rfc.RfcGetInt(rows, u"ID", &v, &info); },
         RFC_TABLE_MOVE_BOF, {}, std::nullopt},
        {"empty: delete", [&] { return rfc.RfcDeleteCurrentRow(rows, &info); }, RFC_TABLE_MOVE_BOF, {}, std::nullopt},
        {"empty: move to 0", [&] { return rfc.RfcMoveTo(rows, 0, &info); }, RFC_TABLE_MOVE_EOF, {}, std::nullopt},
        {"append 5 rows", [&] {
             for (RFC_INT i = 0; i < 5; ++i)
                 if (const RFC_RC rc = append(i); rc != RFC_OK)
                     return rc;
             return RFC_OK;
         },
         RFC_OK, {0, 1, 2, 3, 4}, 4},
        {"move to 3", [&] { return rfc.RfcMoveTo(rows, 3, &info); }, RFC_OK, {0, 1, 2, 3, 4}, 3},
        {"insert at 3 of 5", [&] { return insert(99); }, RFC_OK, {0, 1, 2, 99, 3, 4}, 99},
        {"move to 6 of 6", [&] { return rfc.RfcMoveTo(rows, 6, &info); }, RFC_TABLE_MOVE_EOF,
         {0, 1, 2, 99, 3, 4}, 99},
        {"move far out", [&] { return rfc.RfcMoveTo(rows, 0xFFFFFFFFu, &info); }, RFC_TABLE_MOVE_EOF,
         {0, 1, 2, 99, 3, 4}, 99},
        {"move to the last row", [&] { return rfc.RfcMoveTo(rows, 5, &info); }, RFC_OK, {0, 1, 2, 99, 3, 4}, 4},
        {"delete the last row", [&] { return rfc.RfcDeleteCurrentRow(rows, &info); }, RFC_OK,
         {0, 1, 2, 99, 3}, 3},
        {"move to 1", [&] { return rfc.RfcMoveTo(rows, 1, &info); }, RFC_OK, {0, 1, 2, 99, 3}, 1},
        {"delete a middle row", [&] { return rfc.RfcDeleteCurrentRow(rows, &info); }, RFC_OK, {0, 2, 99, 3}, 2},
        {"move to 0", [&] { return rfc.RfcMoveTo(rows, 0, &info); }, RFC_OK, {0, 2, 99, 3}, 0},
        {"insert at the first row", [&] { return insert(-7); }, RFC_OK, {-7, 0, 2, 99, 3}, -7},
        {"append one more", [&] { return append(8); }, RFC_OK, {-7, 0, 2, 99, 3, 8}, 8},
        {"delete all rows", [&] { return rfc.RfcDeleteAllRows(rows, &info); }, RFC_OK, {}, std::nullopt},
        {"insert into the empty table", [&] { return insert(1); }, RFC_OK, {1}, 1},
        {"delete the only row", [&] { return rfc.RfcDeleteCurrentRow(rows, &info); }, RFC_OK, {}, std::nullopt},
    };
    // The error record is cleared before each step, so a failure's code comes only from that step.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        info = RFC_ERROR_INFO{};
        const RFC_RC rc = step.run();
        if (step.expected == RFC_OK)
            EXPECT_EQ(rc, RFC_OK) << describe(info);
        else
            EXPECT_TRUE(failedWith(step.expected, rc, info));
        unsigned count = 0;
        ASSERT_TRUE(succeeded(rfc.RfcGetRowCount(rows, &count, &info), info));
        EXPECT_EQ(count, step.rowsAfter.size());
        // ids() puts the cursor back, so the current-row check below sees the state the step left.
        EXPECT_EQ(ids(rows), step.rowsAfter);
        if (step.currentAfter)
            EXPECT_EQ(id(rows), *step.currentAfter);
        else
            EXPECT_EQ(rfc.RfcGetCurrentRow(rows, nullptr), nullptr);

        // Extra checks tied to two steps, chosen by their names.
        if (std::string(step.what) == "insert at 3 of 5") {
            // Row handles stay with their rows when others move.
            EXPECT_EQ(id(appended[3]), 3);
            EXPECT_EQ(id(appended[4]), 4);
        }
        if (std::string(step.what) == "delete the last row") {
            RFC_INT value = 0;
            // appended[4] was the row with ID 4, deleted in this step.
            EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, rfc.RfcGetInt(appended[4], u"ID", &value, &info), info))
                << "the deleted row's handle dies with it";
        }
    }
    rfc.RfcDestroyFunction(function, nullptr);
}

TEST_F(StandinContainers, SetStructureCopiesDeeply)
{
    RFC_ERROR_INFO info;
    RFC_STRUCTURE_HANDLE source = rfc.RfcCreateStructure(head_, &info);
    ASSERT_NE(source, nullptr) << describe(info);
    ASSERT_TRUE(succeeded(rfc.RfcSetChars(source, u"KEY", u"AB", 2, &info), info));
    ASSERT_TRUE(succeeded(rfc.RfcSetString(source, u"NOTE", u"head note", 9, &info), info));
    RFC_TABLE_HANDLE sourceRows = table(source, u"ROWS");
    for (RFC_INT i = 1; i <= 3; ++i)
        ASSERT_TRUE(succeeded(rfc.RfcSetInt(rfc.RfcAppendNewRow(sourceRows, nullptr), u"ID", i, &info), info));

    RFC_FUNCTION_HANDLE function = newFunction();
    RFC_STRUCTURE_HANDLE target = nullptr;
    ASSERT_TRUE(succeeded(rfc.RfcGetStructure(function, u"IS_HEAD", &target, &info), info));
    // Taken before the copy and used after it, to show that the copy keeps handles into the target
    // valid.
    RFC_TABLE_HANDLE targetRows = table(target, u"ROWS");
    // The copy replaces the target's key, note and table rows with the source's.
    ASSERT_TRUE(succeeded(rfc.RfcSetStructure(function, u"IS_HEAD", source, &info), info));

    // The copy is independent of the source; handles into the target stay valid.
    ASSERT_TRUE(succeeded(rfc.RfcSetChars(source, u"KEY", u"ZZ", 2, &info), info));
    ASSERT_TRUE(succeeded(rfc.RfcDeleteAllRows(sourceRows, &info), info));
    RFC_CHAR key[4];
    ASSERT_TRUE(succeeded(rfc.RfcGetChars(target, u"KEY", key, 4, &info), info));
    EXPECT_EQ(std::u16string(key, 4), u"AB  ");
    SAP_UC note[32];
    unsigned length = 0;
    ASSERT_TRUE(succeeded(rfc.RfcGetString(target, u"NOTE", note, 32, &length, &info), info));
    EXPECT_EQ(u16(note), u"head note");
    // The target's rows are copies: emptying the source's table left them in place.
    EXPECT_EQ(ids(targetRows), (std::vector<RFC_INT>{1, 2, 3}));

    // A row is a structure too and can be the source of a copy into a structure of its type.
    RFC_STRUCTURE_HANDLE rowHolder = rfc.RfcCreateStructure(head_, &info);
    // A ZROW row in the target's table with ID 42, used below as a structure of the wrong type.
    RFC_STRUCTURE_HANDLE row = rfc.RfcAppendNewRow(targetRows, &info);
    rfc.RfcSetInt(row, u"ID", 42, nullptr);

    // Refused: a structure of another type, a table handle, a field that is no structure.
    RFC_STRUCTURE_HANDLE wrongType = rfc.RfcCreateStructure(row_, &info);
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcSetStructure(function, u"IS_HEAD", wrongType, &info), info));
    // A row is a ZROW structure, and IS_HEAD needs ZHEAD, so it is refused like `wrongType`.
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcSetStructure(function, u"IS_HEAD", row, &info), info));
    // A table handle passed as a structure fails the handle check, which gives RFC_INVALID_HANDLE
    // rather than RFC_INVALID_PARAMETER.
    EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, rfc.RfcSetStructure(function, u"IS_HEAD", targetRows, &info), info));
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcSetStructure(function, u"IV_COUNT", source, &info), info));
    // Only the row added above is new; none of the four refused copies touched the target.
    EXPECT_EQ(ids(targetRows), (std::vector<RFC_INT>{1, 2, 3, 42})) << "a refused copy changes nothing";

    // Structures created standalone belong to the test and can be destroyed directly, unlike child
    // containers.
    rfc.RfcDestroyStructure(wrongType, nullptr);
    rfc.RfcDestroyStructure(rowHolder, nullptr);
    rfc.RfcDestroyStructure(source, nullptr);
    rfc.RfcDestroyFunction(function, nullptr);
}

// Several threads create, fill, read and destroy their own containers over the same shared
// descriptions, while reading the descriptions themselves; the call counts stay exact.
TEST_F(StandinContainers, ThreadsShareDescriptions)
{
    // With these counts, the threads append 8 × 200 × 20 = 32 000 rows in all.
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    constexpr RFC_INT kRows = 20;
    using CallCountFn = unsigned long long (*)(const SAP_UC*);
    const auto callCount = reinterpret_cast<CallCountFn>(dlsym(StandinLibrary::shared().handle(), "PelkStandinCallCount"));
    ASSERT_NE(callCount, nullptr);
    // The count before the threads start, so appends made earlier do not affect the difference
    // checked at the end.
    const unsigned long long appendsBefore = callCount(u"RfcAppendNewRow");
    std::atomic<int> failures{0};
    std::vector<std::string> firstFailure(kThreads);
    auto work = [&](int thread) {
        auto check = [&](bool ok, const char* what) {
            // fetch_add returns the earlier total, so only the first failure over all threads
            // records its reason, in that thread's slot.
            if (!ok && failures.fetch_add(1) == 0)
                firstFailure[std::size_t(thread)] = what;
            return ok;
        };
        RFC_ERROR_INFO info;
        for (int round = 0; round < kRounds; ++round) {
            RFC_FUNCTION_HANDLE function = rfc.RfcCreateFunction(function_, &info);
            // Without a function container the thread stops, and the append count then falls short
            // of the expected total.
            if (!check(function != nullptr, "create function"))
                return;
            // Distinct for each thread and round: thread 3, round 17 gives 3017 and row IDs 3017
            // to 3036. Rounds stay below 1000, so the threads' ranges never meet.
            const RFC_INT count = thread * 1000 + round;
            check(rfc.RfcSetInt(function, u"IV_COUNT", count, &info) == RFC_OK, "set count");
            RFC_TABLE_HANDLE rows = nullptr;
            check(rfc.RfcGetTable(function, u"TT_ROWS", &rows, &info) == RFC_OK, "get table");
            for (RFC_INT i = 0; i < kRows; ++i) {
                RFC_STRUCTURE_HANDLE row = rfc.RfcAppendNewRow(rows, &info);
                // With a null row the set is skipped and counts as a failure; the NAME set below
                // then fails on the null handle too.
                check(row && rfc.RfcSetInt(row, u"ID", count + i, &info) == RFC_OK, "fill row");
                check(rfc.RfcSetChars(row, u"NAME", u"THREAD", 6, &info) == RFC_OK, "fill name");
            }
            for (RFC_INT i = 0; i < kRows; ++i) {
                RFC_INT value = -1;
                // Each row is read through the table handle after the move, so a cursor moved by
                // another thread would show as a wrong value.
                check(rfc.RfcMoveTo(rows, unsigned(i), &info) == RFC_OK
                          && rfc.RfcGetInt(rows, u"ID", &value, &info) == RFC_OK && value == count + i,
                      "read row");
            }
            RFC_FIELD_DESC field;
            // The NAME field of the shared ZROW description has ucLength 20, read while other
            // threads use the same description.
            check(rfc.RfcGetFieldDescByName(row_, u"NAME", &field, &info) == RFC_OK && field.ucLength == 20,
                  "read description");
            RFC_STRUCTURE_HANDLE structure = rfc.RfcCreateStructure(row_, &info);
            check(structure && rfc.RfcDestroyStructure(structure, &info) == RFC_OK, "structure");
            check(rfc.RfcDestroyFunction(function, &info) == RFC_OK, "destroy function");
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(work, t);
    for (std::thread& t : threads)
        t.join();
    std::string reasons;
    for (const std::string& reason : firstFailure)
        reasons += reason.empty() ? "" : reason + " ";
    EXPECT_EQ(failures.load(), 0) << reasons;
    // The difference must be exactly 32 000, so no append may be lost or counted twice under
    // concurrency.
    EXPECT_EQ(callCount(u"RfcAppendNewRow") - appendsBefore, static_cast<unsigned long long>(kThreads) * kRounds * kRows);
}
