// Owning object list, string tokenizer and memory builder.
#include "zqStdObj.h"

#include "zqError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

// ---- Owning object list --------------------------------------------------------------------------

TObjectListZQ::~TObjectListZQ()
{
    // The list owns what it holds, so destroying it deletes every object still in it.
    FreeAll();
}

// A null list is ignored. Without freeObjects the pointers are dropped first, so the destructor's
// FreeAll finds nothing and the objects stay with the caller.
void TObjectListZQ::Free(TObjectListZQ* list, bool freeObjects)
{
    if (!list)
        return;
    if (!freeObjects)
        list->FItems.clear();
    delete list;
}

// Access passes Count() as the limit. Insert passes Count() + 1 so that appending at the end is
// allowed: with 3 items, index 3 is accepted and index 4 throws.
void TObjectListZQ::CheckIndex(int index, int limit) const
{
    if (index < 0 || index >= limit)
        throw zq::EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

TObject* TObjectListZQ::Get(int index) const
{
    CheckIndex(index, Count());
    return FItems[std::size_t(index)];
}

void TObjectListZQ::Put(int index, TObject* object)
{
    CheckIndex(index, Count());
    FItems[std::size_t(index)] = object;
}

int TObjectListZQ::Add(TObject* object)
{
    FItems.push_back(object);
    return Count() - 1;
}

void TObjectListZQ::Insert(int index, TObject* object)
{
    CheckIndex(index, Count() + 1);
    FItems.insert(FItems.begin() + index, object);
}

void TObjectListZQ::Delete(int index)
{
    CheckIndex(index, Count());
    // Only the pointer leaves the list; the object is not deleted.
    FItems.erase(FItems.begin() + index);
}

void TObjectListZQ::FreeAll()
{
    // The slot is emptied before its object goes, so a destructor that looks at the list never
    // meets a freed object.
    for (TObject*& slot : FItems)
        delete std::exchange(slot, nullptr);
    FItems.clear();
}

void TObjectListZQ::Clear(bool freeObjects)
{
    if (freeObjects)
        FreeAll();
    else
        FItems.clear();
}

void TObjectListZQ::RTrim(int downToCount, bool freeObjects)
{
    // The Count() > 0 test stops a negative downToCount from popping an empty vector. Example: 5
    // items and downToCount 2 remove indexes 4, 3 and 2, in that order.
    while (Count() > downToCount && Count() > 0) {
        TObject* last = FItems.back();
        FItems.pop_back();
        if (freeObjects)
            delete last;
    }
}

int TObjectListZQ::GetItemIndexByItem(const TObject* object) const
{
    // Matches by pointer identity and returns the first slot holding it.
    const auto found = std::find(FItems.begin(), FItems.end(), object);
    return found == FItems.end() ? -1 : int(found - FItems.begin());
}

namespace {

// Hoare partition around the middle element. The scans are bounded by the range, so a comparator
// that is not a consistent order cannot run them off the list; recursion goes into the smaller
// part, so the stack stays logarithmic.
void QuickSort(std::vector<TObject*>& items, qsizetype low, qsizetype high, const TObjectListCompareFuncZQ& compare)
{
    // The loop takes the place of recursion on the larger part after each partition.
    while (low < high) {
        qsizetype i = low;
        qsizetype j = high;
        // The pivot is held as a pointer value, so swaps that move its slot do not change what the
        // scans compare against.
        TObject* const pivot = items[std::size_t((low + high) / 2)];
        do {
            while (i < high && compare(items[std::size_t(i)], pivot) < 0)
                ++i;
            while (j > low && compare(items[std::size_t(j)], pivot) > 0)
                --j;
            if (i <= j) {
                std::swap(items[std::size_t(i)], items[std::size_t(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        // Recurse into the smaller side and keep looping on the larger one. Equal items may change
        // their order, so the sort is not stable.
        if (j - low < high - i) {
            QuickSort(items, low, j, compare);
            low = i;
        } else {
            QuickSort(items, i, high, compare);
            high = j;
        }
    }
}

} // namespace

void TObjectListZQ::SortList(const TObjectListCompareFuncZQ& compare)
{
    if (FItems.size() > 1)
        QuickSort(FItems, 0, qsizetype(FItems.size()) - 1, compare);
}

bool TObjectListZQ::IsSortedList(const TObjectListCompareFuncZQ& compare) const
{
    // Only adjacent pairs are checked, and equal neighbours pass. An empty or one-item list counts
    // as sorted.
    for (std::size_t i = 1; i < FItems.size(); ++i)
        if (compare(FItems[i - 1], FItems[i]) > 0)
            return false;
    return true;
}

namespace {

// Works as a lower bound. Index ends at the first position whose comparison is not negative, which
// is also the insertion point. Example: results -1,-1,0,0,1 give index 2 and true. An empty list
// gives index 0 and false.
template <typename CompareAt>
bool BinarySeek(int count, int& index, const CompareAt& compareAt)
{
    int low = 0;
    int high = count - 1;
    bool found = false;
    while (low <= high) {
        // Written this way so that low + high cannot overflow.
        const int middle = low + (high - low) / 2;
        const int result = compareAt(middle);
        if (result < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            // A match keeps the search moving left, so index lands on the first of several equal
            // items.
            if (result == 0)
                found = true;
        }
    }
    index = low;
    return found;
}

} // namespace

bool TObjectListZQ::SeekInSortedList(int& index, TObject* seekForObject, const TObjectListCompareFuncZQ& compare) const
{
    // A negative compare result means the list item sorts before seekForObject.
    return BinarySeek(Count(), index,
                      [&](int at) { return compare(FItems[std::size_t(at)], seekForObject); });
}

bool TObjectListZQ::SeekInSortedListByValue(int& index, const QVariant& value,
                                            const TObjectListCompareFuncToValueZQ& compare) const
{
    return BinarySeek(Count(), index, [&](int at) { return compare(FItems[std::size_t(at)], value); });
}

int TObjectListZQ::AddToSortedList(TObject* object, const TObjectListCompareFuncZQ& compare)
{
    int index = 0;
    // Whether a match was found does not matter here. Index is the position before the first equal
    // item, so the new object goes ahead of its equals.
    SeekInSortedList(index, object, compare);
    Insert(index, object);
    return index;
}

TObject* TObjectListZQ::ExchangeObject(TObject* newObject, int itemIndex)
{
    CheckIndex(itemIndex, Count());
    // The old pointer goes back to the caller; the list does not delete it.
    return std::exchange(FItems[std::size_t(itemIndex)], newObject);
}

// ---- String tokenizer ----------------------------------------------------------------------------

TStringTokenizerZQ::TStringTokenizerZQ() = default;

TStringTokenizerZQ::TStringTokenizerZQ(const QString& delimChars, bool allowEmptyToken)
{
    InitNew(QString(), delimChars, allowEmptyToken);
}

TStringTokenizerZQ::TStringTokenizerZQ(const QString& string, const QString& delimChars, bool allowEmptyToken)
{
    InitNew(string, delimChars, allowEmptyToken);
}

void TStringTokenizerZQ::InitNew(const QString& string, const QString& delimChars, bool allowEmptyToken)
{
    // The error is raised before any field changes.
    if (delimChars.isEmpty())
        RaiseOrmvaleError(QStringLiteral("TStringTokenizerZQ: at least one delimiter has to be definied"));
    FDelimChars = delimChars;
    FSkipEmptyTokens = !allowEmptyToken;
    InitNew(string);
}

void TStringTokenizerZQ::InitNew(const QString& string)
{
    FString = string;
    FChain.clear();
    if (FDelimChars.isEmpty()) {
        // Only a tokenizer made without delimiters gets here: it has no tokens.
        FHasMoreTokens = false;
        FCurSourcePos = FString.size() + 1;
        return;
    }
    FChain.reserve(std::size_t(FDelimChars.size()));
    // Each delimiter enters at the head with position 0; the advance finds its first occurrence
    // and moves it to its place (or drops it when the character does not occur).
    for (const QChar delimiter : std::as_const(FDelimChars)) {
        FChain.insert(FChain.begin(), DelimiterData{delimiter, 0});
        FHasMoreTokens = true;
        Advance();
    }
    if (FSkipEmptyTokens)
        SkipEmpty(nullptr);
}

void TStringTokenizerZQ::Advance()
{
    if (FChain.empty()) {
        FCurSourcePos = FString.size() + 1;
    } else {
        // The chain is kept ordered by one-based position, so its head is the delimiter that ends
        // the current token.
        DelimiterData& head = FChain.front();
        // The next token starts one character after that delimiter.
        FCurSourcePos = head.pos + 1;
        // One-based position p + 1 is the zero-based index p.
        const qsizetype found = FString.indexOf(head.delimiter, head.pos);
        // A delimiter that does not occur again leaves the chain, so later searches skip it.
        if (found < 0) {
            FChain.erase(FChain.begin());
        } else {
            const qsizetype q = found + 1;
            head.pos = q;
            if (FChain.size() > 1 && FChain[1].pos <= q) {
                // Behind the second record in any case (a duplicate character stands at the same
                // place), then behind every record that occurs before q.
                std::size_t behind = 2;
                while (behind < FChain.size() && FChain[behind].pos < q)
                    ++behind;
                std::rotate(FChain.begin(), FChain.begin() + 1, FChain.begin() + qsizetype(behind));
            }
        }
    }
    // A delimiter in the last position leaves FCurSourcePos at size + 1, so "A," yields only "A"
    // and no trailing empty token. An empty string has no tokens.
    FHasMoreTokens = FString.size() >= FCurSourcePos;
}

void TStringTokenizerZQ::SkipEmpty(QString* delimiters)
{
    // A head that stands at the start of the current token would give an empty token. It is
    // consumed instead, and its character is added to the reported delimiters, so "A,;B" gives "A"
    // with the delimiter ",;".
    while (FHasMoreTokens && !FChain.empty() && FChain.front().pos == FCurSourcePos) {
        if (delimiters)
            delimiters->append(FChain.front().delimiter);
        Advance();
    }
}

QString TStringTokenizerZQ::Take(QString* delimiter)
{
    QString token;
    QString ended;
    if (FChain.empty()) {
        // With no delimiter left, the token is the rest of the string from the zero-based start
        // FCurSourcePos - 1.
        if (FCurSourcePos - 1 < FString.size())
            token = FString.mid(FCurSourcePos - 1);
    } else {
        // A length of 0 means a delimiter right at the token start, which gives an empty token.
        const qsizetype length = FChain.front().pos - FCurSourcePos;
        if (length > 0)
            token = FString.mid(FCurSourcePos - 1, length);
        ended = FChain.front().delimiter;
    }
    Advance();
    if (FSkipEmptyTokens)
        SkipEmpty(&ended);
    if (delimiter)
        *delimiter = ended;
    return token;
}

QString TStringTokenizerZQ::NextToken()
{
    return Take(nullptr);
}

QString TStringTokenizerZQ::NextToken(QString& delimiter)
{
    return Take(&delimiter);
}

QString TStringTokenizerZQ::NextToken(int tokenIndexFromCurrent)
{
    // An index of 1 or less returns the next token; 3 skips two tokens and returns the third.
    if (tokenIndexFromCurrent > 1)
        SkipToken(tokenIndexFromCurrent - 1);
    return Take(nullptr);
}

void TStringTokenizerZQ::SkipToken()
{
    Take(nullptr);
}

void TStringTokenizerZQ::SkipToken(int noOfTokens)
{
    for (int i = 0; i < noOfTokens; ++i)
        Take(nullptr);
}

void TStringTokenizerZQ::SkipToken(QString& delimiter)
{
    Take(&delimiter);
}

QString TStringTokenizerZQ::LastToken()
{
    QString last;
    // Consumes every remaining token and returns "" when none was left.
    while (FHasMoreTokens)
        last = Take(nullptr);
    return last;
}

int TStringTokenizerZQ::TokenCounts() const
{
    if (FDelimChars.isEmpty())
        return 0;
    // Counting runs on a fresh tokenizer over the whole string with the same delimiters and
    // empty-token rule. The count is therefore independent of this tokenizer's position, which it
    // does not move.
    TStringTokenizerZQ counter(FString, FDelimChars, !FSkipEmptyTokens);
    int count = 0;
    while (counter.HasMoreTokens()) {
        counter.SkipToken();
        ++count;
    }
    return count;
}

// ---- Memory builder ------------------------------------------------------------------------------

namespace {
// Owned capacity is rounded up to a multiple of this.
constexpr qint64 kMemoryDelta = 8192;
} // namespace

TMemoryBuilderZQ::TMemoryBuilderZQ(void* memory, qint64 size)
{
    // A caller's block is used as it is, with size and capacity both equal to the given size. Any
    // call that needs another capacity then throws.
    if (memory) {
        FMemory = memory;
        FSize = FCapacity = std::max<qint64>(size, 0);
        FOwnMemory = false;
    } else {
        SetSize(size);
    }
}

TMemoryBuilderZQ::~TMemoryBuilderZQ()
{
    if (FOwnMemory)
        std::free(FMemory);
}

void TMemoryBuilderZQ::SetCapacity(qint64 newCapacity)
{
    qint64 capacity = newCapacity;
    // A request equal to the current size is taken exactly, without rounding. Otherwise 10000
    // becomes (10000 + 8191) / 8192 * 8192 = 16384.
    if (capacity > 0 && capacity != FSize) {
        // Keeps the rounding addition from overflowing.
        if (capacity > std::numeric_limits<qint64>::max() - (kMemoryDelta - 1))
            throw zq::EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
        capacity = (capacity + kMemoryDelta - 1) / kMemoryDelta * kMemoryDelta;
    }
    // Returning here is what lets an unowned block pass when the capacity does not change.
    if (capacity == FCapacity)
        return;
    if (!FOwnMemory)
        throw zq::Exception(QStringLiteral("The not owned memory cannot be reallocated"));
    if (capacity == 0) {
        std::free(FMemory);
        FMemory = nullptr;
    } else {
        // On a platform whose size_t is narrower than qint64.
        if (quint64(capacity) > std::numeric_limits<std::size_t>::max())
            throw zq::EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
        // If realloc fails the old block stays valid and FMemory is unchanged; the content is kept
        // up to the smaller size.
        void* grown = std::realloc(FMemory, std::size_t(capacity));
        if (!grown)
            throw zq::EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
        FMemory = grown;
    }
    FCapacity = capacity;
}

void TMemoryBuilderZQ::SetSize(qint64 newSize)
{
    newSize = std::max<qint64>(newSize, 0);
    const qint64 oldPosition = FPosition;
    // Shrinking also releases capacity, down to the rounded new size.
    SetCapacity(newSize);
    // Bytes that join the size are zero: a fresh block, or one that grows again after a shrink or
    // a Remove, would otherwise show what the allocation or the old content left there.
    if (newSize > FSize)
        std::memset(static_cast<char*>(FMemory) + FSize, 0, std::size_t(newSize - FSize));
    FSize = newSize;
    // A position beyond the new end is pulled back to it.
    if (oldPosition > newSize)
        FPosition = newSize;
}

qint64 TMemoryBuilderZQ::Read(void* buffer, qint64 count)
{
    // Seek allows a negative position, and reading from one returns nothing.
    if (FPosition < 0 || count < 0)
        return 0;
    // A position at or past the end gives available <= 0, so nothing is read.
    const qint64 available = std::min(FSize - FPosition, count);
    if (available <= 0)
        return 0;
    std::memcpy(buffer, static_cast<const char*>(FMemory) + FPosition, std::size_t(available));
    FPosition += available;
    return available;
}

qint64 TMemoryBuilderZQ::Write(const void* buffer, qint64 count)
{
    if (count <= 0 || FPosition < 0)
        return 0;
    if (FPosition > std::numeric_limits<qint64>::max() - count)
        throw zq::EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
    const qint64 end = FPosition + count;
    if (end > FSize) {
        // Capacity grows, rounded, only when the write goes past it.
        if (end > FCapacity)
            SetCapacity(end);
        // The gap would otherwise expose whatever the allocation held before.
        if (FPosition > FSize)
            std::memset(static_cast<char*>(FMemory) + FSize, 0, std::size_t(FPosition - FSize));
        FSize = end;
    }
    std::memcpy(static_cast<char*>(FMemory) + FPosition, buffer, std::size_t(count));
    FPosition = end;
    return count;
}

qint64 TMemoryBuilderZQ::Seek(qint64 offset, TSeekOrigin origin)
{
    // The position is not clamped here; Read and Write treat out-of-range positions themselves.
    // With soEnd, a negative offset counts back from the end.
    switch (origin) {
    case soBeginning:
        FPosition = offset;
        break;
    case soCurrent:
        FPosition += offset;
        break;
    case soEnd:
        FPosition = FSize + offset;
        break;
    }
    return FPosition;
}

void TMemoryBuilderZQ::Clear()
{
    // Frees an owned block. On a caller's block with a nonzero capacity this throws.
    SetCapacity(0);
    FSize = 0;
    FPosition = 0;
}

void TMemoryBuilderZQ::Extend(qint64 length)
{
    // Only grows the capacity; the size and content stay as they are.
    if (length > FCapacity)
        SetCapacity(length);
}

void TMemoryBuilderZQ::Fill(qint64 length, quint8 ch)
{
    // A negative length, or one past the size, fills the whole content. The size and position do
    // not change.
    if (length < 0 || length > FSize)
        length = FSize;
    if (length > 0)
        std::memset(FMemory, ch, std::size_t(length));
}

void TMemoryBuilderZQ::Remove(qint64 from, qint64 length)
{
    if (from < 0 || length <= 0 || from >= FSize)
        return;
    // Example: size 10 and Remove(8, 5) cut 2 bytes, leaving size 8. Capacity and position stay
    // unchanged.
    length = std::min(length, FSize - from);
    char* const base = static_cast<char*>(FMemory);
    std::memmove(base + from, base + from + length, std::size_t(FSize - from - length));
    FSize -= length;
}

QByteArray TMemoryBuilderZQ::TransferHMemory()
{
    QByteArray copy(FSize, Qt::Uninitialized);
    // Reads from the start, so the position ends at FSize afterwards. The block stays with the
    // builder.
    FPosition = 0;
    Read(copy.data(), FSize);
    return copy;
}

QString TMemoryBuilderZQ::ToString() const
{
    // The bytes are taken as UTF-16 units in host byte order; an odd last byte is ignored, so size
    // 7 gives 3 units.
    const qsizetype units = qsizetype(FSize / 2);
    // The block may be a caller's and need not be aligned for char16_t.
    QString text(units, Qt::Uninitialized);
    if (units > 0)
        std::memcpy(text.data(), FMemory, std::size_t(units) * sizeof(char16_t));
    // The text ends at the first zero unit.
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0)
        text.truncate(zero);
    return text;
}
