// The form passes: binary forms read as text, the recursive object and collection parser, and what
// each form rule kind does to a form line.

#include "oRecaster.h"
#include "oRecasterText_p.h"

#include "forms/zqFormConvert.h"
#include "textfile/zqTextFile.h"
#include "zqError.h"
#include "zqIntrinsicHelper.h"

using namespace zqIntrinsicHelper;
using namespace oRecaster;

namespace {

// A form stream begins with its signature, whatever bytes follow it.
bool IsBinaryForm(const QStringList& lines)
{
    // Counts as binary when there are no lines, when the first line holds a NUL or is shorter than
    // six characters, or when it starts with the stream signature; a text form's first line such
    // as "object Form1: TForm1" meets none of these.
    return lines.isEmpty() || lines.first().contains(QChar(0)) || lines.first().size() < 6
           || lines.first().startsWith(u"TPF0");
}

// The first token as the tokenizer gives it with empty tokens skipped: a doubled delimiter ("-")
// before the first run stands for an empty token.
QString FirstToken(const QString& line, const DelimTable& delims)
{
    // Leading delimiters are skipped one by one, so for "  Caption = 'x'" with the blank among the
    // delimiters the scan stops at 'C' and returns the run up to the next delimiter, "Caption".
    qsizetype i = 0;
    while (i < line.size() && delims.contains(line[i])) {
        // Only when '-' is in the table: met among the leading delimiters, it ends the search with
        // an empty token even when a run follows it.
        if (line[i] == u'-')
            return QString();
        ++i;
    }
    const qsizetype start = i;
    while (i < line.size() && !delims.contains(line[i]))
        ++i;
    return line.mid(start, i - start);
}

const DelimTable& FullTable()
{
    // Built on the first call and shared by every later one; C++ initialises a function-local
    // static once, even with concurrent callers.
    static const DelimTable table(FullDelims());
    return table;
}

// The first token of the line over the full set (a dotted property name stays one token).
QString PropertyNameOf(const QString& line)
{
    return FirstToken(line, FullTable());
}

// The value as DELP and CHGPV read it: a quoted string from its quote on, else the second token.
QString PropertyValueOf(const QString& line)
{
    // Only a quoted value with " = '" before it takes this path; the offset of 3 lands on the
    // opening quote, so "Caption = 'Hello'" yields "'Hello'" with its quotes kept and trailing
    // blanks trimmed.
    const qsizetype quoted = line.indexOf(QStringLiteral(" = '"));
    if (quoted >= 0)
        return TrimRight(line.mid(quoted + 3));
    // Without such a quote the value comes from the tokenizer over the full delimiter set, with
    // empty tokens not skipped.
    TStringTokenizerZQ tokenizer(line, FullDelims(), false);
    return tokenizer.NextToken(2);
}

// Elements of a bracketed set value with their places in it, for whole-element matching.
struct SetElement
{
    // Offset of the element's first non-blank character inside the whole bracketed value, not
    // inside the list of elements.
    qsizetype start;
    qsizetype length;
};

// Expects the value to start with '[' and end with ']', as SplitSetLine checks: the scan runs from
// index 1 up to the index of the closing bracket.
std::vector<SetElement> SetElementsOf(const QString& value)
{
    std::vector<SetElement> elements;
    qsizetype i = 1;
    const qsizetype end = value.size() - 1;
    // Each round takes the text up to the next comma or the closing bracket and trims characters
    // up to code 32 from both ends; "[seTop, seLeft]" gives {1,5} and {8,6}, while "[]" or "[ , ]"
    // give no elements.
    while (i < end) {
        qsizetype next = value.indexOf(u',', i);
        if (next < 0 || next > end)
            next = end;
        qsizetype a = i;
        qsizetype b = next;
        while (a < b && value[a].unicode() <= 32)
            ++a;
        while (b > a && value[b - 1].unicode() <= 32)
            --b;
        if (b > a)
            elements.push_back({a, b - a});
        i = next + 1;
    }
    return elements;
}

// Splits "Name = [..]" into the text before "=", and V; false when the line is not such a set.
bool SplitSetLine(const QString& line, const QString& property, QString& before, QString& value)
{
    // The first '=' splits the line; the text before it is kept untrimmed, indentation included,
    // so rebuilt lines keep their layout.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    before = line.left(eq);
    // Names compare ignoring case and the blanks around them.
    if (!SameText(Trim(before), property))
        return false;
    value = Trim(line.mid(eq + 1));
    return value.startsWith(u'[') && value.endsWith(u']');
}

// Returns the offset of the first element equal to the searched one in length and, ignoring case,
// in text; -1 when none is.
qsizetype FindSetElement(const QString& value, const QString& element)
{
    for (const SetElement& e : SetElementsOf(value))
        if (e.length == element.size() && SameText(value.mid(e.start, e.length), element))
            return e.start;
    return -1;
}

} // namespace

// ---- Form rule kinds -------------------------------------------------------------------------------

void TRuleRenTDFM::ApplyToLineDFM(TDFMSourceConversionPass, QString& ALine, TDFMSourceFileArea, const QStringList&)
{
    ALine = ReplaceToken(ALine, FNameOld, FNameNew, false);
}

void TRuleRenCDFMI::ApplyToLineDFM(TDFMSourceConversionPass ACVPass, QString& ALine, TDFMSourceFileArea AArea,
                                   const QStringList& AClassStack)
{
    // Only inherited and inline header lines are changed; "object" headers and property lines stay
    // as they are.
    if (AArea == dfm_inherited_clause || AArea == dfm_inline_clause)
        TRuleRenTDFM::ApplyToLineDFM(ACVPass, ALine, AArea, AClassStack);
}

void TRuleRenC::ApplyToLineDFM(TDFMSourceConversionPass, QString& ALine, TDFMSourceFileArea, const QStringList&)
{
    ALine = ReplaceToken(ALine, FNameOld, FNameNew, false);
}

void TRuleMatchCS::ApplyToLineDFM(TDFMSourceConversionPass, QString& ALine, TDFMSourceFileArea, const QStringList&)
{
    ALine = ReplaceToken(ALine, FTokenSearch, FTokenSearch, false);
}

bool TRulePropertyBase::ClassMatches(const QStringList& AClassStack) const
{
    // An empty stack, before any object is open, never matches; "*" matches any class, else the
    // innermost open object's class is compared ignoring case.
    return !AClassStack.isEmpty() && (FClassName == u"*" || SameText(FClassName, AClassStack.last()));
}

bool TRulePropertyBase::PropertyMatches(const QString& ALine, const QStringList& AClassStack) const
{
    return ClassMatches(AClassStack) && SameText(PropertyNameOf(ALine), FPropertyName);
}

void TRuleRenP::ApplyToLineDFM(TDFMSourceConversionPass, QString& ALine, TDFMSourceFileArea,
                               const QStringList& AClassStack)
{
    // Only a line whose first token is the property name, inside a matching class, is changed.
    if (PropertyMatches(ALine, AClassStack))
        ALine = ReplaceToken(ALine, FPropertyName, FPropertyNameNew, true);
}

void TRuleDelP::ApplyToLineDFM(TDFMSourceConversionPass, QString& ALine, TDFMSourceFileArea,
                               const QStringList& AClassStack)
{
    if (!PropertyMatches(ALine, AClassStack))
        return;
    // "*" deletes the property whatever its value; any other value must equal the line's value
    // ignoring case.
    if (FPropertyValue != u"*" && !SameText(PropertyValueOf(ALine), FPropertyValue))
        return;
    // An emptied line tells PassProperty that the property is gone, and it then skips the
    // property's continuation lines as well.
    ALine.clear();
    LogWarning();
}

void TRuleChgPV::ApplyToLineDFM(TDFMSourceConversionPass, QString& ALine, TDFMSourceFileArea,
                                const QStringList& AClassStack)
{
    if (!PropertyMatches(ALine, AClassStack))
        return;
    const QString value = PropertyValueOf(ALine);
    if (FPropertyValueOld != u"*" && !SameText(value, FPropertyValueOld))
        return;
    // A new value without a quote goes through ReplaceToken; a quoted one is put in by plain text
    // replacement of every occurrence of the old value, and that case is logged as a warning.
    if (!FPropertyValueNew.contains(u'\'')) {
        ALine = ReplaceToken(ALine, value, FPropertyValueNew, false);
    } else if (!value.isEmpty() && ALine.contains(value)) {
        ALine.replace(value, FPropertyValueNew);
        LogWarning();
    }
}

void TRuleDelPSV::ApplyToLineDFM(TDFMSourceConversionPass, QString& ALine, TDFMSourceFileArea,
                                 const QStringList& AClassStack)
{
    QString before;
    QString value;
    if (!ClassMatches(AClassStack) || !SplitSetLine(ALine, FPropertyName, before, value))
        return;
    // Whole elements only: removing seTop leaves seTopLeft alone.
    if (FindSetElement(value, FPropertySetValue) < 0)
        return;
    // Every element equal to the removed one is dropped, duplicates included, and the rest are
    // rejoined with ", ": "  Anchors = [akLeft, akTop]" without akTop becomes "  Anchors =
    // [akLeft]"; removing the only element leaves "[]".
    QStringList kept;
    for (const SetElement& e : SetElementsOf(value)) {
        const QString element = value.mid(e.start, e.length);
        if (!SameText(element, FPropertySetValue))
            kept += element;
    }
    ALine = before + QStringLiteral("= [") + kept.join(QStringLiteral(", ")) + u']';
}

void TRuleChgPSV::ApplyToLineDFM(TDFMSourceConversionPass, QString& ALine, TDFMSourceFileArea,
                                 const QStringList& AClassStack)
{
    QString before;
    QString value;
    if (!ClassMatches(AClassStack) || !SplitSetLine(ALine, FPropertyName, before, value))
        return;
    const qsizetype at = FindSetElement(value, FPropertySetValueOld);
    if (at < 0)
        return;
    // Only the first matching element is replaced, in place, so the others keep their spacing:
    // "Anchors = [akLeft,akTop]" with akTop changed to akBottom becomes "Anchors =
    // [akLeft,akBottom]".
    value.replace(at, FPropertySetValueOld.size(), FPropertySetValueNew);
    // The value was trimmed, so exactly one blank stands between "=" and the set.
    ALine = before + QStringLiteral("= ") + value;
}

// ---- Parser ----------------------------------------------------------------------------------------

namespace {

// Walks one pass over the lines of a form: objects, their properties and collections.
class DfmParser
{
public:
    // Holds references only: rules, lines and output must outlive the parser, and every written
    // line is appended to the caller's output list.
    DfmParser(TRules& rules, const QStringList& lines, QStringList& output, TDFMSourceConversionPass pass,
              const QString& fileName)
        : FRules(rules), FLines(lines), FOutput(output), FPass(pass), FFile(QuotedStr(fileName))
    {
    }

    // Reads one object from its header line to its "end", nested objects and collections included,
    // leaving AIndex just behind that "end".
    void ParseDFMObject(const QStringList& AParentStack, int& AIndex);

private:
    // Reads the items of a collection whose opening line was already written, up to and including
    // its "end>".
    void ParseDFMCollection(const QStringList& AClassStack, int& AIndex, TDFMSourceFileArea AArea);
    [[nodiscard]] static TDFMSourceFileArea HeaderArea(const QString& AUpper);
    [[nodiscard]] QString HeaderClassName(const QString& ALine, int AIndex) const;
    // A property line through the rules of the props pass; AIndex stands behind it. True when the
    // line is kept; a line that a rule removed takes its continuation lines with it.
    bool PassProperty(const QString& ALine, const QString& AUpper, const QStringList& AClassStack,
                      TDFMSourceFileArea AArea, int& AIndex);
    // Advances AIndex over the continuation lines of a removed property whose first line was
    // AOriginalUpper.
    void SkipValueRest(const QString& AOriginalUpper, int& AIndex);
    [[noreturn]] void RaiseMismatch() const;

    TRules& FRules;
    const QStringList& FLines;
    QStringList& FOutput;
    TDFMSourceConversionPass FPass;
    QString FFile;
};

TDFMSourceFileArea DfmParser::HeaderArea(const QString& AUpper)
{
    // Expects trimmed, upper-cased text; the blank after each keyword keeps longer words such as
    // "OBJECTS" out.
    if (AUpper.startsWith(u"INHERITED "))
        return dfm_inherited_clause;
    if (AUpper.startsWith(u"INLINE "))
        return dfm_inline_clause;
    if (AUpper.startsWith(u"OBJECT "))
        return dfm_object_clause;
    return dfm_unknown;
}

QString DfmParser::HeaderClassName(const QString& ALine, int AIndex) const
{
    // "object Name: TClass", or an unnamed object "object TClass" (menu items, tab sheets, ...),
    // indented or not; the same for "inherited" and "inline".
    QString rest;
    // With a colon the class follows it: "object Form1: TForm1" leaves " TForm1", whose first
    // token is "TForm1".
    const qsizetype colon = ALine.indexOf(u':');
    if (colon >= 0) {
        rest = ALine.mid(colon + 1);
    } else {
        const QString trimmed = Trim(ALine);
        const qsizetype blank = trimmed.indexOf(u' ');
        // The blank is passed along so that HeaderArea's keyword-plus-blank prefixes can match; a
        // line with neither a colon nor a known keyword leaves rest empty and ends in the error
        // below.
        if (blank > 0 && HeaderArea(UpperText(trimmed.left(blank + 1))) != dfm_unknown)
            rest = trimmed.mid(blank + 1);
    }
    TStringTokenizerZQ tokenizer(rest, FullDelimsDot(), false);
    tokenizer.SetSkipEmptyTokens(true);
    tokenizer.InitNew(rest);
    const QString name = tokenizer.NextToken();
    // AIndex is 0-based, hence the +1 for the line number in the message.
    if (name.isEmpty())
        RaiseOrmvaleError(QStringLiteral("Error in DFM-Parsing / File %1 / Line %2 / class or component name not "
                                         "found in DFM (file content corrupted) / Content: %3\r\n-> process has to "
                                         "be aborted\r\nPlease check manually your DFM + PAS and correct it!")
                              .arg(FFile)
                              .arg(AIndex + 1)
                              .arg(QuotedStr(EscapeControls(ALine))));
    return name;
}

void DfmParser::RaiseMismatch() const
{
    RaiseOrmvaleError(QStringLiteral("Error in DFM-Parsing / File %1 / mismatch in parsing logic").arg(FFile));
}

void DfmParser::ParseDFMObject(const QStringList& AParentStack, int& AIndex)
{
    // Past the last line nothing is read, so an empty form writes nothing here.
    if (AIndex >= FLines.size())
        return;
    const QString header = FLines[AIndex];
    TDFMSourceFileArea area = HeaderArea(UpperText(Trim(header)));
    if (area == dfm_unknown)
        RaiseOrmvaleError(QStringLiteral("Error in DFM-Parsing / File %1 / Line %2 / could not find object or "
                                         "inherited statement / Content: %3\r\n-> process has to be aborted")
                              .arg(FFile)
                              .arg(AIndex + 1)
                              .arg(QuotedStr(EscapeControls(header))));
    QString className = HeaderClassName(header, AIndex);
    QStringList stack = AParentStack;
    QString line = header;
    // In the objects pass the rules see the header line and, separately, the class name, so a
    // renamed class goes onto the stack under its new name; the stack they get does not yet hold
    // this object.
    if (FPass == cvpass_dfm_objects) {
        FRules.ApplyRulesToLineDFM(FPass, line, stack, area);
        FRules.ApplyRulesToLineDFM(FPass, className, stack, area);
    }
    stack += className;
    ++AIndex;
    FOutput += line;
    // Relies on each props area standing three places after its header area in the enum.
    area = TDFMSourceFileArea(area + 3); // the matching props area

    while (AIndex < FLines.size()) {
        const QString& current = FLines[AIndex];
        const QString upper = UpperText(Trim(current));
        if (upper == u"END") {
            FOutput += current;
            ++AIndex;
            return;
        }
        // The recursive call reads the nested object and moves AIndex itself, hence no increment
        // here.
        if (HeaderArea(upper) != dfm_unknown) {
            ParseDFMObject(stack, AIndex);
            continue;
        }
        // Advanced before PassProperty, which expects AIndex behind the line it handles.
        ++AIndex;
        // A collection is parsed only when its opening line was kept; a removed one was already
        // skipped by PassProperty.
        if (PassProperty(current, upper, stack, area, AIndex) && upper.endsWith(u" = <"))
            ParseDFMCollection(stack, AIndex, area);
    }
    // Running out of lines before "end" means a damaged form.
    RaiseMismatch();
}

void DfmParser::ParseDFMCollection(const QStringList& AClassStack, int& AIndex, TDFMSourceFileArea AArea)
{
    // Items stay under the class of the object owning the collection; "item" and "end" lines
    // inside it go through as property lines, and only "end>" closes.
    const QStringList stack = AClassStack;
    while (AIndex < FLines.size()) {
        const QString& current = FLines[AIndex];
        const QString upper = UpperText(Trim(current));
        ++AIndex;
        if (upper == u"END>") {
            FOutput += current;
            return;
        }
        // A nested opening line is written as is, without going through the rules.
        if (upper.endsWith(u" = <")) {
            FOutput += current;
            ParseDFMCollection(stack, AIndex, AArea);
            continue;
        }
        PassProperty(current, upper, stack, AArea, AIndex);
    }
    RaiseMismatch();
}

bool DfmParser::PassProperty(const QString& ALine, const QString& AUpper, const QStringList& AClassStack,
                             TDFMSourceFileArea AArea, int& AIndex)
{
    QString line = ALine;
    // Rules run only in the props pass; in the objects pass property lines are copied unchanged.
    if (FPass == cvpass_dfm_props)
        FRules.ApplyRulesToLineDFM(FPass, line, AClassStack, AArea);
    if (!line.isEmpty()) {
        FOutput += line;
        return true;
    }
    // A line blank before the rules and still empty after them is dropped without skipping
    // anything.
    if (!AUpper.isEmpty())
        SkipValueRest(AUpper, AIndex);
    return false;
}

void DfmParser::SkipValueRest(const QString& AOriginalUpper, int& AIndex)
{
    // Reads the next line trimmed and upper-cased and moves past it; running out of lines raises
    // the mismatch error.
    auto nextUpper = [&]() {
        if (AIndex >= FLines.size())
            RaiseMismatch();
        return UpperText(Trim(FLines[AIndex++]));
    };
    if (AOriginalUpper.endsWith(u" = <")) {
        // A collection: skip up to its own "end>", nested collections included.
        for (int depth = 1; depth > 0;) {
            const QString upper = nextUpper();
            if (upper == u"END>")
                --depth;
            else if (upper.endsWith(u" = <"))
                ++depth;
        }
    } else if (AOriginalUpper.endsWith(u'=') || AOriginalUpper.endsWith(u'+')) {
        // A long string broken onto the following lines, pieces joined by " +".
        while (nextUpper().endsWith(u'+')) {
        }
    } else if (AOriginalUpper.endsWith(u"= (")) {
        // Lists in parentheses and data in braces are skipped up to and including the line that
        // closes them.
        while (!nextUpper().endsWith(u')')) {
        }
    } else if (AOriginalUpper.endsWith(u"= {")) {
        while (!nextUpper().endsWith(u'}')) {
        }
    }
}

} // namespace

// ---- Job side --------------------------------------------------------------------------------------

bool oRecaster::BinaryFormAsText(const QByteArray& bytes, QStringList& lines, const QString& fileName)
{
    // Lines that read as text are left untouched and reported as not converted.
    if (!IsBinaryForm(lines))
        return false;
    try {
        // On success the lines as read are replaced by the text form of the bytes, split into
        // lines.
        lines = zq::platform::TextFile::splitLines(zq::platform::binaryFormToText(bytes));
        return true;
    } catch (const std::exception& error) {
        // A form stream or a binary form file (resource header) that does not read is a damaged
        // binary form; anything else stays as read and the parser reports the damage.
        const bool binary = bytes.startsWith("TPF0") || bytes.startsWith(QByteArrayView("\xFF\x0A\x00", 3));
        if (binary)
            RaiseOrmvaleError(QStringLiteral("Error in DFM-Parsing / File %1 / binary dfm cannot be read: %2")
                                  .arg(QuotedStr(fileName), EscapeControls(QString::fromUtf8(error.what()))));
        return false;
    }
}

void TConvertJob::LoadDFMAsText(const QString& AFileName, QStringList& ALines, bool& AWasBinary)
{
    // Only lines that look binary make the file be read again as bytes.
    if (!IsBinaryForm(ALines))
        return;
    QByteArray bytes;
    try {
        bytes = zq::platform::TextFile::readBytes(AFileName);
    } catch (const std::exception&) {
        return; // unreadable: the lines stay as read, as for a damaged form
    }
    // AWasBinary is set only on success and otherwise left as the caller had it.
    if (BinaryFormAsText(bytes, ALines, AFileName))
        AWasBinary = true;
}

void TConvertJob::ConvertDFMLines(const QStringList& AInput, QStringList& AOutput)
{
    QStringList passInput = AInput;
    // The objects pass runs first and the props pass parses its output, so property rules match
    // against class names already renamed in the headers.
    for (TDFMSourceConversionPass pass : {cvpass_dfm_objects, cvpass_dfm_props}) {
        if (pass != cvpass_dfm_objects)
            passInput = AOutput;
        AOutput.clear();
        const QString file = QuotedStr(FCurrentSourceFile);
        // Checked on each pass's input, the props pass included.
        if (IsBinaryForm(passInput))
            RaiseOrmvaleError(QStringLiteral("Error in DFM-Parsing / File %1 / Line 0 / dfm was not stored in text "
                                             "format")
                                  .arg(file));
        DfmParser parser(*FRules, passInput, AOutput, pass, FCurrentSourceFile);
        int index = 0;
        // One top-level object is read, from index 0 with an empty class stack.
        parser.ParseDFMObject(QStringList(), index);
        // Blank lines behind the last "end" are no content (the written file drops them).
        while (index < passInput.size() && IsEmptyOrBlank(passInput[index]))
            AOutput += passInput[index++];
        // Any non-blank line left after the first object's "end", such as a second top-level
        // object, is an error; the message gives its 0-based index.
        if (index < passInput.size())
            RaiseOrmvaleError(QStringLiteral("Error in DFM-Parsing / File %1 / Line %2 / dfm is corrupted by a "
                                             "internal parsing error")
                                  .arg(file)
                                  .arg(index));
    }
}
