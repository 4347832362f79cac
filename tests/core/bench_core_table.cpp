// Filling a 100 000-row table of ten mixed fields and reading it back: through TDruvTableZQ and
// its field adapters, and the same work with the raw entry points of the RFC library. Both run in
// one program; the ratio of their times is the library's overhead. Both start from and end with
// the host's types: the raw path converts numbers, dates, times and decimals to and from the RFC
// library's texts inside the timed loop, with the same helpers the adapters use.
#include "CoreModelSupport.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <vector>

using namespace pelk::test::core;

namespace {

constexpr int kRows = 100000;

/// The values of one row, in the host's types and in the RFC library's forms.
struct TRowValues
{
    QString Name;
    std::uint64_t Number;
    std::int32_t Count;
    std::int16_t Small;
    std::uint8_t Tiny;
    double Rate;
    TDateTime Day;
    TDateTime Hour;
    TBcd Amount;
    QString Note;
};

template <class Fn>
Fn Resolve(void* library, const char* name)
{
    auto function = reinterpret_cast<Fn>(dlsym(library, name));
    if (!function)
        std::abort();
    return function;
}

/// The function container, the values and the raw entry points, made once.
struct TBenchSetup
{
    TBenchSetup()
    {
        environment = Env();
        RFC_TYPE_DESC_HANDLE row = MakeType(environment, QStringLiteral("ZBENCHROW"),
                                            {{u"NAME", RFCTYPE_CHAR, 40},
                                             {u"NUMBER", RFCTYPE_NUM, 20},
                                             {u"COUNT", RFCTYPE_INT, 4},
                                             {u"SMALL", RFCTYPE_INT2, 2},
                                             {u"TINY", RFCTYPE_INT1, 1},
                                             {u"RATE", RFCTYPE_FLOAT, 8},
                                             {u"DAY", RFCTYPE_DATE, 16},
                                             {u"HOUR", RFCTYPE_TIME, 12},
                                             {u"AMOUNT", RFCTYPE_BCD, 8, 2},
                                             {u"NOTE", RFCTYPE_STRING, 8}});
        RFC_FUNCTION_DESC_HANDLE description = environment->RfcCreateFunctionDesc(QStringLiteral("Z_BENCH"));
        environment->RfcAddParameter(description, ParameterDesc(u"ROWS", RFCTYPE_TABLE, RFC_TABLES, 119, row));
        container = environment->RfcCreateFunction(description);
        environment->RfcGetTable(container, QStringLiteral("ROWS"), rawTable);

        values.resize(kRows);
        for (int i = 0; i < kRows; ++i) {
            TRowValues& v = values[std::size_t(i)];
            v.Name = QStringLiteral("CUSTOMER %1").arg(i);
            v.Number = std::uint64_t(i) * 7;
            v.Count = i * 3 - 100000;
            v.Small = std::int16_t(i % 30000);
            v.Tiny = std::uint8_t(i % 256);
            v.Rate = i / 8.0;
            v.Day = 45000.0 + i % 3000;
            v.Hour = (i % 86400) / 86400.0;
            v.Amount = TBcd::Parse(QStringLiteral("%1.%2").arg(i).arg(i % 100, 2, 10, QChar(u'0')));
            v.Note = QStringLiteral("note %1").arg(i);
        }

        void* library = dlopen("libsapnwrfc.so", RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            std::abort();
        appendNewRow = Resolve<RfcAppendNewRowFn>(library, "RfcAppendNewRow");
        moveTo = Resolve<RfcMoveToFn>(library, "RfcMoveTo");
        getRowCount = Resolve<RfcGetRowCountFn>(library, "RfcGetRowCount");
        deleteAllRows = Resolve<RfcDeleteAllRowsFn>(library, "RfcDeleteAllRows");
        setChars = Resolve<RfcSetCharsFn>(library, "RfcSetChars");
        getChars = Resolve<RfcGetCharsFn>(library, "RfcGetChars");
        setNum = Resolve<RfcSetNumFn>(library, "RfcSetNum");
        getNum = Resolve<RfcGetNumFn>(library, "RfcGetNum");
        setInt = Resolve<RfcSetIntFn>(library, "RfcSetInt");
        getInt = Resolve<RfcGetIntFn>(library, "RfcGetInt");
        setInt2 = Resolve<RfcSetInt2Fn>(library, "RfcSetInt2");
        getInt2 = Resolve<RfcGetInt2Fn>(library, "RfcGetInt2");
        setInt1 = Resolve<RfcSetInt1Fn>(library, "RfcSetInt1");
        getInt1 = Resolve<RfcGetInt1Fn>(library, "RfcGetInt1");
        setFloat = Resolve<RfcSetFloatFn>(library, "RfcSetFloat");
        getFloat = Resolve<RfcGetFloatFn>(library, "RfcGetFloat");
        setDate = Resolve<RfcSetDateFn>(library, "RfcSetDate");
        getDate = Resolve<RfcGetDateFn>(library, "RfcGetDate");
        setTime = Resolve<RfcSetTimeFn>(library, "RfcSetTime");
        getTime = Resolve<RfcGetTimeFn>(library, "RfcGetTime");
        setString = Resolve<RfcSetStringFn>(library, "RfcSetString");
        getString = Resolve<RfcGetStringFn>(library, "RfcGetString");
        getStringLength = Resolve<RfcGetStringLengthFn>(library, "RfcGetStringLength");
    }

    static TBenchSetup& Get()
    {
        static TBenchSetup setup;
        return setup;
    }

    TDruvEnvironmentZQ* environment = nullptr;
    RFC_FUNCTION_HANDLE container = nullptr;
    RFC_TABLE_HANDLE rawTable = nullptr;
    std::vector<TRowValues> values;
    RfcAppendNewRowFn appendNewRow = nullptr;
    RfcMoveToFn moveTo = nullptr;
    RfcGetRowCountFn getRowCount = nullptr;
    RfcDeleteAllRowsFn deleteAllRows = nullptr;
    RfcSetCharsFn setChars = nullptr;
    RfcGetCharsFn getChars = nullptr;
    RfcSetNumFn setNum = nullptr;
    RfcGetNumFn getNum = nullptr;
    RfcSetIntFn setInt = nullptr;
    RfcGetIntFn getInt = nullptr;
    RfcSetInt2Fn setInt2 = nullptr;
    RfcGetInt2Fn getInt2 = nullptr;
    RfcSetInt1Fn setInt1 = nullptr;
    RfcGetInt1Fn getInt1 = nullptr;
    RfcSetFloatFn setFloat = nullptr;
    RfcGetFloatFn getFloat = nullptr;
    RfcSetDateFn setDate = nullptr;
    RfcGetDateFn getDate = nullptr;
    RfcSetTimeFn setTime = nullptr;
    RfcGetTimeFn getTime = nullptr;
    RfcSetStringFn setString = nullptr;
    RfcGetStringFn getString = nullptr;
    RfcGetStringLengthFn getStringLength = nullptr;
};

const SAP_UC* Text(const QString& text)
{
    return reinterpret_cast<const SAP_UC*>(text.constData());
}

/// Milliseconds spent in the fill and the read halves, as counters averaged over the iterations.
class THalves
{
public:
    void Filled() { FFill += Lap(); }
    void Read() { FRead += Lap(); }
    void Start() { FStart = std::chrono::steady_clock::now(); }
    void Report(benchmark::State& state) const
    {
        state.counters["fill_ms"] = benchmark::Counter(FFill / double(state.iterations()));
        state.counters["read_ms"] = benchmark::Counter(FRead / double(state.iterations()));
    }

private:
    double Lap()
    {
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - FStart).count();
        FStart = now;
        return ms;
    }
    std::chrono::steady_clock::time_point FStart;
    double FFill = 0;
    double FRead = 0;
};

/// Fills the table with the raw entry points and reads every value back into the host's types.
void RawFillAndRead(benchmark::State& state)
{
    TBenchSetup& s = TBenchSetup::Get();
    RFC_ERROR_INFO e;
    THalves halves;
    for (auto _ : state) {
        halves.Start();
        for (const TRowValues& v : s.values) {
            RFC_STRUCTURE_HANDLE row = s.appendNewRow(s.rawTable, &e);
            s.setChars(row, u"NAME", Text(v.Name), unsigned(v.Name.size()), &e);
            const QString numberText = QString::number(v.Number);
            s.setNum(row, u"NUMBER", Text(numberText), unsigned(numberText.size()), &e);
            s.setInt(row, u"COUNT", v.Count, &e);
            s.setInt2(row, u"SMALL", v.Small, &e);
            s.setInt1(row, u"TINY", v.Tiny, &e);
            s.setFloat(row, u"RATE", v.Rate, &e);
            RFC_DATE dayText;
            std::copy_n(Text(TDruvDateTimeUtilsZQ::DateToStr(v.Day)), 8, dayText);
            s.setDate(row, u"DAY", dayText, &e);
            RFC_TIME hourText;
            std::copy_n(Text(TDruvDateTimeUtilsZQ::TimeToStr(v.Hour)), 6, hourText);
            s.setTime(row, u"HOUR", hourText, &e);
            const QString amountText = v.Amount.ToString();
            s.setString(row, u"AMOUNT", Text(amountText), unsigned(amountText.size()), &e);
            s.setString(row, u"NOTE", Text(v.Note), unsigned(v.Note.size()), &e);
        }
        halves.Filled();
        unsigned count = 0;
        s.getRowCount(s.rawTable, &count, &e);
        for (unsigned i = 0; i < count; ++i) {
            s.moveTo(s.rawTable, i, &e);
            SAP_UC chars[21];
            s.getChars(s.rawTable, u"NAME", chars, 20, &e);
            QString name = QString::fromUtf16(chars, 20);
            while (name.endsWith(u' '))
                name.chop(1);
            SAP_UC digits[10];
            s.getNum(s.rawTable, u"NUMBER", digits, 10, &e);
            const qulonglong number = QString::fromUtf16(digits, 10).toULongLong();
            RFC_INT count32 = 0;
            s.getInt(s.rawTable, u"COUNT", &count32, &e);
            RFC_INT2 small = 0;
            s.getInt2(s.rawTable, u"SMALL", &small, &e);
            RFC_INT1 tiny = 0;
            s.getInt1(s.rawTable, u"TINY", &tiny, &e);
            RFC_FLOAT rate = 0;
            s.getFloat(s.rawTable, u"RATE", &rate, &e);
            RFC_DATE dayText;
            s.getDate(s.rawTable, u"DAY", dayText, &e);
            const TDateTime day = TDruvDateTimeUtilsZQ::ParseDate(QString::fromUtf16(dayText, 8));
            RFC_TIME hourText;
            s.getTime(s.rawTable, u"HOUR", hourText, &e);
            const TDateTime hour = TDruvDateTimeUtilsZQ::ParseTime(QString::fromUtf16(hourText, 6));
            SAP_UC amount[33] = {};
            unsigned amountLength = 0;
            s.getString(s.rawTable, u"AMOUNT", amount, 33, &amountLength, &e);
            const TBcd amountValue = TBcd::Parse(QStringView(amount, amountLength));
            unsigned noteLength = 0;
            s.getStringLength(s.rawTable, u"NOTE", &noteLength, &e);
            std::array<SAP_UC, 64> note{};
            s.getString(s.rawTable, u"NOTE", note.data(), unsigned(note.size()), &noteLength, &e);
            const QString noteText = QString::fromUtf16(note.data(), noteLength);
            benchmark::DoNotOptimize(name);
            benchmark::DoNotOptimize(number);
            benchmark::DoNotOptimize(count32);
            benchmark::DoNotOptimize(small);
            benchmark::DoNotOptimize(tiny);
            benchmark::DoNotOptimize(rate);
            benchmark::DoNotOptimize(day);
            benchmark::DoNotOptimize(hour);
            benchmark::DoNotOptimize(amountValue);
            benchmark::DoNotOptimize(noteText);
        }
        halves.Read();
        s.deleteAllRows(s.rawTable, &e);
    }
    halves.Report(state);
    state.SetItemsProcessed(state.iterations() * kRows);
}

/// The same through the table cursor and its field adapters.
void TableFillAndRead(benchmark::State& state)
{
    TBenchSetup& s = TBenchSetup::Get();
    TOpenFirstTable open(QStringLiteral("Z_BENCH"), s.container);
    TDruvTableZQ* table = open.Table;
    TDruvFieldCollectionZQ* fields = table->GetFields();
    TDruvFieldZQ* const name = fields->ItemByName(QStringLiteral("NAME"));
    TDruvFieldZQ* const number = fields->ItemByName(QStringLiteral("NUMBER"));
    TDruvFieldZQ* const count = fields->ItemByName(QStringLiteral("COUNT"));
    TDruvFieldZQ* const small = fields->ItemByName(QStringLiteral("SMALL"));
    TDruvFieldZQ* const tiny = fields->ItemByName(QStringLiteral("TINY"));
    TDruvFieldZQ* const rate = fields->ItemByName(QStringLiteral("RATE"));
    TDruvFieldZQ* const day = fields->ItemByName(QStringLiteral("DAY"));
    TDruvFieldZQ* const hour = fields->ItemByName(QStringLiteral("HOUR"));
    TDruvFieldZQ* const amount = fields->ItemByName(QStringLiteral("AMOUNT"));
    TDruvFieldZQ* const note = fields->ItemByName(QStringLiteral("NOTE"));
    THalves halves;
    for (auto _ : state) {
        halves.Start();
        for (const TRowValues& v : s.values) {
            table->Append();
            name->SetAsString(v.Name);
            number->SetAsNumber(v.Number);
            count->SetAsInteger(v.Count);
            small->SetAsWord(v.Small);
            tiny->SetAsByte(v.Tiny);
            rate->SetAsDouble(v.Rate);
            day->SetAsDate(v.Day);
            hour->SetAsTime(v.Hour);
            amount->SetAsBCD(v.Amount);
            note->SetAsVarString(v.Note);
            table->Post();
        }
        halves.Filled();
        table->Refresh();
        for (table->First(); !table->GetEof(); table->Next()) {
            benchmark::DoNotOptimize(name->AsString());
            benchmark::DoNotOptimize(number->AsNumber());
            benchmark::DoNotOptimize(count->AsInteger());
            benchmark::DoNotOptimize(small->AsWord());
            benchmark::DoNotOptimize(tiny->AsByte());
            benchmark::DoNotOptimize(rate->AsDouble());
            benchmark::DoNotOptimize(day->AsDate());
            benchmark::DoNotOptimize(hour->AsTime());
            benchmark::DoNotOptimize(amount->AsBCD());
            benchmark::DoNotOptimize(note->AsVarString());
        }
        halves.Read();
        if (table->GetRecordCount() != kRows)
            state.SkipWithError("the table does not hold every row");
        table->Erase();
    }
    halves.Report(state);
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(RawFillAndRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(TableFillAndRead)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
