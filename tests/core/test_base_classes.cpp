// Helper routines, name-value lists, multicast events, the string builder and callback thunks.
#include "zqDruvCoreBaseClasses.h"

#include <gtest/gtest.h>

#include <thread>

TEST(CoreHelpers, StrToAPIStrGivesNullForEmpty)
{
    EXPECT_EQ(DruvStrToAPIStr(QString()), nullptr);
    const QString text = QStringLiteral("ab");
    ASSERT_NE(DruvStrToAPIStr(text), nullptr);
    EXPECT_EQ(DruvStrToAPIStr(text)[2], u'\0');
}

TEST(CoreHelpers, PadLeftAndTrimString)
{
    EXPECT_EQ(DruvPadLeft(QStringLiteral("123"), 5, u'0'), QStringLiteral("00123"));
    EXPECT_EQ(DruvPadLeft(QStringLiteral("123"), 2, u'0'), QStringLiteral("12"));
    EXPECT_EQ(DruvPadLeft(QStringLiteral("123"), 3, u'0'), QStringLiteral("123"));

    struct Case { int length; bool keepStart; const char* expected; };
    for (const Case& c : {Case{4, false, "CDEF"}, Case{4, true, "ABCD"}, Case{10, true, "ABCDEF"}}) {
        QString value = QStringLiteral("ABCDEF");
        DruvTrimString(value, c.length, c.keepStart);
        EXPECT_EQ(value, QString::fromLatin1(c.expected)) << c.length << ' ' << c.keepStart;
    }
    EXPECT_EQ(DruvStrToCh(QString()), QChar(u' '));
    EXPECT_EQ(DruvStrToCh(QStringLiteral("xy")), QChar(u'x'));
}

TEST(CoreHelpers, ConvertToStringTrimsAndReadsWholeUnits)
{
    const auto blank = DruvCharSet({0x20});
    const char16_t ab[] = u"AB ";
    QString result;
    EXPECT_TRUE(DruvConvertToString(ab, 6, blank, result));
    EXPECT_EQ(result, QStringLiteral("AB"));

    const char16_t blanks[] = u"  ";
    EXPECT_FALSE(DruvConvertToString(blanks, 4, blank, result));
    EXPECT_TRUE(result.isEmpty());

    EXPECT_TRUE(DruvConvertToString(ab, 5, DruvCharSet({}), result)); // an odd last byte is ignored
    EXPECT_EQ(result, QStringLiteral("AB"));

    const char16_t high[] = {u'A', char16_t(0x120), 0};
    EXPECT_TRUE(DruvConvertToString(high, 4, DruvCharSet({0x20}), result)); // units above 255 never trim
    EXPECT_EQ(result.size(), 2);
}

TEST(CoreHelpers, ReverseBytesInPlaceAndApart)
{
    unsigned char buffer[] = {1, 2, 3, 4};
    const void* source = buffer;
    DruvReverseBytes(source, buffer, 4);
    EXPECT_EQ(source, static_cast<const void*>(buffer));
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[3], 1);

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
    const QStringList values{QStringLiteral("a"), QStringLiteral("b")};
    TPelkNameValuesZQ row(QStringLiteral("row"), &values);
    EXPECT_EQ(row.ValuesToString(QStringLiteral("; "), false), QStringLiteral("a; b; "));
    EXPECT_EQ(row.ValuesToString(QStringLiteral("; "), true), QStringLiteral("a; b"));
    EXPECT_EQ(TPelkNameValuesZQ(QStringLiteral("x"), nullptr).ValuesToString(QStringLiteral(";"), true), QString());

    TDruvNameValuesListZQ list;
    list.Add(QStringLiteral("n"), QStringLiteral("1"));
    list.Add(QStringLiteral("n"), values);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(1).Values(), values);
}

TEST(CoreHelpers, PlatformTexts)
{
    EXPECT_EQ(TDruvPlatformTypeHelperZQ::ToString(pt64BitZQ), QStringLiteral("x64"));
    EXPECT_EQ(TDruvPlatformTypeHelperZQ::ToString(pt32BitZQ), QStringLiteral("x86"));
    EXPECT_EQ(TDruvPlatformTypeHelperZQ::C_Native, sizeof(void*) == 8 ? pt64BitZQ : pt32BitZQ);
}

// ---- Multicast events ----------------------------------------------------------------------------

namespace {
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
};
} // namespace

TEST(MulticastEvent, AddsEachHandlerOnceAndGrowsByFour)
{
    std::vector<QString> log;
    Listener a{&log, QStringLiteral("a")}, b{&log, QStringLiteral("b")};
    TDruvMulticastNotifyEventZQ event;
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

    event.Call(nullptr);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a!"),
                                         QStringLiteral("c"), QStringLiteral("d")}));
}

TEST(MulticastEvent, RemoveKeepsOrderAndReAddWorks)
{
    std::vector<QString> log;
    Listener a{&log, QStringLiteral("a")}, b{&log, QStringLiteral("b")}, c{&log, QStringLiteral("c")};
    TDruvMulticastNotifyEventZQ event;
    event.Remove(&a, &Listener::OnNotify); // not registered: nothing happens
    event.Add(&a, &Listener::OnNotify);
    event.Add(&b, &Listener::OnNotify);
    event.Add(&c, &Listener::OnNotify);
    event.Remove(&a, &Listener::OnNotify);
    event.Call(nullptr);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("b"), QStringLiteral("c")}));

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
    event.Add(&victim, &Listener::OnNotify);
    event.Add(&remover, &Listener::RemoveVictim);
    event.Add(&last, &Listener::OnNotify);
    EXPECT_NO_THROW(event.Call(nullptr));
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("victim"), QStringLiteral("remover"), QStringLiteral("last")}));
    EXPECT_EQ(event.Count(), 2);

    // Removing itself while called.
    log.clear();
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

// ---- String builder ------------------------------------------------------------------------------

TEST(StringBuilder, CapacityRoundsAndBufferIsZeroed)
{
    TDruvStringBuilderZQ builder(260);
    EXPECT_EQ(builder.Capacity(), 320);
    EXPECT_EQ(builder.Size(), 0);
    for (int i = 0; i < 320; ++i)
        ASSERT_EQ(builder.ToBuffer()[i], 0) << i;
    const char16_t text[] = u"direct";
    std::memcpy(builder.ToBuffer(), text, sizeof(text));
    EXPECT_EQ(builder.ToString(), QStringLiteral("direct"));
}

TEST(StringBuilder, AppendAndEmbeddedZero)
{
    TDruvStringBuilderZQ builder(QStringLiteral("abc"));
    EXPECT_EQ(builder.Length(), 6);
    EXPECT_EQ(builder.ToString(), QStringLiteral("abc"));
    builder.Append(u'x', 0);
    EXPECT_EQ(builder.ToString(), QStringLiteral("abc"));
    builder.Append(u'x', 3);
    EXPECT_EQ(builder.ToString(), QStringLiteral("abcxxx"));
    builder.Append(QString(QChar(0)) + QStringLiteral("tail"));
    EXPECT_EQ(builder.ToString(), QStringLiteral("abcxxx"));

    builder.SetSize(4); // shrinking zeroes what is cut off
    EXPECT_EQ(builder.ToString(), QStringLiteral("ab"));
    builder.Clear();
    EXPECT_EQ(builder.Capacity(), 0);
    EXPECT_EQ(builder.ToBuffer(), nullptr);
    EXPECT_EQ(builder.ToString(), QString());
}

// ---- Callback thunks -----------------------------------------------------------------------------

namespace {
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
    auto wrapFirst = TDruvFuncWrapperZQ::ForMethod<&Target::Callback>(&first);
    auto wrapSecond = TDruvFuncWrapperZQ::ForMethod<&Target::Callback>(&second);
    auto fnFirst = reinterpret_cast<CallbackFn>(wrapFirst->GetCallAddress());
    auto fnSecond = reinterpret_cast<CallbackFn>(wrapSecond->GetCallAddress());
    EXPECT_NE(reinterpret_cast<void*>(fnFirst), reinterpret_cast<void*>(fnSecond));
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
    wrapper->Clear();
    void* fresh = wrapper->GetCallAddress();
    ASSERT_NE(fresh, nullptr);
    // A late call through the cleared thunk does not reach the object and answers a failure code.
    const int before = target.calls;
    EXPECT_EQ(old(nullptr, nullptr, 0), 15);
    EXPECT_EQ(target.calls, before);
    EXPECT_EQ(reinterpret_cast<CallbackFn>(fresh)(nullptr, nullptr, 2), 3);
}

TEST(FuncWrapper, ThunkIsCallableFromManyThreads)
{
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
