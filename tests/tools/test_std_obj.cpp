/*
 * Tests three helpers: an owning list of TObject pointers, a string tokenizer and a growable
 * memory block. Tracked objects log their key into a shared Destructions record when destroyed,
 * and can also record whether their slot in a watched list was already null at that moment. This
 * lets the list tests check when the list frees items, in what order, and in what state. The
 * tokenizer tables run through both the empty-token and the skip-empty modes. The memory builder
 * tests follow size, capacity, position and zero-filling across writes, shrinks, removals and
 * wrapped external blocks.
 */
#include "zqError.h"
#include "zqStdObj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

// gtest picks up PrintTo overloads to show QString values as quoted text in failure messages
// instead of raw bytes.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// The ternary puts a separator before every item except the first, giving {"a", "b"}.
static void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", " : "") << '"' << list[i].toStdString() << '"';
    *os << '}';
}

namespace {

// ---- Owning object list --------------------------------------------------------------------------

// An object that records its destruction and, when asked, what its list held at that moment.
struct Destructions
{
    // Keys in the order the objects were destroyed.
    std::vector<int> keys;
    // One entry per destroyed object that watched a list: true if its slot held null while its
    // destructor ran.
    std::vector<bool> slotWasEmpty;
};

class Tracked final : public TObject
{
public:
    // list and slot are optional; without a list the destructor only logs the key.
    Tracked(int trackedKey, Destructions* log, const TObjectListZQ* list = nullptr, int slot = -1)
        : key(trackedKey), m_log(log), m_list(list), m_slot(slot)
    {
    }
    ~Tracked() override
    {
        m_log->keys.push_back(key);
        // Get raises for an index outside the list, so this lookup needs the list to keep its
        // count until every object it frees has been destroyed.
        if (m_list)
            m_log->slotWasEmpty.push_back(m_list->Get(m_slot) == nullptr);
    }

    int key;

private:
    Destructions* m_log;
    const TObjectListZQ* m_list;
    int m_slot;
};

int KeyOf(TObject* object)
{
    // The static cast does no check, so every list passed to these helpers must hold only Tracked
    // objects.
    return static_cast<Tracked*>(object)->key;
}

int CompareKeys(TObject* a, TObject* b)
{
    // The key difference serves as a three-way result; this works for the small keys used here.
    return KeyOf(a) - KeyOf(b);
}

std::vector<int> Keys(const TObjectListZQ& list)
{
    std::vector<int> keys;
    for (int i = 0; i < list.Count(); ++i)
        keys.push_back(KeyOf(list.Get(i)));
    return keys;
}

// The caller owns the returned list and must delete it or pass it to Free.
TObjectListZQ* ListOf(std::initializer_list<int> keys, Destructions* log)
{
    auto* list = new TObjectListZQ;
    for (int key : keys)
        list->Add(new Tracked(key, log));
    return list;
}

TEST(ObjectList, DestructionFreesTheObjectsAndFreeFalseLeavesThemAlive)
{
    Destructions log;
    // Deleting the list frees the items in insertion order: 1, 2, 3.
    delete ListOf({1, 2, 3}, &log);
    EXPECT_EQ(log.keys, (std::vector<int>{1, 2, 3}));

    Destructions kept;
    TObjectListZQ* list = ListOf({4, 5}, &kept);
    // The pointers are saved before Free(list, false) so they can be deleted by hand afterwards.
    std::vector<TObject*> objects{list->Get(0), list->Get(1)};
    TObjectListZQ::Free(list, false);
    EXPECT_TRUE(kept.keys.empty());
    for (TObject* object : objects)
        delete object;

    Destructions freed;
    TObjectListZQ::Free(ListOf({6}, &freed), true);
    EXPECT_EQ(freed.keys, std::vector<int>{6});
    // Free on a null list must do nothing.
    TObjectListZQ::Free(nullptr, true);
}

TEST(ObjectList, ClearFreesFromTheStartWithTheSlotAlreadyEmpty)
{
    Destructions log;
    TObjectListZQ list;
    for (int i = 0; i < 3; ++i)
        list.Add(new Tracked(i, &log, &list, i));
    list.Clear(true);
    EXPECT_EQ(log.keys, (std::vector<int>{0, 1, 2}));
    // All true: Clear nulls each slot before destroying the object in it, working from index 0
    // upward.
    EXPECT_EQ(log.slotWasEmpty, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(list.Count(), 0);

    // survivor lives on the stack, so Clear(false) must only drop the pointer.
    Tracked survivor(9, &log);
    list.Add(&survivor);
    list.Clear(false);
    EXPECT_EQ(list.Count(), 0);
    // Still three entries, so Clear(false) destroyed nothing.
    EXPECT_EQ(log.keys.size(), 3u);
}

TEST(ObjectList, RTrimRemovesFromTheEnd)
{
    Destructions log;
    std::unique_ptr<TObjectListZQ> list(ListOf({1, 2, 3, 4}, &log));
    // RTrim takes the new count; with 2 it keeps keys 1 and 2 and frees from the end, so 4 is
    // destroyed before 3.
    list->RTrim(2, true);
    EXPECT_EQ(Keys(*list), (std::vector<int>{1, 2}));
    EXPECT_EQ(log.keys, (std::vector<int>{4, 3}));

    // Saved because RTrim with false removes the item without freeing it.
    Tracked* second = static_cast<Tracked*>(list->Get(1));
    list->RTrim(1, false);
    EXPECT_EQ(Keys(*list), std::vector<int>{1});
    EXPECT_EQ(log.keys.size(), 2u);
    delete second;

    // A negative count empties the list instead of raising.
    list->RTrim(-5, true);
    EXPECT_EQ(list->Count(), 0);
}

TEST(ObjectList, HandsObjectsOverWithoutFreeing)
{
    Destructions log;
    std::unique_ptr<TObjectListZQ> list(ListOf({1, 2}, &log));
    auto* replacement = new Tracked(7, &log);
    // ExchangeObject hands the old item back without freeing it, and the unique_ptr takes
    // ownership of it.
    std::unique_ptr<TObject> old(list->ExchangeObject(replacement, 0));
    EXPECT_EQ(KeyOf(old.get()), 1);
    EXPECT_EQ(Keys(*list), (std::vector<int>{7, 2}));
    EXPECT_TRUE(log.keys.empty());
    // The lookup compares pointers, not keys, so another object with key 7 is not found.
    EXPECT_EQ(list->GetItemIndexByItem(replacement), 0);
    Tracked equalButOther(7, &log);
    EXPECT_EQ(list->GetItemIndexByItem(&equalButOther), -1);
}

TEST(ObjectList, IndexOutsideTheListRaises)
{
    Destructions log;
    std::unique_ptr<TObjectListZQ> list(ListOf({1}, &log));
    // Get accepts only 0..Count()-1.
    EXPECT_THROW((void)list->Get(1), zq::EListError);
    EXPECT_THROW((void)list->Get(-1), zq::EListError);
    // Insert accepts 0..Count(), so index 1 on a one-item list appends while 3 raises; a null item
    // is allowed.
    EXPECT_THROW(list->Insert(3, nullptr), zq::EListError);
    EXPECT_THROW((void)list->ExchangeObject(nullptr, 1), zq::EListError);
    list->Insert(1, nullptr);
    EXPECT_EQ(list->Count(), 2);
}

TEST(ObjectList, SortListOrdersManyKeysWithDuplicates)
{
    Destructions log;
    TObjectListZQ list;
    std::vector<int> keys;
    for (int i = 0; i < 500; ++i)
        keys.push_back(i % 37);
    // A fixed seed gives the same shuffled order on every run.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
    for (int key : keys)
        list.Add(new Tracked(key, &log));
    EXPECT_FALSE(list.IsSortedList(CompareKeys));

    list.SortList(CompareKeys);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(Keys(list), keys);
    EXPECT_TRUE(list.IsSortedList(CompareKeys));
}

TEST(ObjectList, SortWithAComparatorThatIsNoOrderStaysInsideTheList)
{
    // Unbounded partition scans run off the list with such a comparator.
    Destructions log;
    TObjectListZQ list;
    for (int i = 0; i < 50; ++i)
        list.Add(new Tracked(i, &log));
    // A comparator that always answers -1, or always 1, orders nothing, so the only check is that
    // keys 0..49 each remain exactly once after sorting.
    for (const int answer : {-1, 1}) {
        list.SortList([answer](TObject*, TObject*) { return answer; });
        std::vector<int> keys = Keys(list);
        std::sort(keys.begin(), keys.end());
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(keys[std::size_t(i)], i);
    }
}

TEST(ObjectList, SeekInSortedListFindsTheFirstEqualOrTheInsertionPlace)
{
    Destructions log;
    std::unique_ptr<TObjectListZQ> list(ListOf({1, 3, 3, 5}, &log));
    // For the doubled 3, index 1 is the first equal item; for the absent 4, index 3 is where it
    // would be inserted; 6 lies past every item and gets Count(), which is 4.
    struct Row
    {
        int sought;
        bool found;
        int index;
    } const rows[] = {{0, false, 0}, {1, true, 0}, {3, true, 1}, {4, false, 3}, {5, true, 3}, {6, false, 4}};
    for (const Row& row : rows) {
        Tracked sought(row.sought, &log);
        // -7 marks the output, so an index that was never written shows up.
        int index = -7;
        EXPECT_EQ(list->SeekInSortedList(index, &sought, CompareKeys), row.found) << row.sought;
        EXPECT_EQ(index, row.index) << row.sought;
        index = -7;
        // byValue compares an item with a QVariant key; the same table must give the same results
        // through the value-based search.
        const auto byValue = [](TObject* item, const QVariant& value) { return KeyOf(item) - value.toInt(); };
        EXPECT_EQ(list->SeekInSortedListByValue(index, row.sought, byValue), row.found) << row.sought;
        EXPECT_EQ(index, row.index) << row.sought;
    }

    TObjectListZQ empty;
    Tracked sought(1, &log);
    int index = -7;
    EXPECT_FALSE(empty.SeekInSortedList(index, &sought, CompareKeys));
    // An empty list reports not found, with insertion index 0.
    EXPECT_EQ(index, 0);
}

TEST(ObjectList, AddToSortedListInsertsBeforeEqualItems)
{
    Destructions log;
    std::unique_ptr<TObjectListZQ> list(ListOf({1, 3, 3, 5}, &log));
    auto* newcomer = new Tracked(3, &log);
    // The new 3 goes before the existing 3s, at the first equal place, and its index is returned.
    EXPECT_EQ(list->AddToSortedList(newcomer, CompareKeys), 1);
    EXPECT_EQ(list->Get(1), newcomer);
    // 9 is above every key, so it goes at the end, index 5, after the earlier insert made the
    // count 5.
    EXPECT_EQ(list->AddToSortedList(new Tracked(9, &log), CompareKeys), 5);
    EXPECT_EQ(Keys(*list), (std::vector<int>{1, 3, 3, 3, 5, 9}));
}

// ---- String tokenizer ----------------------------------------------------------------------------

QStringList AllTokens(TStringTokenizerZQ& tokenizer)
{
    QStringList tokens;
    // The guard stops after 100 tokens, so a tokenizer that never reports its end fails the test
    // instead of looping forever.
    for (int guard = 0; tokenizer.HasMoreTokens() && guard < 100; ++guard)
        tokens.append(tokenizer.NextToken());
    return tokens;
}

TEST(StringTokenizer, DelimiterRules)
{
    // The rows with a character listed twice in the delimiter set show it producing extra empty
    // tokens that skipping mode does not always drop, e.g. "-a" gives two empty tokens when
    // allowing but one when skipping.
    struct Row
    {
        const char* what;
        QString text;
        QString delimiters;
        QStringList allowingEmpty;
        QStringList skippingEmpty;
    } const rows[] = {
        {"empty text", "", ",", {}, {}},
        {"trailing delimiter ends the text", "a,", ",", {"a"}, {"a"}},
        {"leading delimiter", ",a", ",", {"", "a"}, {"a"}},
        {"doubled delimiter", "a,,b", ",", {"a", "", "b"}, {"a", "b"}},
        {"only delimiters", ",,", ",", {"", ""}, {}},
        {"no delimiter in the text", "abc", ",", {"abc"}, {"abc"}},
        {"two delimiter characters", "x;y,z", ";,", {"x", "y", "z"}, {"x", "y", "z"}},
        {"comma and blank", "a, b c", " ,", {"a", "", "b", "c"}, {"a", "b", "c"}},
        {"character listed twice", "a-b", "--", {"a", "", "b"}, {"a", "", "b"}},
        {"listed twice, at the start", "-a", "--", {"", "", "a"}, {"", "a"}},
        {"listed twice, twice in the text", "a-b-c", "-=-", {"a", "", "b", "", "c"}, {"a", "", "b", "", "c"}},
    };
    for (const Row& row : rows) {
        for (const bool allowEmpty : {true, false}) {
            const QStringList& expected = allowEmpty ? row.allowingEmpty : row.skippingEmpty;
            TStringTokenizerZQ tokenizer(row.text, row.delimiters, allowEmpty);
            const char* const mode = allowEmpty ? ", allowing" : ", skipping";
            // TokenCounts is checked before any token is read and must match the number of tokens
            // actually returned in the same mode.
            EXPECT_EQ(tokenizer.TokenCounts(), expected.size()) << row.what << mode;
            EXPECT_EQ(AllTokens(tokenizer), expected) << row.what << mode;
            // Past the last token, NextToken returns a null string rather than raising.
            EXPECT_EQ(tokenizer.NextToken(), QString()) << row.what;
        }
    }
}

TEST(StringTokenizer, ReportsTheDelimitersThatEndedEachToken)
{
    TStringTokenizerZQ skipping(QStringLiteral("a,,b;c"), QStringLiteral(",;"), false);
    QString delimiter;
    // In skipping mode the out-parameter receives every delimiter consumed after the token, here
    // both commas; after the final token it is empty.
    EXPECT_EQ(skipping.NextToken(delimiter), u"a");
    EXPECT_EQ(delimiter, u",,");
    EXPECT_EQ(skipping.NextToken(delimiter), u"b");
    EXPECT_EQ(delimiter, u";");
    EXPECT_EQ(skipping.NextToken(delimiter), u"c");
    EXPECT_EQ(delimiter, u"");

    TStringTokenizerZQ allowing(QStringLiteral("a,,b"), QStringLiteral(","), true);
    // When allowing empty tokens, only one comma ends "a", and the second comma starts an empty
    // token.
    allowing.SkipToken(delimiter);
    EXPECT_EQ(delimiter, u",");
}

TEST(StringTokenizer, PositionsSkipsAndCounts)
{
    TStringTokenizerZQ tokenizer(QStringLiteral("ab,cd,ef,gh,ij"), QStringLiteral(","), false);
    // The position starts at 1; after "ab" and its comma the index is 3, which is where "c" begins
    // counting from 0.
    EXPECT_EQ(tokenizer.CurSourcePos(), 1);
    EXPECT_EQ(tokenizer.NextToken(0), u"ab");
    EXPECT_EQ(tokenizer.CurSourceIndex(), 3);
    EXPECT_EQ(tokenizer.NextToken(1), u"cd");
    // TokenCounts counts every token from the start of the text, not the ones still remaining.
    EXPECT_EQ(tokenizer.TokenCounts(), 5) << "counts from the start";
    // NextToken(2) skips "ef" and returns "gh"; the earlier calls with 0 and 1 both returned the
    // very next token.
    EXPECT_EQ(tokenizer.NextToken(2), u"gh");
    // LastToken reads through to the final token and consumes it, so a second call finds nothing.
    EXPECT_EQ(tokenizer.LastToken(), u"ij");
    EXPECT_FALSE(tokenizer.HasMoreTokens());
    EXPECT_EQ(tokenizer.LastToken(), u"");

    tokenizer.InitNew(QStringLiteral("1,2,3"));
    // InitNew with text alone keeps the comma delimiter set earlier; SkipToken(2) passes "1" and
    // "2".
    tokenizer.SkipToken(2);
    EXPECT_EQ(tokenizer.NextToken(), u"3");
}

TEST(StringTokenizer, EmptyDelimitersRaiseAndKeepTheState)
{
    TStringTokenizerZQ tokenizer(QStringLiteral("a,b"), QStringLiteral(","), false);
    EXPECT_EQ(tokenizer.NextToken(), u"a");
    try {
        // An explicitly empty delimiter set raises, and the tokenizer keeps its earlier text and
        // position, so "b" still follows.
        tokenizer.InitNew(QStringLiteral("x y"), QString(), true);
        FAIL() << "no exception";
    } catch (const EOrmvaleError& error) {
        EXPECT_EQ(error.message(), u"TStringTokenizerZQ: at least one delimiter has to be definied");
    }
    EXPECT_EQ(tokenizer.NextToken(), u"b");
}

TEST(StringTokenizer, InitNewWithoutDelimitersGivesNoTokens)
{
    // A default-built tokenizer has no delimiters; InitNew with text alone then yields no tokens
    // instead of raising.
    TStringTokenizerZQ uninitialised;
    EXPECT_FALSE(uninitialised.HasMoreTokens());
    EXPECT_EQ(uninitialised.TokenCounts(), 0);

    EXPECT_NO_THROW(uninitialised.InitNew(QStringLiteral("a b")));
    EXPECT_FALSE(uninitialised.HasMoreTokens());
    EXPECT_EQ(uninitialised.TokenCounts(), 0);
    EXPECT_EQ(uninitialised.NextToken(), u"");
    EXPECT_EQ(uninitialised.LastToken(), u"");

    // Delimiters given later work as usual.
    uninitialised.InitNew(QStringLiteral("a b"), QStringLiteral(" "), false);
    EXPECT_EQ(uninitialised.NextToken(), u"a");
    EXPECT_EQ(uninitialised.NextToken(), u"b");
}

// ---- Memory builder ------------------------------------------------------------------------------

QByteArray Content(const TMemoryBuilderZQ& builder)
{
    // Copies bytes 0..Size(), so comparisons ignore capacity and anything stored behind the size.
    return QByteArray(static_cast<const char*>(builder.Memory()), builder.Size());
}

TEST(MemoryBuilder, OwnedBlockGrowsInSteps)
{
    // Owned capacity is rounded up: a size of 260 gets 8192, and Extend(10000) raises it to 16384
    // while the size stays 260.
    TMemoryBuilderZQ builder(nullptr, 260);
    EXPECT_EQ(builder.Size(), 260);
    EXPECT_EQ(builder.Capacity(), 8192);
    builder.Extend(10000);
    EXPECT_EQ(builder.Capacity(), 16384);
    EXPECT_EQ(builder.Size(), 260);
    // Clear releases the owned block, leaving capacity 0 and a null pointer.
    builder.Clear();
    EXPECT_EQ(builder.Capacity(), 0);
    EXPECT_EQ(builder.Memory(), nullptr);
}

TEST(MemoryBuilder, ReadWriteAndSeek)
{
    TMemoryBuilderZQ builder;
    EXPECT_EQ(builder.Write("hello", 5), 5);
    // A zero-length write returns 0 and changes nothing.
    EXPECT_EQ(builder.Write("x", 0), 0);
    // Seeking -2 from the end of the 5-byte content lands at 3.
    EXPECT_EQ(builder.Seek(-2, TMemoryBuilderZQ::soEnd), 3);
    char buffer[8] = {};
    // Read stops at the size and returns "lo", 2 bytes although 8 were asked; the buffer was
    // zeroed, so STREQ finds a terminator.
    EXPECT_EQ(builder.Read(buffer, 8), 2);
    EXPECT_STREQ(buffer, "lo");
    EXPECT_EQ(builder.Read(buffer, 8), 0) << "at the end";
    // A negative position is accepted, but Read and Write then do nothing and return 0.
    builder.SetPosition(-1);
    EXPECT_EQ(builder.Read(buffer, 1), 0);
    EXPECT_EQ(builder.Write("x", 1), 0);
    EXPECT_EQ(builder.Seek(1, TMemoryBuilderZQ::soBeginning), 1);
    // soCurrent adds to the current position: 1 + 2 = 3.
    EXPECT_EQ(builder.Seek(2, TMemoryBuilderZQ::soCurrent), 3);

    // Shrinking below the position pulls the position back to the new size, 2.
    builder.SetSize(2);
    EXPECT_EQ(builder.Position(), 2) << "a position beyond the new size moves to its end";
    EXPECT_EQ(Content(builder), "he");
}

TEST(MemoryBuilder, WritingBeyondTheSizeZeroesTheGap)
{
    // Shrinking keeps the block, so old bytes lie behind the size; a write beyond the size must
    // not bring them back.
    TMemoryBuilderZQ builder;
    builder.Write("abcdef", 6);
    // "bcdef" stays in the block behind size 1; the write at 4 must zero bytes 1..3 rather than
    // expose "bcd".
    builder.SetSize(1);
    builder.Seek(4, TMemoryBuilderZQ::soBeginning);
    builder.Write("!", 1);
    EXPECT_EQ(Content(builder), QByteArray("a\0\0\0!", 5));
}

// Every byte inside the size was written by the caller or is zero, however the size was reached.
TEST(MemoryBuilder, NewBytesAreZeroInAFreshBlockAndAfterAShrinkOrRemove)
{
    // A freed block full of marks, which the allocator is likely to hand out again.
    {
        TMemoryBuilderZQ used(nullptr, 8000);
        used.Fill(-1, 0xAB);
    }
    TMemoryBuilderZQ fresh(nullptr, 8000);
    // All 8000 bytes must read as zero, even if the allocator hands back the marked block.
    EXPECT_EQ(Content(fresh), QByteArray(8000, '\0')) << "fresh block";

    TMemoryBuilderZQ shrunk;
    shrunk.Write("abcdef", 6);
    shrunk.SetSize(1);
    // Growing back after the shrink must zero bytes 1..5, which still held "bcdef".
    shrunk.SetSize(6);
    EXPECT_EQ(Content(shrunk), QByteArray("a\0\0\0\0\0", 6)) << "grown after a shrink";

    TMemoryBuilderZQ removed;
    removed.Write("012345", 6);
    // Removing "23" leaves "0145", with "45" still in memory behind the size; growing to 6 must
    // zero those two bytes.
    removed.Remove(2, 2);
    removed.SetSize(6);
    EXPECT_EQ(Content(removed), QByteArray("0145\0\0", 6)) << "grown after Remove";
}

TEST(MemoryBuilder, WrappedBlockIsNeverReallocatedOrFreed)
{
    char block[16] = "0123456789";
    {
        // A wrapped block gets a capacity equal to the given size, 10, and writes go straight into
        // the caller's array.
        TMemoryBuilderZQ builder(block, 10);
        EXPECT_EQ(builder.Capacity(), 10);
        builder.Seek(2, TMemoryBuilderZQ::soBeginning);
        builder.Write("ab", 2);
        EXPECT_EQ(QByteArray(block, 10), "01ab456789");

        builder.Seek(9, TMemoryBuilderZQ::soBeginning);
        try {
            // Writing 2 bytes at position 9 needs 11 bytes, more than the capacity of 10, so the
            // builder raises instead of reallocating memory it does not own.
            builder.Write("xy", 2);
            FAIL() << "no exception";
        } catch (const zq::Exception& error) {
            EXPECT_EQ(error.message(), u"The not owned memory cannot be reallocated");
        }
        // The failed write leaves size and position as they were.
        EXPECT_EQ(builder.Size(), 10);
        EXPECT_EQ(builder.Position(), 9);
    }
    // Destroying the builder leaves the caller's array as it was after the earlier write.
    EXPECT_EQ(QByteArray(block, 10), "01ab456789");
}

TEST(MemoryBuilder, RemoveAndFill)
{
    struct Row
    {
        qint64 from;
        qint64 length;
        QByteArray expected;
    } const rows[] = {
        {2, 3, "01567"}, {6, 5, "012345"}, {8, 1, "01234567"}, {9, 1, "01234567"}, {0, 8, ""}, {-1, 2, "01234567"},
    };
    for (const Row& row : rows) {
        TMemoryBuilderZQ builder;
        builder.Write("01234567", 8);
        builder.Remove(row.from, row.length);
        EXPECT_EQ(Content(builder), row.expected) << row.from << "," << row.length;
    }

    TMemoryBuilderZQ builder;
    builder.Write("0123", 4);
    // Fill writes from the start of the content, not from the position (which is 4 after the
    // write), and never grows past the size: 100 still gives four bytes.
    builder.Fill(2, '-');
    EXPECT_EQ(Content(builder), "--23");
    builder.Fill(100, '+');
    EXPECT_EQ(Content(builder), "++++");
}

TEST(MemoryBuilder, TextAndTransfer)
{
    const char16_t withZero[] = u"ab\0cd";
    TMemoryBuilderZQ builder;
    // sizeof gives 12 bytes: six UTF-16 units, including the embedded and the terminating zero.
    builder.Write(withZero, sizeof withZero);
    // ToString reads the content as UTF-16 up to the first zero unit.
    EXPECT_EQ(builder.ToString(), u"ab");

    // A block without a terminator: the text ends at the size, not in memory behind it.
    char16_t unterminated[3] = {u'x', u'y', u'z'};
    // A size of 4 bytes covers two UTF-16 units, so "z" lies beyond the size.
    TMemoryBuilderZQ wrapped(unterminated, 4);
    EXPECT_EQ(wrapped.ToString(), u"xy");

    builder.Seek(0, TMemoryBuilderZQ::soBeginning);
    // TransferHMemory returns the whole content even though the position is 0, and moves the
    // position to the end.
    const QByteArray copy = builder.TransferHMemory();
    EXPECT_EQ(copy, QByteArray(reinterpret_cast<const char*>(withZero), sizeof withZero));
    EXPECT_EQ(builder.Position(), builder.Size());
}

} // namespace
