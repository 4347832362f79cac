#pragma once
// The maker's standard objects: an owning object list, a string tokenizer over a set of delimiter
// characters and a growable memory stream (the "memory builder").
//
// Thread rule: objects of this unit belong to one thread at a time; there are no locks.

#include "host/zqHostExceptions.h"
#include "host/zqHostObject.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

// ---- Owning object list --------------------------------------------------------------------------

/// Negative: item1 before item2; zero: equal; positive: item1 after item2.
using TObjectListCompareFuncZQ = std::function<int(TObject* item1, TObject* item2)>;
/// The same answer for an item against a value.
using TObjectListCompareFuncToValueZQ = std::function<int(TObject* item, const QVariant& value)>;

/// A list of object pointers that owns its objects: destroying the list frees every object still
/// in it. Slots may hold null. Put, Delete and ExchangeObject hand objects over without freeing
/// them, as the host's untyped list does. An index outside the list raises zq::EListError.
class TObjectListZQ : public TObject
{
public:
    TObjectListZQ() = default;
    ~TObjectListZQ() override;
    TObjectListZQ(const TObjectListZQ&) = delete;
    TObjectListZQ& operator=(const TObjectListZQ&) = delete;

    /// Destroys the list; with freeObjects false its objects stay alive (their owner is then the
    /// caller). A null list is left alone.
    static void Free(TObjectListZQ* list, bool freeObjects);

    [[nodiscard]] int Count() const { return int(FItems.size()); }
    [[nodiscard]] TObject* Get(int index) const;
    /// Stores the object at the index; the object that stood there is not freed.
    void Put(int index, TObject* object);
    int Add(TObject* object);
    /// Inserts at 0..Count.
    void Insert(int index, TObject* object);
    /// Removes the slot without freeing its object.
    void Delete(int index);

    /// Empties the list; with freeObjects each object is freed from index 0 upward, its slot set to
    /// null before it is freed.
    virtual void Clear(bool freeObjects);
    /// Removes items from the end down to the count, freeing them when asked.
    void RTrim(int downToCount, bool freeObjects);
    /// Index of the very object (not an equal one), -1 when absent.
    [[nodiscard]] int GetItemIndexByItem(const TObject* object) const;

    /// Quicksort in place; equal items keep no particular order.
    void SortList(const TObjectListCompareFuncZQ& compare);
    /// No neighbouring pair compares greater than zero.
    [[nodiscard]] bool IsSortedList(const TObjectListCompareFuncZQ& compare) const;
    /// Binary search of a sorted list, the comparator applied as (item, sought object). index
    /// receives the first item that does not compare below the sought object: the first equal one,
    /// else the insertion place. Answers whether an item compared equal.
    bool SeekInSortedList(int& index, TObject* seekForObject, const TObjectListCompareFuncZQ& compare) const;
    bool SeekInSortedListByValue(int& index, const QVariant& value,
                                 const TObjectListCompareFuncToValueZQ& compare) const;
    /// Inserts before the items that compare equal and answers the index.
    int AddToSortedList(TObject* object, const TObjectListCompareFuncZQ& compare);
    /// Stores the new object at the index and answers the old one, which is not freed.
    TObject* ExchangeObject(TObject* newObject, int itemIndex);

private:
    void CheckIndex(int index, int limit) const;
    void FreeAll();

    std::vector<TObject*> FItems;
};

// ---- String tokenizer ----------------------------------------------------------------------------

/// Splits a string at any of a set of delimiter characters. Each character of the delimiter string
/// is one delimiter, duplicates included: a character listed twice ends a token twice at the same
/// place, which yields one extra empty token there even when empty tokens are skipped (the
/// converter's rule syntax relies on this). A delimiter at the very end ends the text without an
/// empty token. Positions are one-based, indexes zero-based.
///
/// Each delimiter character is searched again only when its previous occurrence has been passed,
/// so a string is scanned once per delimiter character.
class TStringTokenizerZQ final : public TObject
{
public:
    /// No string and no delimiters: no tokens until InitNew.
    TStringTokenizerZQ();
    TStringTokenizerZQ(const QString& delimChars, bool allowEmptyToken);
    TStringTokenizerZQ(const QString& string, const QString& delimChars, bool allowEmptyToken);

    /// Raises EOrmvaleError "TStringTokenizerZQ: at least one delimiter has to be definied" for an
    /// empty delimiter string, leaving the tokenizer as it was.
    void InitNew(const QString& string, const QString& delimChars, bool allowEmptyToken);
    /// Starts over on another string with the same delimiters; a tokenizer that has none yet has
    /// no tokens.
    void InitNew(const QString& string);

    [[nodiscard]] bool HasMoreTokens() const { return FHasMoreTokens; }
    /// The current token, then advances; "" when no token remains.
    QString NextToken();
    /// As NextToken; delimiter receives the character that ended the token ("" at the end of the
    /// string) followed, when empty tokens are skipped, by the delimiters skipped behind it.
    QString NextToken(QString& delimiter);
    /// Skips tokenIndexFromCurrent - 1 tokens and answers the next one (0 and 1 alike).
    QString NextToken(int tokenIndexFromCurrent);
    void SkipToken();
    void SkipToken(int noOfTokens);
    void SkipToken(QString& delimiter);
    /// Reads all remaining tokens and answers the last; "" when none remains.
    QString LastToken();
    /// Tokens of the whole string under the same delimiters and skip flag, wherever the tokenizer
    /// stands.
    [[nodiscard]] int TokenCounts() const;

    [[nodiscard]] int CurSourcePos() const { return int(FCurSourcePos); }
    [[nodiscard]] int CurSourceIndex() const { return int(FCurSourcePos) - 1; }
    [[nodiscard]] bool SkipEmptyTokens() const { return FSkipEmptyTokens; }
    void SetSkipEmptyTokens(bool skip) { FSkipEmptyTokens = skip; }

private:
    // One delimiter character and the one-based position of its next occurrence at or behind the
    // current token. The chain is kept sorted by position; its head ends the current token. A
    // vector stands in for the linked records: the chain is as short as the delimiter string.
    struct DelimiterData
    {
        QChar delimiter;
        qsizetype pos;
    };

    void Advance();
    void SkipEmpty(QString* delimiters);
    QString Take(QString* delimiter);

    QString FString;
    QString FDelimChars;
    std::vector<DelimiterData> FChain;
    qsizetype FCurSourcePos = 1;
    bool FSkipEmptyTokens = true;
    bool FHasMoreTokens = false;
};

// ---- Memory builder ------------------------------------------------------------------------------

/// A memory stream that either owns a growable block or wraps a caller's block without owning it.
/// The position may lie beyond the size. Capacity changes: a requested capacity above 0 that
/// differs from the size is rounded up to a multiple of 8192 bytes; a wrapped block raises
/// zq::Exception "The not owned memory cannot be reallocated" when its capacity would change; a
/// failed allocation raises zq::EStreamError "Out of memory while expanding memory stream". Size
/// and position stay as they were when a change fails.
///
/// There is no stream base class here yet: the class offers the stream operations itself.
class TMemoryBuilderZQ final : public TObject
{
public:
    enum TSeekOrigin { soBeginning, soCurrent, soEnd };

    /// With a block: wraps it (capacity and size both size, position 0). Without: owns a new block
    /// of the size (capacity rounded as above), zero-filled.
    explicit TMemoryBuilderZQ(void* memory = nullptr, qint64 size = 0);
    ~TMemoryBuilderZQ() override;
    TMemoryBuilderZQ(const TMemoryBuilderZQ&) = delete;
    TMemoryBuilderZQ& operator=(const TMemoryBuilderZQ&) = delete;

    [[nodiscard]] void* Memory() const { return FMemory; }
    [[nodiscard]] qint64 Size() const { return FSize; }
    [[nodiscard]] qint64 Capacity() const { return FCapacity; }
    [[nodiscard]] qint64 Position() const { return FPosition; }
    void SetPosition(qint64 position) { FPosition = position; }

    /// Sets the capacity for the size, then the size (a negative size counts as 0); bytes added to
    /// the size are zero. A position beyond the new size moves to its end.
    void SetSize(qint64 newSize);
    /// Copies up to count bytes from the position and advances; 0 for a negative position or count
    /// or a position at or beyond the size.
    qint64 Read(void* buffer, qint64 count);
    /// Writes count bytes at the position, growing the size (and capacity) as needed, and answers
    /// count; 0 for a count of 0 or less or a negative position. Bytes between the old size and a
    /// position beyond it become zero.
    qint64 Write(const void* buffer, qint64 count);
    /// No bounds check; answers the new position.
    qint64 Seek(qint64 offset, TSeekOrigin origin);

    /// Capacity, size and position become 0.
    void Clear();
    /// Makes the capacity at least length bytes (an absolute size).
    void Extend(qint64 length);
    /// Sets the first length bytes to ch; a negative length or one beyond the size fills the size.
    void Fill(qint64 length, quint8 ch);
    /// Cuts length bytes out at the zero-based offset from; nothing when from is at or beyond the
    /// size, a block reaching past the end is cut there.
    void Remove(qint64 from, qint64 length);
    /// A copy of the whole stream; the position ends at the end. Stands in for the movable global
    /// memory handle of the Windows version, which Linux has no use for.
    [[nodiscard]] QByteArray TransferHMemory();
    /// The UTF-16 text from the start of the block up to its first zero character, read no further
    /// than the size: a block without a terminator gives its whole content instead of whatever
    /// memory lies behind it.
    [[nodiscard]] QString ToString() const;

private:
    void SetCapacity(qint64 newCapacity);

    void* FMemory = nullptr;
    qint64 FSize = 0;
    qint64 FPosition = 0;
    qint64 FCapacity = 0;
    bool FOwnMemory = true;
};
