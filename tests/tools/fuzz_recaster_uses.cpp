// Random uses clauses with comments, strings and nested conditionals through the converter's
// DELU, DELUSWITCH and ADDTU rules. For every configuration of the conditional symbols the clause
// must read "uses" unit {"," unit} ";" with the units expected; no comment may change or appear,
// none outside a removed branch may go; the lines around the clause stay; a second DELUSWITCH run
// changes nothing. A clause left with no unit outside the conditionals may be refused (its commas
// may have no place right in every configuration), and then counts as refused, not failed.
//
// Usage: fuzz_recaster_uses [cases] [seed]   (default 2000 cases, seed 1); exit code 1 on a failure.

#include "oRecaster.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

const QStringList kSymbols = {QStringLiteral("OLD"), QStringLiteral("A"), QStringLiteral("B")};

// One element of a generated clause.
struct Item
{
    enum Kind { Unit, Comment, Conditional } kind = Unit;
    QString text;         // unit name or whole comment
    QString open;         // conditional: opening directive
    QString symbol;       // conditional: its symbol
    bool negated = false; // {$IFNDEF}
    bool switchOld = false; // "{$IFDEF OLD}", the rule's switch
    std::vector<Item> thenItems;
    std::vector<Item> elseItems;
    bool hasElse = false;
    QString close;
};

class Generator
{
public:
    explicit Generator(unsigned seed) : FRandom(seed) {}
    int Next(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }

    QString Comment()
    {
        const QString tag = QStringLiteral("c%1").arg(++FComments);
        switch (Next(6)) {
        case 0: return QStringLiteral("{ %1; 'x' }").arg(tag);
        case 1: return QStringLiteral("(* %1 } ; *)").arg(tag);
        case 2: return QStringLiteral("// %1: was Foo;").arg(tag);
        case 3: return QStringLiteral("(* %1 {$IFDEF OLD} *)").arg(tag);
        case 4: return QStringLiteral("// %1 after U%2").arg(tag).arg(FUnits);
        default: return QStringLiteral("(* %1 uses X; 'it''s' *)").arg(tag);
        }
    }

    std::vector<Item> Items(int depth, int count)
    {
        std::vector<Item> items;
        for (int i = 0; i < count; ++i) {
            const int pick = Next(depth < 2 ? 10 : 7);
            Item item;
            if (pick < 5) {
                item.text = QStringLiteral("U%1").arg(++FUnits);
            } else if (pick < 7) {
                item.kind = Item::Comment;
                item.text = Comment();
            } else {
                item.kind = Item::Conditional;
                item.symbol = kSymbols[Next(kSymbols.size())];
                const int form = item.symbol == u"OLD" ? 0 : Next(3);
                item.switchOld = item.symbol == u"OLD";
                item.negated = form == 1;
                item.open = form == 0   ? QStringLiteral("{$IFDEF %1}").arg(item.symbol)
                            : form == 1 ? QStringLiteral("{$IFNDEF %1}").arg(item.symbol)
                                        : QStringLiteral("{$IF DEFINED(%1)}").arg(item.symbol);
                item.thenItems = Items(depth + 1, 1 + Next(3));
                item.hasElse = Next(2) == 0;
                if (item.hasElse)
                    item.elseItems = Items(depth + 1, 1 + Next(3));
                item.close = form == 2 ? QStringLiteral("{$IFEND}")
                                       : Next(2) ? QStringLiteral("{$ENDIF}")
                                                 : QStringLiteral("{$ENDIF %1}").arg(item.symbol);
            }
            items.push_back(std::move(item));
        }
        return items;
    }

    std::mt19937 FRandom;
    int FUnits = 0;
    int FComments = 0;
};

// The clause's units in order, each with whether it stands outside every conditional.
void Units(const std::vector<Item>& items, bool plain, std::vector<std::pair<const Item*, bool>>& out)
{
    for (const Item& item : items) {
        if (item.kind == Item::Unit)
            out.push_back({&item, plain});
        else if (item.kind == Item::Conditional) {
            Units(item.thenItems, false, out);
            Units(item.elseItems, false, out);
        }
    }
}

// Source text: units before the last plain unit end with ",", units behind it are led by ",".
void Render(const std::vector<Item>& items, const Item* lastPlain, bool& behind, QString& out, int& breaks,
            Generator& gen)
{
    for (const Item& item : items) {
        if (item.kind == Item::Unit) {
            if (&item == lastPlain) {
                out += item.text + u' ';
                behind = true;
            } else if (behind) {
                out += QStringLiteral(", ") + item.text + u' ';
            } else {
                out += item.text + QStringLiteral(", ");
            }
        } else if (item.kind == Item::Comment) {
            out += item.text;
            out += item.text.startsWith(u"//") ? QStringLiteral("\n  ") : QStringLiteral(" ");
        } else {
            out += item.open;
            Render(item.thenItems, lastPlain, behind, out, breaks, gen);
            if (item.hasElse) {
                out += QStringLiteral("{$ELSE}");
                Render(item.elseItems, lastPlain, behind, out, breaks, gen);
            }
            out += item.close + u' ';
        }
        if (gen.Next(4) == 0) {
            out += QStringLiteral("\n  ");
            ++breaks;
        }
    }
}

struct Config
{
    QSet<QString> defined;
};


bool Active(const Item& item, const Config& config)
{
    const bool defined = config.defined.contains(item.symbol);
    return item.negated ? !defined : defined;
}

// The units expected in the configuration.
void Expect(const std::vector<Item>& items, const Config& config, bool kept, const QString& deleted,
            QStringList& units)
{
    for (const Item& item : items) {
        if (item.kind == Item::Unit) {
            if (kept && item.text != deleted)
                units += item.text;
        } else if (item.kind == Item::Conditional) {
            const bool active = Active(item, config);
            Expect(item.thenItems, config, kept && active, deleted, units);
            Expect(item.elseItems, config, kept && !active, deleted, units);
        }
    }
}

// The comments outside the branches that the switch rule removes.
void KeptComments(const std::vector<Item>& items, bool switchRule, bool keepIf, QSet<QString>& out)
{
    for (const Item& item : items) {
        if (item.kind == Item::Comment) {
            out.insert(item.text.startsWith(u"//") ? item.text.trimmed() : item.text);
        } else if (item.kind == Item::Conditional) {
            if (!switchRule || !item.switchOld || keepIf)
                KeptComments(item.thenItems, switchRule, keepIf, out);
            if (!switchRule || !item.switchOld || !keepIf)
                KeptComments(item.elseItems, switchRule, keepIf, out);
        }
    }
}

// Reads the clause text as the compiler would in one configuration: its code tokens up to the
// first ";" and every comment met on the way (in any branch).
struct Reading
{
    QStringList tokens;
    QStringList comments;
    bool ended = false;
    bool trailingCode = false;
};

Reading Read(const QString& text, const Config& config)
{
    Reading r;
    std::vector<std::pair<bool, bool>> stack; // (active before, this branch active)
    auto active = [&] { return stack.empty() || stack.back().second; };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar ch = text[i];
        if (ch == u'{' || (ch == u'(' && i + 1 < n && text[i + 1] == u'*')) {
            const bool brace = ch == u'{';
            const qsizetype end = brace ? text.indexOf(u'}', i) : text.indexOf(QStringLiteral("*)"), i + 2);
            const qsizetype stop = end < 0 ? n : end + (brace ? 1 : 2);
            const QString comment = text.mid(i, stop - i);
            i = stop;
            if (!comment.startsWith(u"{$")) {
                r.comments += comment;
                continue;
            }
            const QString d = comment.mid(2, comment.size() - 3).trimmed().toUpper();
            auto symbolOf = [&](const QString& s) { return s.section(u' ', 1, 1).remove(QStringLiteral("DEFINED(")).remove(u')'); };
            if (d.startsWith(u"IFDEF ") || d.startsWith(u"IFNDEF ") || d.startsWith(u"IF ")) {
                bool value = config.defined.contains(symbolOf(d));
                if (d.startsWith(u"IFNDEF "))
                    value = !value;
                stack.push_back({active(), active() && value});
            } else if (d == u"ELSE" && !stack.empty()) {
                const bool before = stack.back().first;
                stack.back().second = before && !stack.back().second;
            } else if ((d.startsWith(u"ENDIF") || d == u"IFEND") && !stack.empty()) {
                stack.pop_back();
            }
            continue;
        }
        if (ch == u'/' && i + 1 < n && text[i + 1] == u'/') {
            qsizetype end = text.indexOf(u'\n', i);
            if (end < 0)
                end = n;
            r.comments += text.mid(i, end - i).trimmed();
            i = end;
            continue;
        }
        if (ch == u'\'') {
            const qsizetype end = text.indexOf(u'\'', i + 1);
            i = end < 0 ? n : end + 1;
            if (active() && !r.ended)
                r.tokens += QStringLiteral("'");
            continue;
        }
        if (ch.isSpace()) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        if (ch.isLetterOrNumber() || ch == u'_')
            while (j < n && (text[j].isLetterOrNumber() || text[j] == u'_' || text[j] == u'.'))
                ++j;
        if (active()) {
            if (r.ended)
                r.trailingCode = true;
            else
                r.tokens += text.mid(i, j - i);
            if (ch == u';')
                r.ended = true;
        }
        i = j;
    }
    return r;
}

class Runner
{
public:
    QStringList Convert(const QByteArray& rules, const QStringList& input)
    {
        const QString name = FDir.filePath(QStringLiteral("rules.txt"));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(rules);
        file.close();
        auto job = std::make_unique<TConvertJob>();
        job->Rules().LoadRules(name, nullptr);
        job->Rules().PrepareRules(QStringLiteral("Fuzz.pas"));
        QStringList output;
        job->ConvertPasLines(input, output);
        return output;
    }

private:
    QTemporaryDir FDir;
};

} // namespace

int main(int argc, char** argv)
{
    const int cases = argc > 1 ? std::atoi(argv[1]) : 2000;
    const unsigned seed = argc > 2 ? unsigned(std::atoi(argv[2])) : 1u;
    Generator gen(seed);
    Runner runner;
    int failures = 0;
    int configsChecked = 0;
    int changed = 0;
    int refused = 0;
    const QStringList before = {QStringLiteral("unit Fuzz;"), QStringLiteral("interface"),
                                QStringLiteral("(* notes:"), QStringLiteral("  uses TThread.Synchronize; 'a, b'"),
                                QStringLiteral("*) { also"), QStringLiteral("uses Y; }")};
    const QStringList after = {QStringLiteral("type"), QStringLiteral("  T = TBaseComponent; // uses Z;"),
                               QStringLiteral("const S = 'uses A; {';"), QStringLiteral("implementation"),
                               QStringLiteral("end.")};
    for (int c = 0; c < cases; ++c) {
        std::vector<Item> items = gen.Items(0, 2 + gen.Next(6));
        std::vector<std::pair<const Item*, bool>> units;
        Units(items, true, units);
        const Item* lastPlain = nullptr;
        for (const auto& [unit, plain] : units)
            if (plain)
                lastPlain = unit;
        if (!lastPlain) {
            Item plain;
            plain.text = QStringLiteral("U%1").arg(++gen.FUnits);
            items.insert(items.begin() + gen.Next(int(items.size()) + 1), plain);
            units.clear();
            Units(items, true, units);
            for (const auto& [unit, isPlain] : units)
                if (isPlain)
                    lastPlain = unit;
        }
        QString clause = QStringLiteral("uses ");
        bool behind = false;
        int breaks = 0;
        Render(items, lastPlain, behind, clause, breaks, gen);
        clause += QStringLiteral(";");
        if (gen.Next(2))
            clause += QStringLiteral(" ") + gen.Comment();

        // Rules: any of DELU (often the last plain unit), DELUSWITCH, ADDTU.
        QByteArray rules;
        QString deleted;
        const int pick = 1 + gen.Next(7);
        if (pick & 1) {
            deleted = gen.Next(2) ? lastPlain->text : units[std::size_t(gen.Next(int(units.size())))].first->text;
            rules += "DELU>" + deleted.toUtf8() + "\r\n";
        }
        const bool keepIf = gen.Next(2) == 0;
        const bool switchRule = pick & 2;
        if (switchRule)
            rules += keepIf ? "DELUSWITCH>{$IFDEF OLD}:KEEPIF\r\n" : "DELUSWITCH>{$IFDEF OLD}:KEEPELSE\r\n";
        const bool add = pick & 4;
        if (add)
            rules += "ADDTU>TBaseComponent:BaseComponents\r\n";

        const QStringList input = before + clause.split(u'\n') + after;
        bool anchored = add;
        for (const auto& [unit, plain] : units)
            anchored = anchored || (plain && unit->text != deleted);
        QStringList out;
        QString problem;
        try {
            out = runner.Convert(rules, input);
        } catch (const std::exception& e) {
            const QString message = QString::fromUtf8(e.what());
            if (!anchored && message.contains(QStringLiteral("commas cannot be placed right in every configuration"))) {
                ++refused;
                continue;
            }
            problem = QStringLiteral("exception: ") + message;
        }
        if (problem.isEmpty() && (out.mid(0, before.size()) != before || out.size() < before.size() + after.size()
                                  || out.mid(out.size() - after.size()) != after))
            problem = QStringLiteral("lines outside the clause changed");
        const QString outClause =
            problem.isEmpty() ? out.mid(before.size(), out.size() - before.size() - after.size()).join(u'\n') : QString();
        if (outClause != clause.split(u'\n').join(u'\n'))
            ++changed;

        const QStringList inComments = Read(clause, Config()).comments;
        for (int mask = 0; problem.isEmpty() && mask < 8; ++mask) {
            Config config;
            for (int s = 0; s < 3; ++s)
                if (mask & (1 << s))
                    config.defined.insert(kSymbols[s]);
            // The switch is gone: its kept branch counts in every configuration.
            if (switchRule) {
                if (keepIf)
                    config.defined.insert(QStringLiteral("OLD"));
                else
                    config.defined.remove(QStringLiteral("OLD"));
            }
            QStringList expected;
            Expect(items, config, true, deleted, expected);
            if (add && !expected.isEmpty())
                expected += QStringLiteral("BaseComponents");
            if (expected.isEmpty())
                continue;
            ++configsChecked;
            const Reading r = Read(outClause, config);
            QStringList want = {QStringLiteral("uses")};
            for (const QString& unit : expected)
                want << unit << QStringLiteral(",");
            want.last() = QStringLiteral(";");
            if (!r.ended)
                problem = QStringLiteral("no \";\" ends the clause");
            else if (r.trailingCode)
                problem = QStringLiteral("code behind the \";\"");
            else if (r.tokens != want)
                problem = QStringLiteral("read as: ") + r.tokens.join(u' ') + QStringLiteral("\nexpected: ") + want.join(u' ');
            if (!problem.isEmpty())
                problem += QStringLiteral(" (defined: %1)").arg(QStringList(config.defined.values()).join(u','));
        }
        if (problem.isEmpty()) {
            // Comments: none new or altered; only those of a removed switch branch may go.
            QSet<QString> must;
            KeptComments(items, switchRule, keepIf, must);
            const QStringList outComments = Read(outClause, Config()).comments;
            const QSet<QString> inSet(inComments.begin(), inComments.end());
            const QSet<QString> outSet(outComments.begin(), outComments.end());
            for (const QString& comment : outComments)
                if (!inSet.contains(comment))
                    problem = QStringLiteral("comment altered or new: ") + comment;
            for (const QString& comment : must)
                if (problem.isEmpty() && !outSet.contains(comment))
                    problem = QStringLiteral("comment lost: ") + comment;
        }
        if (problem.isEmpty() && switchRule) {
            QStringList again;
            try {
                again = runner.Convert(keepIf ? "DELUSWITCH>{$IFDEF OLD}:KEEPIF" : "DELUSWITCH>{$IFDEF OLD}:KEEPELSE", out);
            } catch (const std::exception& e) {
                problem = QStringLiteral("exception on the second run: ") + QString::fromUtf8(e.what());
            }
            if (problem.isEmpty() && again != out)
                problem = QStringLiteral("a second DELUSWITCH run changed the clause");
        }
        if (!problem.isEmpty()) {
            ++failures;
            if (failures <= 10)
                std::printf("case %d failed: %s\nrules:\n%s\ninput clause:\n%s\noutput clause:\n%s\n\n", c,
                            qPrintable(problem), rules.constData(), qPrintable(clause), qPrintable(outClause));
        }
    }
    std::printf("%d cases (%d changed clauses, %d configurations checked), %d failures; %d refused (no unit "
                "outside conditionals, no comma layout right in every configuration)\n",
                cases, changed, configsChecked, failures, refused);
    return failures == 0 ? 0 : 1;
}
