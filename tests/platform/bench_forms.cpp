// Form file speed: a binary form of 1, 5 and 10 MB converted to text, and the text of the same
// forms parsed into a tree. The throughput (bytes of input per second) should stay flat across
// the sizes: both paths are linear in the input.
#include "forms/zqFormConvert.h"

#include <benchmark/benchmark.h>

#include <map>

using namespace Qt::StringLiterals;
using zq::platform::FormCollectionItem;
using zq::platform::FormObject;
using zq::platform::FormValue;

namespace {

// A child object with a mix of what forms hold: numbers, strings (one long enough to wrap),
// identifiers, sets, a list, a collection and, every fourth one, binary data.
FormObject child(int index)
{
    FormObject object;
    object.name = u"Button%1"_s.arg(index);
    object.className = u"TButton"_s;
    const auto add = [&object](QString name, FormValue value) {
        object.properties.push_back({std::move(name), std::move(value)});
    };
    add(u"Left"_s, FormValue::integer(index % 800));
    add(u"Top"_s, FormValue::integer(index * 7 % 600));
    add(u"Width"_s, FormValue::integer(75));
    add(u"Height"_s, FormValue::integer(25));
    add(u"Tag"_s, FormValue::integer(std::int64_t(index) << 33));
    add(u"Caption"_s, FormValue::string(u"Button number %1 ('OK')"_s.arg(index)));
    add(u"Hint"_s, FormValue::string(u"A hint that is long enough to be wrapped onto a second line of the text form, item %1"_s.arg(index)));
    add(u"Font.Name"_s, FormValue::string(u"Tahoma"_s));
    add(u"Font.Style"_s, FormValue::set({u"fsBold"_s, u"fsItalic"_s}));
    add(u"Align"_s, FormValue::identifier(u"alNone"_s));
    add(u"Enabled"_s, FormValue::boolean(index % 2 == 0));
    add(u"Ratio"_s, FormValue::extended(index / 3.0L));
    add(u"Items.Strings"_s, FormValue::list({FormValue::string(u"one"_s), FormValue::string(u"two"_s), FormValue::integer(-index)}));
    FormCollectionItem item;
    item.properties.push_back({u"Width"_s, FormValue::integer(64)});
    item.properties.push_back({u"Title.Caption"_s, FormValue::string(u"Column"_s)});
    add(u"Columns"_s, FormValue::collection({item, item}));
    if (index % 4 == 0) {
        QByteArray data(96, Qt::Uninitialized);
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i] = char(i * 31 + index);
        add(u"Glyph.Data"_s, FormValue::binary(std::move(data)));
    }
    return object;
}

struct Form
{
    QByteArray binary;
    QString text;
};

// A binary form of about `megabytes` MB and its text, made once per size.
const Form &form(int megabytes)
{
    static std::map<int, Form> forms;
    auto [it, added] = forms.try_emplace(megabytes);
    if (added) {
        FormObject root;
        root.name = u"Form1"_s;
        root.className = u"TForm1"_s;
        for (int i = 0; zq::platform::writeBinaryForm(root).size() < qsizetype(megabytes) << 20; i += 1000)
            for (int j = i; j < i + 1000; ++j)
                root.children.push_back(child(j));
        it->second.binary = zq::platform::writeBinaryForm(root, zq::platform::FormResourceHeader::Include);
        it->second.text = zq::platform::writeTextForm(root);
    }
    return it->second;
}

void BM_BinaryFormToText(benchmark::State &state)
{
    const QByteArray &binary = form(int(state.range(0))).binary;
    for (auto _ : state)
        benchmark::DoNotOptimize(zq::platform::binaryFormToText(binary));
    state.SetBytesProcessed(state.iterations() * binary.size());
    state.counters["input_MB"] = double(binary.size()) / (1 << 20);
}

void BM_TextFormToTree(benchmark::State &state)
{
    const QString &text = form(int(state.range(0))).text;
    for (auto _ : state)
        benchmark::DoNotOptimize(zq::platform::readTextForm(text));
    // The text is ASCII: one byte a character in its file.
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["input_MB"] = double(text.size()) / (1 << 20);
}

BENCHMARK(BM_BinaryFormToText)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFormToTree)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
