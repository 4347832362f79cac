// Helper routines, name-value lists, multicast events, the string builder and callback thunks.
#include "zqDruvCoreBaseClasses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <utility>

// The null result for an empty string is checked first; for "ab" the unit at index 2 is read, so
// the returned buffer must hold size() + 1 units and end in a zero.
TEST(CoreHelpers, StrToAPIStrGivesNullForEmpty)
{
    EXPECT_EQ(DruvStrToAPIStr(QString()), nullptr);
    const QString text = QStringLiteral("ab");
    ASSERT_NE(DruvStrToAPIStr(text), nullptr);
    EXPECT_EQ(DruvStrToAPIStr(text)[2], u'\0');
}

TEST(CoreHelpers, PadLeftAndTrimString)
{
    // The length is a target, not a minimum: a longer text is cut and keeps its leading
    // characters, so "123" at 2 gives "12", and an equal length returns the text unchanged.
    EXPECT_EQ(DruvPadLeft(QStringLiteral("123"), 5, u'0'), QStringLiteral("00123"));
    EXPECT_EQ(DruvPadLeft(QStringLiteral("123"), 2, u'0'), QStringLiteral("12"));
    EXPECT_EQ(DruvPadLeft(QStringLiteral("123"), 3, u'0'), QStringLiteral("123"));

    // Each case trims "ABCDEF": keepStart false keeps the last 4 ("CDEF"), true keeps the first 4
    // ("ABCD"), and a length of 10 above the size 6 leaves the text whole.
    struct Case { int length; bool keepStart; const char* expected; };
    for (const Case& c : {Case{4, false, "CDEF"}, Case{4, true, "ABCD"}, Case{10, true, "ABCDEF"}}) {
        QString value = QStringLiteral("ABCDEF");
        DruvTrimString(value, c.length, c.keepStart);
        EXPECT_EQ(value, QString::fromLatin1(c.expected)) << c.length << ' ' << c.keepStart;
    }
    // An empty string gives a blank; otherwise only the first character counts.
    EXPECT_EQ(DruvStrToCh(QString()), QChar(u' '));
    EXPECT_EQ(DruvStrToCh(QStringLiteral("xy")), QChar(u'x'));
}

TEST(CoreHelpers, ConvertToStringTrimsAndReadsWholeUnits)
{
    // The length passed is in bytes: 6 bytes are the three units of "AB " (the terminator is not
    // read), and the trailing 0x20 from the set is trimmed.
    const auto blank = DruvCharSet({0x20});
    const char16_t ab[] = u"AB ";
    QString result;
    EXPECT_TRUE(DruvConvertToString(ab, 6, blank, result));
    EXPECT_EQ(result, QStringLiteral("AB"));

    // Two blanks are 4 bytes; with nothing left after trimming the call answers false and clears
    // the result, so an earlier value does not survive.
    const char16_t blanks[] = u"  ";
    EXPECT_FALSE(DruvConvertToString(blanks, 4, blank, result));
    EXPECT_TRUE(result.isEmpty());

    // 5 bytes hold two whole units (5 / 2 = 2), so the blank is not read at all; with an empty set
    // nothing would have been trimmed anyway.
    EXPECT_TRUE(DruvConvertToString(ab, 5, DruvCharSet({}), result)); // an odd last byte is ignored
    EXPECT_EQ(result, QStringLiteral("AB"));

    // 0x120 has the same low byte as the blank 0x20, so a check on the low byte alone would trim
    // it; the expected size 2 shows both units stay.
    const char16_t high[] = {u'A', char16_t(0x120), 0};
    EXPECT_TRUE(DruvConvertToString(high, 4, DruvCharSet({0x20}), result)); // units above 255 never trim
    EXPECT_EQ(result.size(), 2);
}

TEST(CoreHelpers, ReverseBytesInPlaceAndApart)
{
    // The source is passed by reference and ends up pointing at the destination; here source and
    // destination are the same buffer, so the 4 bytes are swapped end for end in place.
    unsigned char buffer[] = {1, 2, 3, 4};
    const void* source = buffer;
    DruvReverseBytes(source, buffer, 4);
    EXPECT_EQ(source, static_cast<const void*>(buffer));
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[3], 1);

    // With separate buffers and an odd count of 3 the middle byte stays in the middle, and source
    // is repointed at to, not left at from.
    const unsigned char from[] = {1, 2, 3};
    unsigned char to[3] = {};
    source = from;
    DruvReverseBytes(source, to, 3);
    EXPECT_EQ(to[0], 3);
    EXPECT_EQ(to[2], 1);
    EXPECT_EQ(source, static_cast<const void*>(to));
}

TEST(CoreHelpers, NameValuesToString)
{
    // The separator follows every value when the second argument is false ("a; b; ") and only goes
    // between values when it is true ("a; b"); a null value list gives an empty string.
    const QStringList values{QStringLiteral("a"), QStringLiteral("b")};
    TPelkNameValuesZQ row(QStringLiteral("row"), &values);
    EXPECT_EQ(row.ValuesToString(QStringLiteral("; "), false), QStringLiteral("a; b; "));
    EXPECT_EQ(row.ValuesToString(QStringLiteral("; "), true), QStringLiteral("a; b"));
    EXPECT_EQ(TPelkNameValuesZQ(QStringLiteral("x"), nullptr).ValuesToString(QStringLiteral(";"), true), QString());

    // Adding the same name twice keeps two entries rather than merging them; the second Add stores
    // a whole QStringList, read back by Items(1).Values().
    TDruvNameValuesListZQ list;
    list.Add(QStringLiteral("n"), QStringLiteral("1"));
    list.Add(QStringLiteral("n"), values);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(1).Values(), values);
}

TEST(CoreHelpers, PlatformTexts)
{
    // C_Native follows the build's pointer size, so the expected value is chosen by sizeof(void*).
    EXPECT_EQ(TDruvPlatformTypeHelperZQ::ToString(pt64BitZQ), QStringLiteral("x64"));
    EXPECT_EQ(TDruvPlatformTypeHelperZQ::ToString(pt32BitZQ), QStringLiteral("x86"));
    EXPECT_EQ(TDruvPlatformTypeHelperZQ::C_Native, sizeof(void*) == 8 ? pt64BitZQ : pt32BitZQ);
}

// ---- Multicast events ----------------------------------------------------------------------------

namespace {
// Every handler writes to the shared log, so the log's order is the order of calls; event and
// victim are used only by the handlers that change the event from inside a call.
struct Listener
{
    std::vector<QString>* log;
    QString name;
    TDruvMulticastNotifyEventZQ* event = nullptr;
    Listener* victim = nullptr;

    void OnNotify(TObject*) { log->push_back(name); }
    void OnOther(TObject*) { log->push_back(name + QStringLiteral("!")); }
    void RemoveVictim(TObject*)
    {
        log->push_back(name);
        event->Remove(victim, &Listener::OnNotify);
    }
    void AddVictim(TObject*)
    {
        log->push_back(name);
        event->Add(victim, &Listener::OnNotify);
    }
};

/// Frees what an application would free from inside a handler.
struct Freer
{
    // Holds pointers to the owners, not the objects, so a handler can destroy the listener or the
    // whole event through them.
    std::vector<QString>* log;
    TDruvMulticastNotifyEventZQ* event = nullptr;
    std::unique_ptr<Listener>* listener = nullptr;
    std::unique_ptr<TDruvMulticastNotifyEventZQ>* ownedEvent = nullptr;

    /// Unregisters the listener and frees it, as its owner's destructor would.
    void FreeListener(TObject*)
    {
        log->push_back(QStringLiteral("free listener"));
        // The listener leaves the event before its memory is freed, so the event never holds the
        // address of a freed object.
        event->Remove(listener->get(), &Listener::OnNotify);
        listener->reset();
    }
    void FreeEvent(TObject*)
    {
        log->push_back(QStringLiteral("free event"));
        ownedEvent->reset();
    }
};
} // namespace

// A handler is identified by the pair of object and method: the repeated pair is ignored, while
// the same method on b or another method on a are new entries. Capacity starts at 4 and reaches 8
// with the fifth entry.
TEST(MulticastEvent, AddsEachHandlerOnceAndGrowsByFour)
{
    std::vector<QString> log;
    Listener a{&log, QStringLiteral("a")}, b{&log, QStringLiteral("b")};
    TDruvMulticastNotifyEventZQ event;
    // The static IsEmpty accepts null and treats it as empty, so callers need not check an event
    // pointer first.
    EXPECT_TRUE(TDruvMulticastEventZQ::IsEmpty(nullptr));
    EXPECT_TRUE(event.IsEmpty());

    event.Add(&a, &Listener::OnNotify);
    event.Add(&a, &Listener::OnNotify);
    EXPECT_EQ(event.Count(), 1);
    EXPECT_EQ(event.Capacity(), 4);
    event.Add(&b, &Listener::OnNotify);  // same method, other object
    event.Add(&a, &Listener::OnOther);   // same object, other method
    EXPECT_EQ(event.Count(), 3);

    Listener more[2] = {{&log, QStringLiteral("c")}, {&log, QStringLiteral("d")}};
    event.Add(&more[0], &Listener::OnNotify);
    event.Add(&more[1], &Listener::OnNotify);
    EXPECT_EQ(event.Count(), 5);
    EXPECT_EQ(event.Capacity(), 8);

    // Call runs the handlers in the order they were added, including the two on the same object a.
    event.Call(nullptr);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a!"),
                                         QStringLiteral("c"), QStringLiteral("d")}));
}

TEST(MulticastEvent, RemoveKeepsOrderAndReAddWorks)
{
    std::vector<QString> log;
    Listener a{&log, QStringLiteral("a")}, b{&log, QStringLiteral("b")}, c{&log, QStringLiteral("c")};
    TDruvMulticastNotifyEventZQ event;
    // Removing a pair that is not registered neither throws nor changes the count.
    event.Remove(&a, &Listener::OnNotify); // not registered: nothing happens
    event.Add(&a, &Listener::OnNotify);
    event.Add(&b, &Listener::OnNotify);
    event.Add(&c, &Listener::OnNotify);
    // Removing the first entry shifts b and c down without reordering them.
    event.Remove(&a, &Listener::OnNotify);
    event.Call(nullptr);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("b"), QStringLiteral("c")}));

    // Removing and re-adding c puts it at the end: with a gone, b is at 0 and c at 1. IndexOf
    // matches by a TMethodZQ made from the same object and method.
    event.Remove(&c, &Listener::OnNotify);
    event.Add(&c, &Listener::OnNotify);
    EXPECT_EQ(event.IndexOf(TMethodZQ::Make(&c, &Listener::OnNotify, nullptr)), 1);
}

TEST(MulticastEvent, GetMethodOutOfBoundsRaises)
{
    std::vector<QString> log;
    Listener a{&log, QStringLiteral("a")};
    TDruvMulticastNotifyEventZQ event;
    event.Add(&a, &Listener::OnNotify);
    // Both -1 and 1, which equals Count() here, are outside the range; GetMethod raises rather
    // than answering an empty method.
    for (int index : {-1, 1}) {
        try {
            (void)event.GetMethod(index);
            ADD_FAILURE() << "no exception for " << index;
        } catch (const zq::Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Index out of bounds."));
        }
    }
}

// A handler that removes another handler during a call must neither skip the handler that moves
// down nor stop the call.
TEST(MulticastEvent, HandlerRemovingAnotherDuringCallSkipsNothing)
{
    std::vector<QString> log;
    TDruvMulticastNotifyEventZQ event;
    Listener victim{&log, QStringLiteral("victim")};
    Listener remover{&log, QStringLiteral("remover"), &event, &victim};
    Listener last{&log, QStringLiteral("last")};
    // The remover removes victim, which sits before it at index 0, so last moves from index 2 to 1
    // during the call; the log shows last still runs, and the count drops to 2.
    event.Add(&victim, &Listener::OnNotify);
    event.Add(&remover, &Listener::RemoveVictim);
    event.Add(&last, &Listener::OnNotify);
    EXPECT_NO_THROW(event.Call(nullptr));
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("victim"), QStringLiteral("remover"), QStringLiteral("last")}));
    EXPECT_EQ(event.Count(), 2);

    // Removing itself while called.
    log.clear();
    // In this round remover's victim is no longer registered, so its Remove does nothing;
    // selfRemover removes last, which already ran earlier in the same call, so each handler is
    // still logged once.
    Listener self{&log, QStringLiteral("self"), &event};
    self.victim = &self;
    event.Add(&self, &Listener::OnNotify);
    Listener selfRemover{&log, QStringLiteral("selfRemover"), &event};
    selfRemover.victim = &last;
    event.Add(&selfRemover, &Listener::RemoveVictim);
    event.Call(nullptr);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("remover"), QStringLiteral("last"), QStringLiteral("self"),
                                         QStringLiteral("selfRemover")}));
}

// A handler removed during a call was still called by that call (after its object was freed),
// and one added during a call was not left for the next one.
TEST(MulticastEvent, HandlerRemovedDuringACallIsNotCalledAfterwards)
{
    std::vector<QString> log;
    TDruvMulticastNotifyEventZQ event;
    // freer runs first and frees victim, which would be called next; the log shows victim's
    // handler is not reached while last still runs, and two entries remain.
    auto victim = std::make_unique<Listener>(Listener{&log, QStringLiteral("victim")});
    Freer freer{&log, &event, &victim};
    Listener last{&log, QStringLiteral("last")};
    event.Add(&freer, &Freer::FreeListener);
    event.Add(victim.get(), &Listener::OnNotify);
    event.Add(&last, &Listener::OnNotify);
    event.Call(nullptr);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("free listener"), QStringLiteral("last")}));
    EXPECT_EQ(event.Count(), 2);

    // Added during a call: called from the next call on.
    log.clear();
    TDruvMulticastNotifyEventZQ other;
    Listener newcomer{&log, QStringLiteral("newcomer")};
    // adder registers newcomer while other is being called; the first call logs only adder, so an
    // entry added during a call waits for the next call.
    Listener adder{&log, QStringLiteral("adder"), &other, &newcomer};
    other.Add(&adder, &Listener::AddVictim);
    other.Call(nullptr);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("adder")}));
    log.clear();
    other.Call(nullptr);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("adder"), QStringLiteral("newcomer")}));

    // A handler that frees the event (with its owner) ends the call.
    log.clear();
    // eventFreer destroys the event that is running it; calling stays as a raw pointer because
    // owned is reset inside the call. The log shows after is never called, so Call must not read
    // the event's storage once a handler has freed it.
    auto owned = std::make_unique<TDruvMulticastNotifyEventZQ>();
    Freer eventFreer{&log, nullptr, nullptr, &owned};
    Listener after{&log, QStringLiteral("after")};
    owned->Add(&eventFreer, &Freer::FreeEvent);
    owned->Add(&after, &Listener::OnNotify);
    const TDruvMulticastNotifyEventZQ* calling = owned.get();
    calling->Call(nullptr);
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("free event")}));
}

// ---- String builder ------------------------------------------------------------------------------

TEST(StringBuilder, CapacityRoundsAndBufferIsZeroed)
{
    // Capacity counts characters and rounds up: 260 becomes 320. The whole buffer of 320 units
    // starts zeroed while Size, in bytes, is 0.
    TDruvStringBuilderZQ builder(260);
    EXPECT_EQ(builder.Capacity(), 320);
    EXPECT_EQ(builder.Size(), 0);
    for (int i = 0; i < 320; ++i)
        ASSERT_EQ(builder.ToBuffer()[i], 0) << i;
    const char16_t text[] = u"direct";
    // The text is written straight into the buffer without touching Size, yet ToString returns it,
    // so ToString reads up to a zero unit rather than by Size.
    std::memcpy(builder.ToBuffer(), text, sizeof(text));
    EXPECT_EQ(builder.ToString(), QStringLiteral("direct"));
}

TEST(StringBuilder, AppendAndEmbeddedZero)
{
    TDruvStringBuilderZQ builder(QStringLiteral("abc"));
    // Length is in bytes: the three characters of "abc" give 6.
    EXPECT_EQ(builder.Length(), 6);
    EXPECT_EQ(builder.ToString(), QStringLiteral("abc"));
    // A count of 0 appends nothing.
    builder.Append(u'x', 0);
    EXPECT_EQ(builder.ToString(), QStringLiteral("abc"));
    builder.Append(u'x', 3);
    EXPECT_EQ(builder.ToString(), QStringLiteral("abcxxx"));
    // The appended text starts with a zero unit, so ToString stops before "tail" although its
    // bytes are in the buffer.
    builder.Append(QString(QChar(0)) + QStringLiteral("tail"));
    EXPECT_EQ(builder.ToString(), QStringLiteral("abcxxx"));

    // SetSize is in bytes: 4 bytes keep 2 characters.
    builder.SetSize(4); // shrinking zeroes what is cut off
    EXPECT_EQ(builder.ToString(), QStringLiteral("ab"));
    // Clear frees the buffer itself, not just the content: capacity 0, a null buffer, and an empty
    // QString from ToString.
    builder.Clear();
    EXPECT_EQ(builder.Capacity(), 0);
    EXPECT_EQ(builder.ToBuffer(), nullptr);
    EXPECT_EQ(builder.ToString(), QString());
}

// A negative size wrote before the block and a capacity below the content left the size beyond
// it: both corrupted the heap.
TEST(StringBuilder, NegativeSizeOrCapacityBelowTheContentRaises)
{
    TDruvStringBuilderZQ builder(QStringLiteral("abcdef")); // 12 bytes
    // Every statement must raise EStreamError and leave the size at 12 and the text at "abcdef",
    // so each check happens before anything is written. The last case makes its own builder, so
    // builder is checked only for being untouched.
    const std::vector<std::pair<const char*, std::function<void()>>> refused = {
        {"negative size", [&] { builder.SetSize(-2); }},
        {"negative length", [&] { builder.SetLength(-1); }},
        {"capacity below the content", [&] { builder.SetCapacity(5); }},
        {"negative capacity", [&] { builder.SetCapacity(-1); }},
        {"capacity beyond what fits", [&] { builder.SetCapacity(std::numeric_limits<int>::max()); }},
        {"write beyond what fits",
         [&] {
             builder.SetPosition(std::numeric_limits<std::int64_t>::max() / 2);
             builder.Write(u"x", 2);
         }},
        {"created with a negative capacity", [] { TDruvStringBuilderZQ negative(-1); }},
    };
    for (const auto& [name, statement] : refused) {
        EXPECT_THROW(statement(), zq::EStreamError) << name;
        EXPECT_EQ(builder.Size(), 12) << name;
        EXPECT_EQ(builder.ToString(), QStringLiteral("abcdef")) << name;
    }
    // Moves the position back to the end of the 12 bytes after the far SetPosition in the refused
    // write.
    builder.SetPosition(12);

    // A capacity of exactly the content, 6 characters, is accepted; the next Append outgrows it
    // and the capacity jumps to 64.
    builder.SetCapacity(6); // exactly the content
    EXPECT_EQ(builder.Capacity(), 6);
    EXPECT_EQ(builder.ToString(), QStringLiteral("abcdef"));
    builder.Append(u'g', 1);
    EXPECT_EQ(builder.ToString(), QStringLiteral("abcdefg"));
    EXPECT_EQ(builder.Capacity(), 64);
}

// ---- Callback thunks -----------------------------------------------------------------------------

namespace {
// The answer encodes which inputs arrived: offset, plus value, plus 1000 for a non-null handle,
// plus the first unit of text. calls is atomic because one test calls from eight threads.
struct Target
{
    int offset = 0;
    std::atomic<int> calls{0};
    int Callback(void* handle, const char16_t* text, int value)
    {
        ++calls;
        return offset + value + (handle ? 1000 : 0) + (text ? int(text[0]) : 0);
    }
};
using CallbackFn = int (*)(void*, const char16_t*, int);
} // namespace

TEST(FuncWrapper, CallsTheBoundMethodOfItsObject)
{
    Target first{100}, second{200};
    // The method is fixed as a template argument and the object per wrapper, so two wrappers of
    // one method over two objects need two distinct C function addresses.
    auto wrapFirst = TDruvFuncWrapperZQ::ForMethod<&Target::Callback>(&first);
    auto wrapSecond = TDruvFuncWrapperZQ::ForMethod<&Target::Callback>(&second);
    auto fnFirst = reinterpret_cast<CallbackFn>(wrapFirst->GetCallAddress());
    auto fnSecond = reinterpret_cast<CallbackFn>(wrapSecond->GetCallAddress());
    EXPECT_NE(reinterpret_cast<void*>(fnFirst), reinterpret_cast<void*>(fnSecond));
    // 'A' is 65, so the first call answers 100 + 1 + 65 = 166; the second passes a non-null handle
    // and answers 200 - 5 + 1000 = 1195.
    EXPECT_EQ(fnFirst(nullptr, u"A", 1), 100 + 1 + 'A');
    EXPECT_EQ(fnSecond(&first, nullptr, -5), 200 - 5 + 1000);
    EXPECT_EQ(wrapFirst->GetCallAddress(), reinterpret_cast<void*>(fnFirst)); // same address until Clear
}

TEST(FuncWrapper, ClearMakesANewThunkAndRetiredOneStaysCallable)
{
    Target target{1};
    auto wrapper = TDruvFuncWrapperZQ::ForMethod<&Target::Callback>(&target);
    wrapper->Clear(); // nothing made yet: nothing happens
    auto old = reinterpret_cast<CallbackFn>(wrapper->GetCallAddress());
    // Clear retires the thunk behind old; the following GetCallAddress makes a new one, checked as
    // non-null.
    wrapper->Clear();
    void* fresh = wrapper->GetCallAddress();
    ASSERT_NE(fresh, nullptr);
    // A late call through the cleared thunk does not reach the object and answers a failure code.
    const int before = target.calls;
    EXPECT_EQ(old(nullptr, nullptr, 0), 15);
    EXPECT_EQ(target.calls, before);
    // The new thunk reaches the same object: offset 1 plus value 2 gives 3.
    EXPECT_EQ(reinterpret_cast<CallbackFn>(fresh)(nullptr, nullptr, 2), 3);
}

namespace {
/// A method of its own, so that no other test's retired thunks are in its pool.
struct Reused
{
    int offset = 0;
    int calls = 0;
    int Callback(int value)
    {
        ++calls;
        return offset + value;
    }
};
using ReusedFn = int (*)(int);
} // namespace

TEST(FuncWrapper, ARetiredThunkIsHandedToTheNextWrapperOfItsMethod)
{
    using Reuse = TDruvFuncWrapperZQ::TThunkReuseZQ;
    Reused first{100}, second{200};

    // By default a retired thunk is never handed on, nor does a wrapper that opts in take one
    // made without opting in: a late call through it reaches no object.
    auto plain = TDruvFuncWrapperZQ::ForMethod<&Reused::Callback>(&first);
    auto plainRetired = reinterpret_cast<ReusedFn>(plain->GetCallAddress());
    // Destroying the wrapper retires its thunk like Clear; plainRetired keeps the retired address.
    plain.reset();
    // Under either policy a new wrapper gets a different address, and the old address still
    // answers 15 without reaching second.
    for (Reuse reuse : {Reuse::Never, Reuse::SameMethod}) {
        auto next = TDruvFuncWrapperZQ::ForMethod<&Reused::Callback>(&second, reuse);
        EXPECT_NE(next->GetCallAddress(), reinterpret_cast<void*>(plainRetired));
        EXPECT_EQ(plainRetired(1), 15);
        EXPECT_EQ(second.calls, 0);
    }

    // Only an opted-in wrapper's thunk goes back for reuse; thunks is the count right after it is
    // retired.
    auto wrapFirst = TDruvFuncWrapperZQ::ForMethod<&Reused::Callback>(&first, Reuse::SameMethod);
    auto retired = reinterpret_cast<ReusedFn>(wrapFirst->GetCallAddress());
    wrapFirst->Clear();
    const std::size_t thunks = TDruvFuncWrapperZQ::ThunkCount();

    // A wrapper that does not opt in does not take it either.
    auto wrapPlain = TDruvFuncWrapperZQ::ForMethod<&Reused::Callback>(&second);
    EXPECT_NE(wrapPlain->GetCallAddress(), reinterpret_cast<void*>(retired));
    wrapPlain.reset();
    EXPECT_EQ(retired(1), 15);
    EXPECT_EQ(second.calls, 0);

    // Another opted-in wrapper of the method gets the retired address back; a late call through it
    // reaches the new object, never the first one.
    const std::size_t withPlain = TDruvFuncWrapperZQ::ThunkCount();
    // The opted-in wrapper takes the thunk wrapFirst retired, so no thunk is added and a call
    // through the old address now reaches second: 200 + 1 = 201.
    auto wrapSecond = TDruvFuncWrapperZQ::ForMethod<&Reused::Callback>(&second, Reuse::SameMethod);
    EXPECT_EQ(wrapSecond->GetCallAddress(), reinterpret_cast<void*>(retired));
    EXPECT_EQ(TDruvFuncWrapperZQ::ThunkCount(), withPlain);
    EXPECT_EQ(withPlain, thunks + 1) << "the plain wrapper's thunk is retired, not freed";
    EXPECT_EQ(retired(1), 201);
    EXPECT_EQ(first.calls, 0);

    // The wrapper that cleared still gets a new address; opted-in wrappers made and dropped over
    // and over keep a fixed number of thunks.
    EXPECT_NE(wrapFirst->GetCallAddress(), reinterpret_cast<void*>(retired));
    wrapFirst.reset();
    wrapSecond.reset();
    const std::size_t settled = TDruvFuncWrapperZQ::ThunkCount();
    // Each round makes and drops one opted-in wrapper; each takes back the thunk the round before
    // retired, so after 50 rounds the count still equals settled.
    for (int round = 0; round < 50; ++round) {
        auto wrapper = TDruvFuncWrapperZQ::ForMethod<&Reused::Callback>(&first, Reuse::SameMethod);
        ASSERT_NE(wrapper->GetCallAddress(), nullptr);
    }
    EXPECT_EQ(TDruvFuncWrapperZQ::ThunkCount(), settled);
}

TEST(FuncWrapper, ThunkIsCallableFromManyThreads)
{
    // Eight threads make 1000 calls each through one thunk; with offset 0 and null handle and text
    // each answer equals i, and the atomic counter must reach 8000.
    Target target{0};
    auto wrapper = TDruvFuncWrapperZQ::ForMethod<&Target::Callback>(&target);
    auto fn = reinterpret_cast<CallbackFn>(wrapper->GetCallAddress());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([fn] {
            for (int i = 0; i < 1000; ++i)
                ASSERT_EQ(fn(nullptr, nullptr, i), i);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(target.calls, 8000);
}

// ---- Callback thunks: exceptions and clearing while calls run -------------------------------------

namespace {
// Three return kinds, int, pointer and void, to show what a thunk answers when its method throws.
struct Raiser
{
    int Answer(int value)
    {
        if (value < 0)
            throw zq::Exception(QStringLiteral("negative"));
        if (value == 0)
            throw 42; // not even a std::exception
        return value;
    }
    void* Pointer(void* value)
    {
        if (!value)
            throw std::runtime_error("no value");
        return value;
    }
    void Notify(int value)
    {
        if (value < 0)
            throw std::runtime_error("negative");
        last = value;
    }
    int last = 0;
};
} // namespace

TEST(FuncWrapper, ExceptionsNeverLeaveAThunkIntoCFrames)
{
    Raiser raiser;
    auto answer = TDruvFuncWrapperZQ::ForMethod<&Raiser::Answer>(&raiser);
    auto pointer = TDruvFuncWrapperZQ::ForMethod<&Raiser::Pointer>(&raiser);
    auto notify = TDruvFuncWrapperZQ::ForMethod<&Raiser::Notify>(&raiser);
    auto answerFn = reinterpret_cast<int (*)(int)>(answer->GetCallAddress());
    auto pointerFn = reinterpret_cast<void* (*)(void*)>(pointer->GetCallAddress());
    auto notifyFn = reinterpret_cast<void (*)(int)>(notify->GetCallAddress());

    // An RFC_RC callback answers RFC_EXTERNAL_FAILURE (15), a pointer callback null; a void one
    // returns as if nothing happened.
    EXPECT_EQ(answerFn(7), 7);
    int result = 0;
    // Both a zq::Exception and a thrown int are stopped inside the thunk; the int case shows even
    // a non-std exception does not get through.
    EXPECT_NO_THROW(result = answerFn(-1));
    EXPECT_EQ(result, 15);
    EXPECT_NO_THROW(result = answerFn(0));
    EXPECT_EQ(result, 15);
    EXPECT_EQ(pointerFn(&raiser), &raiser);
    void* answered = &raiser;
    EXPECT_NO_THROW(answered = pointerFn(nullptr));
    EXPECT_EQ(answered, nullptr);
    notifyFn(5);
    EXPECT_EQ(raiser.last, 5);
    EXPECT_NO_THROW(notifyFn(-1));
    EXPECT_EQ(raiser.last, 5);
}

namespace {
/// A callback that holds its caller until released, and notes whether it has finished.
struct Holder
{
    // Run marks entered and wakes waiters, then blocks until Release; finished is set only after
    // that wait, so it tells whether the call has come back out of the object.
    int Run(int value)
    {
        {
            std::lock_guard guard(lock);
            entered = true;
        }
        changed.notify_all();
        std::unique_lock wait(lock);
        changed.wait(wait, [this] { return released; });
        finished = true;
        return value;
    }
    void Release()
    {
        {
            std::lock_guard guard(lock);
            released = true;
        }
        changed.notify_all();
    }
    void WaitEntered()
    {
        std::unique_lock wait(lock);
        changed.wait(wait, [this] { return entered; });
    }
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<bool> finished{false};
};

struct SelfClearing
{
    int Run(int value)
    {
        wrapper->Clear();
        return value + 1;
    }
    TDruvFuncWrapperZQ* wrapper = nullptr;
};
} // namespace

TEST(FuncWrapper, ClearingAThunkWaitsForTheCallsRunningThroughIt)
{
    Holder holder;
    auto wrapper = TDruvFuncWrapperZQ::ForMethod<&Holder::Run>(&holder);
    auto fn = reinterpret_cast<int (*)(int)>(wrapper->GetCallAddress());
    int answered = 0;
    // The caller blocks inside the object; WaitEntered makes sure the call is running before Clear
    // is tried.
    std::thread caller([&] { answered = fn(9); });
    holder.WaitEntered();

    std::atomic<bool> finishedWhenCleared{false};
    std::thread clearer([&] {
        wrapper->Clear();
        // finished is read right after Clear returns, so it is true only if Clear waited for the
        // held call to leave the object.
        finishedWhenCleared = holder.finished.load();
    });
    // Gives a Clear that does not wait the time to return early; a sound one is still waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.Release();
    clearer.join();
    caller.join();
    EXPECT_TRUE(finishedWhenCleared) << "Clear returned while a call was still running in the object";
    EXPECT_EQ(answered, 9);
    EXPECT_EQ(fn(1), 15) << "a late call does not reach the object";

    // A method may clear its own thunk: it does not wait for itself.
    SelfClearing self;
    // The method clears its own thunk on the first call and still answers 1 + 1 = 2; the second
    // call goes to the retired thunk and gets 15.
    auto own = TDruvFuncWrapperZQ::ForMethod<&SelfClearing::Run>(&self);
    self.wrapper = own.get();
    auto ownFn = reinterpret_cast<int (*)(int)>(own->GetCallAddress());
    EXPECT_EQ(ownFn(1), 2);
    EXPECT_EQ(ownFn(1), 15);
}

namespace {
/// Holds its caller for 0; for any other value clears its own thunk and answers value + 1.
struct HoldOrClearOwn
{
    // Value 0 blocks in the holder; any other value clears the thunk from inside the call, so one
    // thread can be held while another clears.
    int Run(int value)
    {
        if (value == 0) {
            holder.Run(0);
            return 0;
        }
        wrapper->Clear();
        return value + 1;
    }
    Holder holder;
    TDruvFuncWrapperZQ* wrapper = nullptr;
};
} // namespace

TEST(FuncWrapper, ClearingItsOwnThunkWakesWhenAnotherThreadsCallReturns)
{
    HoldOrClearOwn target;
    auto wrapper = TDruvFuncWrapperZQ::ForMethod<&HoldOrClearOwn::Run>(&target);
    target.wrapper = wrapper.get();
    auto fn = reinterpret_cast<int (*)(int)>(wrapper->GetCallAddress());
    // The held thread stays inside fn(0); the clearing thread's fn(5) must then wait for that call
    // to end, but not for its own call, which is still on its stack.
    std::thread held([&] { fn(0); });
    target.holder.WaitEntered();

    std::promise<int> cleared;
    std::future<int> answer = cleared.get_future();
    std::thread clearing([&] { cleared.set_value(fn(5)); });
    // The clearing call waits for the held one; once that returns, only its own call is left.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    target.holder.Release();
    held.join();
    // The ten-second bound turns a hang into an abort with a message instead of blocking the whole
    // test run.
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: a thunk cleared by its own method never saw the other call end\n");
        std::abort();
    }
    clearing.join();
    EXPECT_EQ(answer.get(), 6);
    EXPECT_EQ(fn(1), 15);
}
