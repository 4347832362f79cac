// Random uses clauses with comments, strings and nested conditionals through the converter's
// DELU, DELUSWITCH, ADDUSWITCH, FORCEUNITORDER and ADDTU rules. Comments name the units the rules
// look for, and conditionals of one symbol exclude each other ({$IFDEF X}, {$IFNDEF X},
// {$IF DEFINED(X)}, {$IF NOT DEFINED(X)}, {$ELSE}). Most clauses read right in every configuration
// of their symbols; some are alternatives without a unit outside the conditionals, which read right
// only in the configurations where one alternative is compiled. In every configuration in which
// the source read right the clause must read "uses" unit {"," unit} ";" with the units expected;
// no comment may change or appear, none outside a removed branch may go; the lines around the
// clause stay; a second DELUSWITCH run changes nothing. A refused clause must have no layout: no
// leading and trailing commas of its units that read right in all those configurations.
//
// Usage: fuzz_recaster_uses [cases] [seed] [shown]   (default 2000 cases, seed 1; the first
// "shown" refused clauses are printed); exit code 1 on a failure.

#include "oRecaster.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {

// The symbols of the generated conditionals; NEW is the one of the ADDUSWITCH rule's switch.
const QStringList kSymbols = {QStringLiteral("OLD"), QStringLiteral("A"), QStringLiteral("B")};
const QStringList kConfigSymbols = kSymbols + QStringList{QStringLiteral("NEW")};
const QString kGhost = QStringLiteral("Ghost"); // a unit named only in comments
const QString kAdded = QStringLiteral("BaseComponents");

// One element of a generated clause.
struct Item
{
    enum Kind { Unit, Comment, Conditional } kind = Unit;
    QString text;         // unit name or whole comment
    QString open;         // conditional: opening directive
    QString symbol;       // conditional: its symbol
    bool negated = false; // {$IFNDEF}, {$IF NOT DEFINED()}
    bool switchOld = false; // "{$IFDEF OLD}", the rule's switch
    std::vector<Item> thenItems;
    std::vector<Item> elseItems;
    bool hasElse = false;
    QString close;
    // A conditional that the clause opens and leaves open at its ";": its IF part ends the clause,
    // its ELSE part (units the rules never name) goes on with the list behind the clause.
    bool openEnded = false;
};

class Generator
{
public:
    explicit Generator(unsigned seed) : FRandom(seed) {}
    int Next(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }

    QString Comment()
    {
        const QString tag = QStringLiteral("c%1").arg(++FComments);
        switch (Next(10)) {
        case 0: return QStringLiteral("{ %1; 'x' }").arg(tag);
        case 1: return QStringLiteral("(* %1 } ; *)").arg(tag);
        case 2: return QStringLiteral("// %1: was Foo;").arg(tag);
        case 3: return QStringLiteral("(* %1 {$IFDEF OLD} *)").arg(tag);
        case 4: return QStringLiteral("// %1 after U%2").arg(tag).arg(FUnits);
        case 5: return QStringLiteral("{ %1 %2 comes later, U%3 }").arg(tag, kAdded).arg(FUnits);
        case 6: return QStringLiteral("// %1 %2 and U%3 before U%4").arg(tag, kGhost).arg(FUnits + 1).arg(FUnits);
        case 7: return QStringLiteral("(* %1 {$IFDEF NEW} NewU%2 *)").arg(tag).arg(FUnits);
        case 8: return QStringLiteral("{ %1 U%2, %3 }").arg(tag).arg(FUnits + 1).arg(kGhost);
        default: return QStringLiteral("(* %1 uses X; 'it''s' *)").arg(tag);
        }
    }

    Item Conditional(int depth, bool flat)
    {
        Item item;
        item.kind = Item::Conditional;
        item.symbol = kSymbols[Next(kSymbols.size())];
        const int form = item.symbol == u"OLD" ? 0 : Next(4);
        item.switchOld = item.symbol == u"OLD";
        item.negated = form == 1 || form == 3;
        item.open = form == 0   ? QStringLiteral("{$IFDEF %1}").arg(item.symbol)
                    : form == 1 ? QStringLiteral("{$IFNDEF %1}").arg(item.symbol)
                    : form == 2 ? QStringLiteral("{$IF DEFINED(%1)}").arg(item.symbol)
                                : QStringLiteral("{$IF NOT DEFINED(%1)}").arg(item.symbol);
        item.thenItems = Items(depth + 1, 1 + Next(3), flat);
        item.hasElse = Next(2) == 0;
        if (item.hasElse)
            item.elseItems = Items(depth + 1, 1 + Next(3), flat);
        item.close = form >= 2 ? QStringLiteral("{$IFEND}")
                     : Next(2) ? QStringLiteral("{$ENDIF}")
                               : QStringLiteral("{$ENDIF %1}").arg(item.symbol);
        return item;
    }

    // Units, comments and (unless flat) conditionals.
    std::vector<Item> Items(int depth, int count, bool flat)
    {
        std::vector<Item> items;
        for (int i = 0; i < count; ++i) {
            const int pick = Next(!flat && depth < 2 ? 10 : 7);
            Item item;
            if (pick < 5) {
                item.text = QStringLiteral("U%1").arg(++FUnits);
            } else if (pick < 7) {
                item.kind = Item::Comment;
                item.text = Comment();
            } else {
                item = Conditional(depth, flat);
            }
            items.push_back(std::move(item));
        }
        return items;
    }

    // Units (perhaps none), then a conditional that holds at least one more unit outside nested
    // conditionals and the clause's ";", its ELSE part going on with units behind the clause.
    std::vector<Item> OpenEnded()
    {
        std::vector<Item> items = Items(0, Next(3), false);
        Item open;
        open.kind = Item::Conditional;
        open.openEnded = true;
        open.symbol = Next(2) ? QStringLiteral("A") : QStringLiteral("B");
        open.negated = Next(2) == 0;
        open.open = (open.negated ? QStringLiteral("{$IFNDEF %1}") : QStringLiteral("{$IFDEF %1}")).arg(open.symbol);
        open.thenItems = Items(1, 1 + Next(3), false);
        Item unit;
        unit.text = QStringLiteral("U%1").arg(++FUnits);
        open.thenItems.insert(open.thenItems.begin() + Next(int(open.thenItems.size()) + 1), unit);
        open.hasElse = true;
        for (int k = 1 + Next(2); k > 0; --k) {
            Item outer;
            outer.text = QStringLiteral("E%1").arg(++FOuter);
            open.elseItems.push_back(outer);
        }
        open.close = QStringLiteral("{$ENDIF}");
        items.push_back(std::move(open));
        return items;
    }

    // Alternatives: conditionals of plain unit lists, with comments between.
    std::vector<Item> Alternatives()
    {
        std::vector<Item> items;
        const int count = 2 + Next(2);
        for (int i = 0; i < count; ++i) {
            if (Next(3) == 0) {
                Item comment;
                comment.kind = Item::Comment;
                comment.text = Comment();
                items.push_back(comment);
            }
            items.push_back(Conditional(1, true));
        }
        return items;
    }

    std::mt19937 FRandom;
    int FUnits = 0;
    int FOuter = 0;
    int FComments = 0;
};

// The clause's units in order, each with whether it stands outside every conditional (but the
// switches that the switch rule removes, when it does).
void Units(const std::vector<Item>& items, bool plain, std::vector<std::pair<const Item*, bool>>& out,
           bool switchRule = false)
{
    for (const Item& item : items) {
        if (item.kind == Item::Unit)
            out.push_back({&item, plain});
        else if (item.openEnded) {
            Units(item.thenItems, plain, out, switchRule);
        } else if (item.kind == Item::Conditional) {
            const bool inner = plain && switchRule && item.switchOld;
            Units(item.thenItems, inner, out, switchRule);
            Units(item.elseItems, inner, out, switchRule);
        }
    }
}

void RenderComment(const Item& item, QString& out)
{
    out += item.text;
    out += item.text.startsWith(u"//") ? QStringLiteral("\n  ") : QStringLiteral(" ");
}

// Source text: units before the last plain unit end with ",", units behind it are led by ",". In
// alternatives (no plain unit) the units of one branch are separated by "," and nothing else.
void Render(const std::vector<Item>& items, const Item* lastPlain, bool& behind, QString& out, Generator& gen)
{
    bool first = true;
    for (const Item& item : items) {
        if (item.kind == Item::Unit) {
            if (!lastPlain)
                out += (first ? QString() : QStringLiteral(", ")) + item.text + u' ';
            else if (&item == lastPlain) {
                out += item.text + u' ';
                behind = true;
            } else if (behind) {
                out += QStringLiteral(", ") + item.text + u' ';
            } else {
                out += item.text + QStringLiteral(", ");
            }
            first = false;
        } else if (item.kind == Item::Comment) {
            RenderComment(item, out);
        } else if (item.openEnded) {
            out += item.open;
            Render(item.thenItems, lastPlain, behind, out, gen);
            QStringList outer;
            for (const Item& unit : item.elseItems)
                outer += unit.text;
            out += QStringLiteral(";\n{$ELSE}\n  ") + outer.join(QStringLiteral(", ")) + QStringLiteral(";\n")
                   + item.close;
            return;
        } else {
            out += item.open;
            Render(item.thenItems, lastPlain, behind, out, gen);
            if (item.hasElse) {
                out += QStringLiteral("{$ELSE}");
                Render(item.elseItems, lastPlain, behind, out, gen);
            }
            out += item.close + u' ';
        }
        if (gen.Next(4) == 0)
            out += QStringLiteral("\n  ");
    }
}

using Config = QSet<QString>; // the defined symbols

bool Active(const Item& item, const Config& config)
{
    const bool defined = config.contains(item.symbol);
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

// Whether the unit is still in the clause's code after the rules of the first pass: not deleted
// and not in a branch the switch rule removed.
bool Survives(const std::vector<Item>& items, const QString& name, const QString& deleted, bool switchRule,
              bool keepIf)
{
    for (const Item& item : items) {
        if (item.kind == Item::Unit && item.text == name)
            return name != deleted;
        if (item.kind != Item::Conditional)
            continue;
        const bool thenKept = !switchRule || !item.switchOld || keepIf;
        const bool elseKept = !switchRule || !item.switchOld || !keepIf;
        if ((thenKept && Survives(item.thenItems, name, deleted, switchRule, keepIf))
            || (elseKept && Survives(item.elseItems, name, deleted, switchRule, keepIf)))
            return true;
    }
    return false;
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

// Whether a conditional directive (upper-cased, without "{$" and "}") holds in the configuration.
bool Holds(const QString& d, const Config& config)
{
    if (d.startsWith(u"IFDEF ") || d.startsWith(u"IFNDEF "))
        return config.contains(d.section(u' ', 1, 1)) == d.startsWith(u"IFDEF ");
    QString e = d.mid(3);
    e.remove(u' ');
    const bool negated = e.startsWith(u"NOT");
    if (negated)
        e.remove(0, 3);
    return config.contains(e.mid(8, e.size() - 9)) != negated; // DEFINED(X)
}

Reading Read(const QString& text, const Config& config)
{
    Reading r;
    struct Branch
    {
        bool before; // active around the conditional
        bool active; // this branch
        bool taken;  // this or an earlier branch
    };
    std::vector<Branch> stack;
    auto active = [&] { return stack.empty() || stack.back().active; };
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
            if (d.startsWith(u"IFDEF ") || d.startsWith(u"IFNDEF ") || d.startsWith(u"IF ")) {
                const bool holds = Holds(d, config);
                stack.push_back({active(), active() && holds, holds});
            } else if (d.startsWith(u"ELSEIF ") && !stack.empty()) {
                Branch& b = stack.back();
                const bool holds = !b.taken && Holds(d.mid(4), config);
                b.active = b.before && holds;
                b.taken = b.taken || holds;
            } else if (d == u"ELSE" && !stack.empty()) {
                Branch& b = stack.back();
                b.active = b.before && !b.taken;
                b.taken = true;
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

// "uses" unit {"," unit} ";" as the tokens of a reading.
QStringList ListTokens(const QStringList& units)
{
    QStringList tokens = {QStringLiteral("uses")};
    for (const QString& unit : units)
        tokens << unit << QStringLiteral(",");
    tokens.last() = QStringLiteral(";");
    return tokens;
}

// Whether the reading is a right clause of at least one unit.
bool ReadsRight(const Reading& r)
{
    if (!r.ended || r.trailingCode || r.tokens.size() < 3 || r.tokens.size() % 2 == 0)
        return false;
    QStringList units;
    for (qsizetype k = 1; k < r.tokens.size(); k += 2)
        units += r.tokens[k];
    return r.tokens == ListTokens(units);
}

// Whether leading and trailing commas of the units exist such that every list reads right: the
// first unit of a list has no leading comma, the last no trailing one, and exactly one comma stands
// between two neighbours; the units of noLead (written behind the clause) have no leading comma.
// Solved as equations over GF(2) by elimination.
bool HasCommaLayout(const std::vector<QStringList>& lists, const QStringList& noLead = {})
{
    constexpr std::size_t kRhs = 511;
    QHash<QString, int> index;
    std::vector<std::optional<std::bitset<512>>> basis(kRhs);
    const auto var = [&](const QString& unit, bool trailing) {
        auto found = index.constFind(unit);
        if (found == index.cend())
            found = index.insert(unit, int(index.size()));
        const std::size_t v = std::size_t(2 * *found + (trailing ? 1 : 0));
        if (v >= kRhs)
            std::abort(); // more units than the rows hold
        return v;
    };
    const auto add = [&](std::bitset<512> row) {
        for (std::size_t v = 0; v < kRhs; ++v) {
            if (!row[v])
                continue;
            if (!basis[v]) {
                basis[v] = row;
                return true;
            }
            row ^= *basis[v];
        }
        return !row[kRhs]; // 0 = 1 is a contradiction
    };
    for (const QString& unit : noLead) {
        std::bitset<512> row;
        row.set(var(unit, false));
        if (!add(row))
            return false;
    }
    for (const QStringList& list : lists) {
        std::bitset<512> row;
        row.set(var(list.first(), false));
        if (!add(row))
            return false;
        row.reset();
        row.set(var(list.last(), true));
        if (!add(row))
            return false;
        for (qsizetype k = 0; k + 1 < list.size(); ++k) {
            row.reset();
            row.set(var(list[k], true));
            row.set(var(list[k + 1], false));
            row.set(kRhs);
            if (!add(row))
                return false;
        }
    }
    return true;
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

// What the rules of one case do, for the units expected per configuration.
struct Rules
{
    QByteArray text;
    QString deleted;       // DELU
    bool switchRule = false; // DELUSWITCH of {$IFDEF OLD}
    bool keepIf = false;
    QString switched;      // ADDUSWITCH, when the unit is still in the clause
    QString switchBefore;  // the plain unit that the switch of a plain last unit may go in front of
    QString first;         // FORCEUNITORDER, when it moves the first unit in front of the second
    QString second;
    bool add = false;      // ADDTU
};

// The units the clause holds in the configuration; swapped: the ADDUSWITCH switch of the last unit
// stands in front of the unit before it.
QStringList Expected(const std::vector<Item>& items, const Rules& rules, Config config, bool swapped)
{
    // The switch is gone: its kept branch counts in every configuration.
    if (rules.switchRule) {
        if (rules.keepIf)
            config.insert(QStringLiteral("OLD"));
        else
            config.remove(QStringLiteral("OLD"));
    }
    QStringList units;
    Expect(items, config, true, rules.deleted, units);
    if (!rules.switched.isEmpty()) {
        const qsizetype at = units.indexOf(rules.switched);
        if (at >= 0 && config.contains(QStringLiteral("NEW")))
            units[at] = QStringLiteral("New") + rules.switched;
        if (at > 0 && swapped && units[at - 1] == rules.switchBefore)
            units.swapItemsAt(at, at - 1);
    }
    if (!rules.first.isEmpty()) {
        units.removeAll(rules.first);
        const qsizetype at = units.indexOf(rules.second);
        if (at >= 0)
            units.insert(at, rules.first);
    }
    const bool open = !items.empty() && items.back().openEnded;
    if (rules.add && (!units.isEmpty() || open)) {
        // A clause that leaves a conditional open stays when emptied, and takes the unit in front
        // of the conditional.
        if (open) {
            QStringList prefix;
            Expect(std::vector<Item>(items.begin(), items.end() - 1), config, true, rules.deleted, prefix);
            units.insert(prefix.size(), kAdded);
        } else {
            units += kAdded;
        }
    }
    return units;
}

Config ConfigOf(int mask)
{
    Config config;
    for (int s = 0; s < kConfigSymbols.size(); ++s)
        if (mask & (1 << s))
            config.insert(kConfigSymbols[s]);
    return config;
}

// A section whose uses clauses stand inside conditionals: one clause for some configurations only,
// alternatives, nested and ELSEIF conditionals, a branch without a clause, clauses on the lines of
// their conditionals, conditionals side by side. The rule that adds a unit must leave, in every
// configuration in which the section read one right clause, that clause with the unit (once), and in
// every configuration in which it read none, a clause of the unit alone; a clause that holds the unit
// inside a conditional of its own gets it for the configurations in which it does not read it. A
// second run changes nothing. A unit added to the implementation may be read already by interface
// clauses inside conditionals (or inside a conditional of an interface clause): the configurations
// in which the interface reads it get nothing in the implementation, the others get it there, so
// that each reads it exactly once.
class SectionCases
{
public:
    SectionCases(Generator& gen, Runner& runner) : FGen(gen), FRunner(runner) {}

    // A right clause of plain units and comments, sometimes holding the added unit already: plain,
    // or inside a conditional of its own (in front, behind, in one branch or in both).
    QString Clause()
    {
        std::vector<Item> items = FGen.Items(0, 1 + FGen.Next(3), true);
        const int pick = FGen.Next(4 * FAddedOdds);
        const int own = pick >= 4 && pick < 8 ? pick - 3 : 0; // 1 to 4 as listed above
        Item unit;
        unit.text = pick < 4 ? kAdded : QStringLiteral("U%1").arg(++FGen.FUnits);
        items.insert(items.begin() + FGen.Next(int(items.size()) + 1), unit);
        const Item* lastPlain = nullptr;
        for (const Item& item : items)
            if (item.kind == Item::Unit)
                lastPlain = &item;
        const QString open = Open(QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}[FGen.Next(3)]);
        QString text = QStringLiteral("uses ");
        if (own == 1)
            text += open + kAdded + QStringLiteral(", {$ENDIF}");
        bool behind = false;
        Render(items, lastPlain, behind, text, FGen);
        if (own == 2)
            text += open + QStringLiteral(", ") + kAdded + QStringLiteral("{$ENDIF}");
        else if (own == 3)
            text += open + QStringLiteral(", U%1{$ELSE}, ").arg(++FGen.FUnits) + kAdded + QStringLiteral("{$ENDIF}");
        else if (own == 4)
            text += open + QStringLiteral(", ") + kAdded + QStringLiteral("{$ELSE}, ") + kAdded + QStringLiteral("{$ENDIF}");
        return text + u';';
    }

    QString Open(const QString& symbol)
    {
        return FGen.Next(2) ? QStringLiteral("{$IFDEF %1}").arg(symbol) : QStringLiteral("{$IFNDEF %1}").arg(symbol);
    }

    QString Section()
    {
        const QString s = FGen.Next(2) ? QStringLiteral("A") : QStringLiteral("B");
        const QString t = s == u"A" ? QStringLiteral("B") : QStringLiteral("A");
        switch (FGen.Next(11)) {
        case 0: return Open(s) + u'\n' + Clause() + QStringLiteral("\n{$ENDIF}");
        case 1: return Open(s) + u'\n' + Clause() + QStringLiteral("\n{$ELSE}\n") + Clause() + QStringLiteral("\n{$ENDIF}");
        case 2: return Open(s) + u'\n' + Clause() + QStringLiteral("\n{$ELSE}\n{ none }\n{$ENDIF}");
        case 3:
            return Open(s) + u'\n' + Open(t) + u'\n' + Clause() + QStringLiteral("\n{$ENDIF}\n{$ELSE}\n") + Clause()
                   + QStringLiteral("\n{$ENDIF}");
        case 4:
            return QStringLiteral("{$IF DEFINED(%1)}\n").arg(s) + Clause()
                   + QStringLiteral("\n{$ELSEIF DEFINED(%1)}\n").arg(t) + Clause() + QStringLiteral("\n{$IFEND}");
        case 5: return Open(s) + QStringLiteral("\n{$ELSE}\n") + Clause() + QStringLiteral("\n{$ENDIF}");
        // Clauses on the lines of their conditionals.
        case 6: return Open(s) + u' ' + Clause() + QStringLiteral(" {$ENDIF}");
        case 7: return Open(s) + u' ' + Clause() + QStringLiteral(" {$ELSE} ") + Clause() + QStringLiteral(" {$ENDIF}");
        // Conditionals side by side.
        case 8:
            return Open(s) + u'\n' + Clause() + QStringLiteral("\n{$ENDIF}\n") + Open(t) + u'\n' + Clause()
                   + QStringLiteral("\n{$ENDIF}");
        case 9:
            return Open(s) + u'\n' + Clause() + QStringLiteral("\n{$ENDIF}\n") + Open(t) + QStringLiteral("\n{ none }\n{$ELSE}\n")
                   + Clause() + QStringLiteral("\n{$ENDIF}\n{$IFDEF C}\n") + Clause() + QStringLiteral("\n{$ENDIF}");
        default: return Clause();
        }
    }

    // An interface section for a unit added to the implementation: its clauses hold that unit
    // more often, also inside a conditional of a clause.
    QString InterfaceSection()
    {
        if (FGen.Next(4) == 0) {
            const QString s = FGen.Next(2) ? QStringLiteral("A") : QStringLiteral("B");
            return QStringLiteral("uses U%1 ").arg(++FGen.FUnits) + Open(s) + QStringLiteral(", %1{$ENDIF};").arg(kAdded);
        }
        FAddedOdds = 2;
        const QString section = Section();
        FAddedOdds = 5;
        return section;
    }

    // One case; empty when it holds, else what failed.
    QString Run(int& configsChecked)
    {
        const bool impl = FGen.Next(2);
        const QString intfSection = impl && FGen.Next(2) ? InterfaceSection() : QString();
        const QByteArray rule = FGen.Next(2) ? QByteArray(impl ? "ADDIMPLTU" : "ADDTU") + ">TBaseComponent:" + kAdded.toUtf8()
                                             : QByteArray(impl ? "RENIMPLT" : "RENT") + ">TBaseComponent:TNewBase:"
                                                   + kAdded.toUtf8();
        const QString section = Section();
        const QStringList head = {QStringLiteral("unit Fuzz;"), QStringLiteral("interface")};
        const QStringList middle = {QStringLiteral("type"), QStringLiteral("  T = TBaseComponent;"), QStringLiteral("implementation")};
        const QStringList tail = {QStringLiteral("var V: TBaseComponent;"), QStringLiteral("end.")};
        const QStringList input = head + (impl ? (intfSection.isEmpty() ? QStringList() : intfSection.split(u'\n'))
                                               : section.split(u'\n'))
                                  + middle
                                  + (impl ? section.split(u'\n') : QStringList()) + tail;
        QStringList out;
        try {
            out = FRunner.Convert(rule, input);
        } catch (const std::exception& e) {
            return QStringLiteral("exception: ") + QString::fromUtf8(e.what()) + u'\n' + section;
        }
        // The section's text: between "interface" and "type", or "implementation" and "var".
        const qsizetype from = impl ? out.indexOf(QStringLiteral("implementation")) + 1 : head.size();
        const qsizetype to = impl ? out.size() - 2 : out.indexOf(QStringLiteral("type"));
        if (from <= 0 || to < from)
            return QStringLiteral("lines outside the section changed:\n") + out.join(u'\n');
        const QString written = out.mid(from, to - from).join(u'\n');
        // A rule for the implementation leaves the interface as it was.
        const qsizetype intfTo = out.indexOf(QStringLiteral("type"));
        if (impl && out.mid(head.size(), intfTo - head.size()).join(u'\n') != intfSection)
            return QStringLiteral("the interface changed:\n") + out.join(u'\n');
        for (int mask = 0; mask < 8; ++mask) {
            Config config;
            for (int k = 0; k < 3; ++k)
                if (mask & (1 << k))
                    config.insert(QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}[k]);
            // Whether the interface reads the unit already (for a unit added to the implementation).
            const Reading intf = Read(intfSection, config);
            if (!(intf.tokens.isEmpty() && !intf.trailingCode) && !ReadsRight(intf))
                continue;
            const bool inInterface = intf.tokens.contains(kAdded);
            const Reading source = Read(section, config);
            QStringList expected;
            if (source.tokens.isEmpty() && !source.trailingCode) {
                if (!inInterface)
                    expected = ListTokens({kAdded});
            } else if (ReadsRight(source)) {
                expected = source.tokens;
                if (!expected.contains(kAdded) && !inInterface) {
                    expected.insert(expected.size() - 1, QStringLiteral(","));
                    expected.insert(expected.size() - 1, kAdded);
                }
            } else {
                continue;
            }
            ++configsChecked;
            const Reading r = Read(written, config);
            const bool once = intf.tokens.count(kAdded) + source.tokens.count(kAdded) > 1
                              || intf.tokens.count(kAdded) + r.tokens.count(kAdded) == 1;
            if ((expected.isEmpty() ? r.ended || r.trailingCode || !r.tokens.isEmpty()
                                    : !r.ended || r.trailingCode || r.tokens != expected)
                || !once)
                return QStringLiteral("read as: %1\nexpected: %2 (defined: %3)\ninterface:\n%6\nsection:\n%4\n"
                                      "written:\n%5")
                    .arg(r.tokens.join(u' '), expected.join(u' '), QStringList(config.values()).join(u','), section,
                         written, intfSection);
        }
        QStringList again;
        try {
            again = FRunner.Convert(rule, out);
        } catch (const std::exception& e) {
            return QStringLiteral("exception on the second run: ") + QString::fromUtf8(e.what());
        }
        if (again != out)
            return QStringLiteral("a second run changed the section:\n") + written;
        return QString();
    }

private:
    Generator& FGen;
    Runner& FRunner;
    int FAddedOdds = 5; // a clause holds the added unit once in so many
};

} // namespace

int main(int argc, char** argv)
{
    const int cases = argc > 1 ? std::atoi(argv[1]) : 2000;
    const unsigned seed = argc > 2 ? unsigned(std::atoi(argv[2])) : 1u;
    const int shown = argc > 3 ? std::atoi(argv[3]) : 0;
    Generator gen(seed);
    Runner runner;
    int failures = 0;
    int configsChecked = 0;
    int changed = 0;
    int refused = 0;
    int alternatives = 0;
    const QStringList before = {QStringLiteral("unit Fuzz;"), QStringLiteral("interface"),
                                QStringLiteral("(* notes:"), QStringLiteral("  uses TThread.Synchronize; 'a, b'"),
                                QStringLiteral("*) { also"), QStringLiteral("uses Y; }")};
    const QStringList after = {QStringLiteral("type"), QStringLiteral("  T = TBaseComponent; // uses Z;"),
                               QStringLiteral("const S = 'uses A; {';"), QStringLiteral("implementation"),
                               QStringLiteral("end.")};
    const int configs = 1 << kConfigSymbols.size();
    int openEnded = 0;
    for (int c = 0; c < cases; ++c) {
        const bool alternative = gen.Next(4) == 0;
        const bool open = !alternative && gen.Next(4) == 0;
        std::vector<Item> items = alternative ? gen.Alternatives()
                                  : open      ? gen.OpenEnded()
                                              : gen.Items(0, 2 + gen.Next(6), false);
        QStringList outerUnits;
        if (open) {
            ++openEnded;
            for (const Item& unit : items.back().elseItems)
                outerUnits += unit.text;
        }
        std::vector<std::pair<const Item*, bool>> units;
        Units(items, true, units);
        const Item* lastPlain = nullptr;
        for (const auto& [unit, plain] : units)
            if (plain)
                lastPlain = unit;
        if (!lastPlain && !alternative) {
            Item plain;
            plain.text = QStringLiteral("U%1").arg(++gen.FUnits);
            items.insert(items.begin() + gen.Next(int(items.size()) + 1), plain);
            units.clear();
            Units(items, true, units);
            for (const auto& [unit, isPlain] : units)
                if (isPlain)
                    lastPlain = unit;
        }
        if (units.empty())
            continue;
        alternatives += alternative;
        QString clause = QStringLiteral("uses ");
        bool behind = false;
        Render(items, lastPlain, behind, clause, gen);
        if (!open) {
            clause += QStringLiteral(";");
            if (gen.Next(2))
                clause += QStringLiteral(" ") + gen.Comment();
        }

        // Rules: any of DELU (often the last plain unit), DELUSWITCH, ADDUSWITCH, FORCEUNITORDER,
        // ADDTU; the units they name may stand in comments only.
        const auto anyUnit = [&] {
            return gen.Next(6) == 0 ? kGhost : units[std::size_t(gen.Next(int(units.size())))].first->text;
        };
        Rules rules;
        // FORCEUNITORDER may move a unit across the open conditional; its moves are read elsewhere.
        const int pick = (1 + gen.Next(31)) & (open ? ~8 : ~0);
        if (pick & 1) {
            rules.deleted = lastPlain && gen.Next(2) ? lastPlain->text : anyUnit();
            rules.text += "DELU>" + rules.deleted.toUtf8() + "\r\n";
        }
        rules.keepIf = gen.Next(2) == 0;
        rules.switchRule = pick & 2;
        if (rules.switchRule)
            rules.text += rules.keepIf ? "DELUSWITCH>{$IFDEF OLD}:KEEPIF\r\n" : "DELUSWITCH>{$IFDEF OLD}:KEEPELSE\r\n";
        const auto survives = [&](const QString& name) {
            return Survives(items, name, rules.deleted, rules.switchRule, rules.keepIf);
        };
        QString switched;
        if (pick & 4) {
            switched = anyUnit();
            rules.text += QStringLiteral("ADDUSWITCH>%1:{$IFDEF NEW}New%1{$ELSE}%1{$ENDIF}\r\n").arg(switched).toUtf8();
            if (survives(switched)) {
                rules.switched = switched;
                // The nearest unit before it that is still in the clause.
                const Item* previous = nullptr;
                bool plainBefore = false;
                std::vector<std::pair<const Item*, bool>> switchedUnits;
                Units(items, true, switchedUnits, rules.switchRule);
                for (const auto& [unit, plain] : switchedUnits) {
                    if (unit->text == switched) {
                        if (previous && plainBefore && plain)
                            rules.switchBefore = previous->text;
                        break;
                    }
                    if (survives(unit->text)) {
                        previous = unit;
                        plainBefore = plain;
                    }
                }
            }
        }
        if (pick & 8) {
            QString first = anyUnit();
            QString second = anyUnit();
            if (first != second && first != switched && second != switched) {
                rules.text += "FORCEUNITORDER>" + first.toUtf8() + ":" + second.toUtf8() + "\r\n";
                qsizetype firstAt = -1;
                qsizetype secondAt = -1;
                for (std::size_t k = 0; k < units.size(); ++k) {
                    if (units[k].first->text == first)
                        firstAt = qsizetype(k);
                    if (units[k].first->text == second)
                        secondAt = qsizetype(k);
                }
                if (survives(first) && survives(second) && secondAt < firstAt) {
                    rules.first = first;
                    rules.second = second;
                }
            }
        }
        rules.add = pick & 16;
        if (rules.add)
            rules.text += "ADDTU>TBaseComponent:" + kAdded.toUtf8() + "\r\n";

        // The configurations in which the source read right (either way of OLD when the switch
        // rule decides it).
        std::vector<int> relevant;
        for (int mask = 0; mask < configs; ++mask) {
            const bool right = ReadsRight(Read(clause, ConfigOf(mask)))
                               || (rules.switchRule && ReadsRight(Read(clause, ConfigOf(mask ^ 1))));
            if (right)
                relevant.push_back(mask);
        }

        const QStringList input = before + clause.split(u'\n') + after;
        QStringList out;
        QString problem;
        bool wasRefused = false;
        try {
            out = runner.Convert(rules.text, input);
        } catch (const std::exception& e) {
            const QString message = QString::fromUtf8(e.what());
            wasRefused = message.contains(QStringLiteral("commas cannot be placed right in every configuration"));
            if (!wasRefused)
                problem = QStringLiteral("exception: ") + message;
        }
        if (wasRefused) {
            ++refused;
            // Refused rightly only when neither order of a switched last unit has a layout.
            for (const bool swapped : {false, true}) {
                std::vector<QStringList> lists;
                // A clause left open can neither be dropped where the code behind it goes on nor
                // read as "uses ;" where it ends.
                bool emptyEnd = false;
                bool goesOn = false;
                for (const int mask : relevant) {
                    const QStringList expected = Expected(items, rules, ConfigOf(mask), swapped);
                    if (open && Active(items.back(), ConfigOf(mask)))
                        emptyEnd = emptyEnd || expected.isEmpty();
                    else if (open)
                        goesOn = true;
                    if (!expected.isEmpty())
                        lists.push_back(expected);
                }
                if (HasCommaLayout(lists, outerUnits) && !(emptyEnd && goesOn))
                    problem = QStringLiteral("refused, but a comma layout exists");
            }
            if (problem.isEmpty() && refused <= shown)
                std::printf("refused:\nrules:\n%s\nclause:\n%s\n\n", rules.text.constData(), qPrintable(clause));
        }
        if (!wasRefused && problem.isEmpty()
            && (out.mid(0, before.size()) != before || out.size() < before.size() + after.size()
                || out.mid(out.size() - after.size()) != after))
            problem = QStringLiteral("lines outside the clause changed");
        const QString outClause = !wasRefused && problem.isEmpty()
                                      ? out.mid(before.size(), out.size() - before.size() - after.size()).join(u'\n')
                                      : QString();
        if (!wasRefused && outClause != clause)
            ++changed;

        // Every relevant configuration reads as expected, all with the switch in place or all with
        // the switch of a plain last unit in front of the unit before it.
        QString mismatch[2];
        for (const bool swapped : {false, true}) {
            for (std::size_t k = 0; !wasRefused && problem.isEmpty() && mismatch[swapped].isEmpty() && k < relevant.size();
                 ++k) {
                const Config config = ConfigOf(relevant[k]);
                const QStringList expected = Expected(items, rules, config, swapped);
                if (expected.isEmpty())
                    continue;
                configsChecked += !swapped;
                const Reading r = Read(outClause, config);
                QString& m = mismatch[swapped];
                if (!r.ended)
                    m = QStringLiteral("no \";\" ends the clause");
                else if (r.trailingCode)
                    m = QStringLiteral("code behind the \";\"");
                else if (r.tokens != ListTokens(expected))
                    m = QStringLiteral("read as: ") + r.tokens.join(u' ') + QStringLiteral("\nexpected: ")
                        + ListTokens(expected).join(u' ');
                if (!m.isEmpty())
                    m += QStringLiteral(" (defined: %1)").arg(QStringList(config.values()).join(u','));
            }
        }
        if (problem.isEmpty() && !mismatch[0].isEmpty() && (rules.switchBefore.isEmpty() || !mismatch[1].isEmpty()))
            problem = mismatch[0];
        if (!wasRefused && problem.isEmpty()) {
            // Comments: none new or altered; only those of a removed switch branch may go.
            QSet<QString> must;
            KeptComments(items, rules.switchRule, rules.keepIf, must);
            const QStringList inComments = Read(clause, Config()).comments;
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
        if (!wasRefused && problem.isEmpty() && rules.switchRule) {
            QStringList again;
            const QByteArray rule = rules.keepIf ? "DELUSWITCH>{$IFDEF OLD}:KEEPIF" : "DELUSWITCH>{$IFDEF OLD}:KEEPELSE";
            try {
                again = runner.Convert(rule, out);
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
                            qPrintable(problem), rules.text.constData(), qPrintable(clause), qPrintable(outClause));
        }
    }
    std::printf("%d cases (%d alternatives without a plain unit, %d leaving a conditional open at their \";\", %d "
                "changed clauses, %d configurations checked), %d failures; %d refused (no comma layout right in every "
                "configuration the source compiled in)\n",
                cases, alternatives, openEnded, changed, configsChecked, failures, refused);
    // Sections with clauses inside conditionals, under a rule that adds a unit.
    SectionCases sections(gen, runner);
    const int sectionCases = cases / 4;
    int sectionFailures = 0;
    int sectionConfigs = 0;
    for (int c = 0; c < sectionCases; ++c) {
        const QString problem = sections.Run(sectionConfigs);
        if (!problem.isEmpty() && ++sectionFailures <= 10)
            std::printf("section case %d failed: %s\n\n", c, qPrintable(problem));
    }
    std::printf("%d sections with clauses inside conditionals (%d configurations checked), %d failures\n",
                sectionCases, sectionConfigs, sectionFailures);
    return failures == 0 && sectionFailures == 0 ? 0 : 1;
}
