#pragma once
// The converter's engine: the rule file and its rule kinds, the passes over source units and form
// files, and the convert job that drives them over a folder tree.
//
// Every error is raised as EOrmvaleError with an English text (a regular expression that cannot be
// compiled raises zq::Exception). Rules keep per-file state (Prepare resets it) and are used by one
// job on one thread at a time.

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "zqStdObj.h"

enum TPasSourceConversionPass {
    cvpass_pas_uses_cleanup_initial,
    cvpass_pas_uses_check_initial,
    cvpass_pas_source_interface,
    cvpass_pas_source_implementation,
    cvpass_pas_uses_cleanup_after,
    cvpass_pas_uses_cleanup_after_pass2,
};

enum TDFMSourceConversionPass { cvpass_dfm_objects, cvpass_dfm_props };

enum TPasSourceFileArea {
    pas_interface,
    pas_interface_uses_clause,
    pas_interface_dfmcomponents,
    pas_implementation,
    pas_implementation_uses_clause,
    pas_unknown,
};

enum TDFMSourceFileArea {
    dfm_inherited_clause,
    dfm_inline_clause,
    dfm_object_clause,
    dfm_inherited_props,
    dfm_inline_props,
    dfm_object_props,
    dfm_unknown,
};

enum TConverterJobLogEventType { cvlogev_newline, cvlogev_appendline, cvlogev_rewriteline };

/// The job's log sink, handed to every rule.
using TConverterJobLogEvent = std::function<void(const QString& ALogString, TConverterJobLogEventType AType)>;

enum TRuleReplMethodType { replMethType_normal, replMethType_Array };

/// A set of passes of one pass enumeration: bit n stands for the pass of value n.
using TPassSet = quint32;

namespace oRecaster {
/// The rules' delimiter sets; "-" is listed twice on purpose (see TStringTokenizerZQ).
const QString& FullDelims();
const QString& FullDelimsDot();
const QString& ShortDelims();
/// Stands for a line break inside a collected uses clause and for "$" while a call is rewritten.
inline constexpr char16_t JoinMark = u'\u045E';
/// Upper case in the start-up locale (length-keeping), with a fast path for ASCII text.
[[nodiscard]] QString UpperText(const QString& text);
/// Case-insensitive equality in the start-up locale's case mapping.
[[nodiscard]] bool SameText(QStringView a, QStringView b);
/// The text upper-cased in the start-up locale; the last answer is kept, since the rules of a pass
/// ask for the same line one after the other.
[[nodiscard]] const QString& UpperCached(const QString& text);
/// Adds the unit to a joined uses clause behind its last unit or directive, in front of the
/// comments that follow them (in front of a conditional the clause leaves open at its end); the
/// layout turns it into a list entry.
void AddUnitToClause(QString& AClause, const QString& AUnit);
/// FindToken over the code of a joined uses clause only: comments, directives and strings hold no
/// unit. One-based position in the clause; -1 when none.
[[nodiscard]] int FindCodeToken(const QString& AClause, const QString& AName);
} // namespace oRecaster

/// One rule of the rule file. Subclasses read their parameters and change source or form lines.
class TRule : public TObject
{
public:
    virtual bool ParseParams(const QString& AParams) = 0;
    virtual void Prepare(const QString& AUnitName);
    [[nodiscard]] virtual TPassSet PasPasses() const { return 0; }
    [[nodiscard]] virtual TPassSet DFMPasses() const { return 0; }
    /// Text (any case) that a line must hold for the rule to change anything in it in the source
    /// passes; empty when the rule looks at every line.
    [[nodiscard]] virtual QString SourceLineKey() const { return QString(); }
    virtual void ApplyToLinePas(TPasSourceConversionPass ACVPass, QString& ALine, TPasSourceFileArea AArea);
    virtual void ApplyToLineDFM(TDFMSourceConversionPass ACVPass, QString& ALine, TDFMSourceFileArea AArea,
                                const QStringList& AClassStack);

    void ExtractWarning(QString& AParams, const QString& ARuleLine);
    void SetOnLog(const TConverterJobLogEvent& AOnLog) { FOnLog = AOnLog; }
    [[nodiscard]] const QString& WarningToLog() const { return FWarningToLog; }

    /// The line with every token equal to ASearch (ignoring case) replaced by AReplace; the
    /// delimiters are the full set (AFullSet) or the full set with dot, without the dot when
    /// ASearch holds one.
    QString ReplaceToken(const QString& ALine, const QString& ASearch, const QString& AReplace, bool AFullSet);
    /// One-based position of the first token equal to AName over the short set plus dot; -1 when none.
    [[nodiscard]] static int FindToken(const QString& ALine, const QString& AName);
    [[nodiscard]] static bool IsSingleToken(const QString& AText);
    /// The dotted qualifier written before the token at the one-based position, without its dot.
    [[nodiscard]] static QString QualifierBefore(const QString& ALine, int APos);

protected:
    void Log(const QString& AText, TConverterJobLogEventType AType);
    void LogWarning();

    QString FWarningToLog;
    TConverterJobLogEvent FOnLog;
};

/// Finds which of a set of texts occur in a line, ignoring case, in one pass over the line (an
/// Aho-Corasick automaton over the upper-cased texts).
class TLineKeyFilter
{
public:
    /// The index of the text, the same for texts that differ only in case.
    int AddKey(const QString& AText);
    [[nodiscard]] int KeyCount() const { return int(FKeys.size()); }
    /// Sets AFound[k] for each key k that occurs in the upper-cased line.
    void Match(const QString& AUpperLine, std::vector<char>& AFound);

private:
    void Build();
    [[nodiscard]] int ClassOf(char16_t c) const;

    std::vector<QString> FKeys;     // upper-cased
    bool FBuilt = false;
    std::vector<int> FAsciiClass;   // character class of each ASCII character, -1 for none
    std::vector<std::pair<char16_t, int>> FOtherClass; // sorted
    int FClasses = 0;               // the last class stands for characters of no key
    std::vector<int> FNext;         // node * (FClasses + 1) + class -> node
    std::vector<std::vector<int>> FOutput; // keys ending at each node, suffixes included
};

class TRulePasUnitClauseAware;

/// The rules of one rule file, in file order; owns them.
class TRules final : public TObjectListZQ
{
public:
    /// Reads the rule file anew; raises on the first bad line (rules before it stay).
    void LoadRules(const QString& AFileName, const TConverterJobLogEvent& AOnLog);
    [[nodiscard]] static TRule* CreateRuleByType(const QString& AType);
    void PrepareRules(const QString& AUnitName);
    void ApplyRulesToLinePas(TPasSourceConversionPass ACVPass, QString& ALine, TPasSourceFileArea AArea);
    void ApplyRulesToLineDFM(TDFMSourceConversionPass ACVPass, QString& ALine, const QStringList& AClassStack,
                             TDFMSourceFileArea AArea);
    [[nodiscard]] TRule* Rule(int AIndex) const { return GetRule(AIndex); }
    /// Whether a rule holds a unit to add to the uses clauses of the area (pas_interface_uses_clause
    /// or pas_implementation_uses_clause).
    [[nodiscard]] bool UnitPending(TPasSourceFileArea AClauseArea) const;
    /// The rules that hold a unit to add to the uses clauses of the area.
    [[nodiscard]] std::vector<TRulePasUnitClauseAware*> RulesPendingFor(TPasSourceFileArea AClauseArea) const;
    /// Also forgets the pass index, so that no freed rule is applied afterwards.
    void Clear(bool freeObjects) override;

private:
    [[nodiscard]] TRule* GetRule(int AIndex) const;
    // Rules sorted by pass for the hot loops, filled by LoadRules as it appends each rule.
    std::vector<TRule*> FPasByPass[6];
    std::vector<TRule*> FDFMByPass[2];
    void IndexRule(TRule* ARule);
    // The source passes skip a rule whose key the line does not hold, found for all rules at once.
    struct TSourcePassKeys
    {
        TLineKeyFilter Filter;
        std::vector<int> KeyOfRule; // per rule of the pass: its key, or -1 to run on every line
        std::vector<char> Found;
    };
    TSourcePassKeys FSourceKeys[2];
};

// ---- Rule kinds without a unit clause --------------------------------------------------------------

class TRuleDelU final : public TRule
{
public:
    bool ParseParams(const QString& AParams) override;
    [[nodiscard]] TPassSet PasPasses() const override { return 1; }
    void ApplyToLinePas(TPasSourceConversionPass ACVPass, QString& ALine, TPasSourceFileArea AArea) override;

private:
    QString FUnitName;
};

class TRuleRenU final : public TRule
{
public:
    bool ParseParams(const QString& AParams) override;
    [[nodiscard]] TPassSet PasPasses() const override { return 1; }
    void ApplyToLinePas(TPasSourceConversionPass ACVPass, QString& ALine, TPasSourceFileArea AArea) override;

private:
    QString FUnitNameOld;
    QString FUnitNameNew;
};

class TRuleAddUSwitch final : public TRule
{
public:
    bool ParseParams(const QString& AParams) override;
    [[nodiscard]] TPassSet PasPasses() const override { return 17; }
    void ApplyToLinePas(TPasSourceConversionPass ACVPass, QString& ALine, TPasSourceFileArea AArea) override;

private:
    [[nodiscard]] QString Head() const;
    void InsertSwitch(QString& ALine);
    void ResolveMarkers(QString& ALine);
    QString FUnitName;
    QString FUnitSwitchClause;
};

class TRuleDelUSwitch final : public TRule
{
public:
    bool ParseParams(const QString& AParams) override;
    [[nodiscard]] TPassSet PasPasses() const override { return 1; }
    void ApplyToLinePas(TPasSourceConversionPass ACVPass, QString& ALine, TPasSourceFileArea AArea) override;

private:
    QString FUnitSwitchClause;
    bool FKeepsIfArea = true;
};

class TRuleRenTDFM : public TRule
{
public:
    bool ParseParams(const QString& AParams) override;
    [[nodiscard]] TPassSet DFMPasses() const override { return 3; }
    void ApplyToLineDFM(TDFMSourceConversionPass ACVPass, QString& ALine, TDFMSourceFileArea AArea,
                        const QStringList& AClassStack) override;

protected:
    QString FNameOld;
    QString FNameNew;
};

class TRuleRenCDFMI final : public TRuleRenTDFM
{
public:
    [[nodiscard]] TPassSet DFMPasses() const override { return 1; }
    void ApplyToLineDFM(TDFMSourceConversionPass ACVPass, QString& ALine, TDFMSourceFileArea AArea,
                        const QStringList& AClassStack) override;
};

/// Base of the property kinds: class filter and the property name of a line.
class TRulePropertyBase : public TRule
{
public:
    [[nodiscard]] TPassSet DFMPasses() const override { return 2; }

protected:
    [[nodiscard]] bool ClassMatches(const QStringList& AClassStack) const;
    /// The class matches and the line sets the rule's property.
    [[nodiscard]] bool PropertyMatches(const QString& ALine, const QStringList& AClassStack) const;
    QString FClassName;
    QString FPropertyName;
};

class TRuleRenP final : public TRulePropertyBase
{
public:
    bool ParseParams(const QString& AParams) override;
    void ApplyToLineDFM(TDFMSourceConversionPass ACVPass, QString& ALine, TDFMSourceFileArea AArea,
                        const QStringList& AClassStack) override;

private:
    QString FPropertyNameNew;
};

class TRuleDelP final : public TRulePropertyBase
{
public:
    bool ParseParams(const QString& AParams) override;
    void ApplyToLineDFM(TDFMSourceConversionPass ACVPass, QString& ALine, TDFMSourceFileArea AArea,
                        const QStringList& AClassStack) override;

private:
    QString FPropertyValue;
};

class TRuleDelPSV final : public TRulePropertyBase
{
public:
    bool ParseParams(const QString& AParams) override;
    void ApplyToLineDFM(TDFMSourceConversionPass ACVPass, QString& ALine, TDFMSourceFileArea AArea,
                        const QStringList& AClassStack) override;

private:
    QString FPropertySetValue;
};

class TRuleChgPV final : public TRulePropertyBase
{
public:
    bool ParseParams(const QString& AParams) override;
    void ApplyToLineDFM(TDFMSourceConversionPass ACVPass, QString& ALine, TDFMSourceFileArea AArea,
                        const QStringList& AClassStack) override;

private:
    QString FPropertyValueOld;
    QString FPropertyValueNew;
};

class TRuleChgPSV final : public TRulePropertyBase
{
public:
    bool ParseParams(const QString& AParams) override;
    void ApplyToLineDFM(TDFMSourceConversionPass ACVPass, QString& ALine, TDFMSourceFileArea AArea,
                        const QStringList& AClassStack) override;

private:
    QString FPropertySetValueOld;
    QString FPropertySetValueNew;
};

class TRuleReplStr final : public TRule
{
public:
    bool ParseParams(const QString& AParams) override;
    [[nodiscard]] TPassSet PasPasses() const override { return 12; }
    void ApplyToLinePas(TPasSourceConversionPass ACVPass, QString& ALine, TPasSourceFileArea AArea) override;
    [[nodiscard]] QString SourceLineKey() const override { return FStringOld; }

private:
    QString FStringOld;
    QString FStringNew;
    QString FStringOldUpper;
};

class TRuleMatchCS final : public TRule
{
public:
    bool ParseParams(const QString& AParams) override;
    [[nodiscard]] TPassSet PasPasses() const override { return 12; }
    [[nodiscard]] TPassSet DFMPasses() const override { return 3; }
    [[nodiscard]] QString SourceLineKey() const override { return FTokenSearch; }
    void ApplyToLinePas(TPasSourceConversionPass ACVPass, QString& ALine, TPasSourceFileArea AArea) override;
    void ApplyToLineDFM(TDFMSourceConversionPass ACVPass, QString& ALine, TDFMSourceFileArea AArea,
                        const QStringList& AClassStack) override;

private:
    QString FTokenSearch;
};

class TRuleForceUnitOrder final : public TRule
{
public:
    bool ParseParams(const QString& AParams) override;
    void Prepare(const QString& AUnitName) override;
    [[nodiscard]] TPassSet PasPasses() const override { return 48; }
    void ApplyToLinePas(TPasSourceConversionPass ACVPass, QString& ALine, TPasSourceFileArea AArea) override;

private:
    void CheckOrder(const QString& ALine, TPasSourceFileArea AArea);
    void MoveUnit(QString& ALine);
    QString FUnitName1;
    QString FUnitName2;
    bool FUnit1InIntf = false;
    bool FUnit2InIntf = false;
    bool FUnit1InImpl = false;
    bool FUnit2InImpl = false;
    bool FMustMove = false;
};

// ---- Rule kinds with a unit clause -----------------------------------------------------------------

/// A rule that may add a unit to a uses clause, and may require a unit to be there.
class TRulePasUnitClauseAware : public TRule
{
public:
    void Prepare(const QString& AUnitName) override;
    void ApplyToLinePas(TPasSourceConversionPass ACVPass, QString& ALine, TPasSourceFileArea AArea) override;
    virtual void ApplyToSourceLine(QString& ALine, TPasSourceFileArea AArea) = 0;
    /// The uses clause area to which the unit to add is pending; pas_unknown when none.
    [[nodiscard]] TPasSourceFileArea PendingClause() const { return FUnitNameToAddSourceFileArea; }
    [[nodiscard]] const QString& UnitToAdd() const { return FUnitNameToAdd; }
    /// The interface reads the unit pending for the implementation in every configuration: nothing
    /// is pending any more.
    void CancelPendingUnit() { FUnitNameToAddSourceFileArea = pas_unknown; }
    /// The interface reads the unit pending for the implementation in some configurations only: the
    /// implementation's clauses take it by the conditions the pass works out for each
    /// (AddPendingUnitAs), not plain.
    void PendUnitByConfiguration() { FUnitByConfiguration = true; }
    [[nodiscard]] bool UnitByConfiguration() const { return FUnitByConfiguration; }
    /// Adds the text (the unit, perhaps inside conditionals) to the clause, for the configurations in
    /// which it does not read the unit.
    void AddPendingUnitAs(QString& AClause, const QString& AText);

protected:
    /// Reads the two unit-clause parameters; false when a given unit is not a single token.
    bool ParseUnitClause(const QStringList& AParams, int AFirst);
    /// A line changed (or the token was found): the unit to add becomes pending for its clause.
    void MarkUnitPending(TPasSourceFileArea AArea);
    /// Whether the file's own name may cancel the unit to add (not for the renaming kinds).
    [[nodiscard]] virtual bool SkipsOwnUnit() const { return true; }

    QString FUnitNameToAdd;
    QString FUnitNameHasToExist;
    TPasSourceFileArea FUnitNameToAddSourceFileArea = pas_unknown;
    TPasSourceFileArea FUnitNameHasToExistSourceFileArea = pas_unknown;
    bool FAddsNoUnit = false;
    bool FUnitByConfiguration = false;
};

class TRuleAddTUBase : public TRulePasUnitClauseAware
{
public:
    bool ParseParams(const QString& AParams) override;
    void ApplyToSourceLine(QString& ALine, TPasSourceFileArea AArea) override;
    [[nodiscard]] QString SourceLineKey() const override { return FTokenSearch == u"*" ? QString() : FTokenSearch; }

protected:
    QString FTokenSearch;
};

class TRuleAddTU final : public TRuleAddTUBase
{
public:
    [[nodiscard]] TPassSet PasPasses() const override { return 30; }
};

class TRuleAddImplTU final : public TRuleAddTUBase
{
public:
    [[nodiscard]] TPassSet PasPasses() const override { return 26; }
};

class TRuleRenTBase : public TRulePasUnitClauseAware
{
public:
    bool ParseParams(const QString& AParams) override;
    void ApplyToSourceLine(QString& ALine, TPasSourceFileArea AArea) override;
    [[nodiscard]] QString SourceLineKey() const override { return FNameOld; }

protected:
    [[nodiscard]] bool SkipsOwnUnit() const override { return false; }
    QString FNameOld;
    QString FNameNew;
};

class TRuleRenT final : public TRuleRenTBase
{
public:
    [[nodiscard]] TPassSet PasPasses() const override { return 30; }
};

class TRuleRenImplT final : public TRuleRenTBase
{
public:
    [[nodiscard]] TPassSet PasPasses() const override { return 26; }
};

class TRuleRenC : public TRuleRenTBase
{
public:
    [[nodiscard]] TPassSet PasPasses() const override { return 30; }
    [[nodiscard]] TPassSet DFMPasses() const override { return 1; }
    void ApplyToLineDFM(TDFMSourceConversionPass ACVPass, QString& ALine, TDFMSourceFileArea AArea,
                        const QStringList& AClassStack) override;
};

class TRuleRenCDFM final : public TRuleRenC
{
public:
    [[nodiscard]] TPassSet PasPasses() const override { return 22; }
    void ApplyToSourceLine(QString& ALine, TPasSourceFileArea AArea) override;
};

class TRuleReplRegExBase : public TRulePasUnitClauseAware
{
public:
    bool ParseParams(const QString& AParams) override;
    void ApplyToSourceLine(QString& ALine, TPasSourceFileArea AArea) override;

private:
    // Compiles the pattern and splits the replacement; raises for a bad pattern, so that a rule
    // file is refused before anything is converted.
    void Compile();
    void RegExReplace(QString& ALine);
    [[noreturn]] void RaiseRegExProblem(const QString& AError) const;
    QString FPatternSearch;
    QString FPatternRepl;
    QRegularExpression FRegEx;
    // The replacement split into literal text and group references, made on compilation.
    struct ReplPart
    {
        QString text;
        int group = -1;
    };
    std::vector<ReplPart> FReplParts;
};

class TRuleReplRegEx final : public TRuleReplRegExBase
{
public:
    [[nodiscard]] TPassSet PasPasses() const override { return 30; }
};

class TRuleReplImplRegEx final : public TRuleReplRegExBase
{
public:
    [[nodiscard]] TPassSet PasPasses() const override { return 26; }
};

/// One argument of a call found by REPLMETHOD or REPLARRAY.
class TRuleReplMethodParam final : public TObject
{
public:
    TRuleReplMethodParam(QString AParamOrg, bool ANeedQuote)
        : FParamOrg(std::move(AParamOrg)), FNeedQuote(ANeedQuote)
    {
    }
    [[nodiscard]] QString ParamOut(bool AQuoteIfNeeded) const;

private:
    QString FParamOrg;
    bool FNeedQuote;
};

class TRuleReplMethodBase : public TRulePasUnitClauseAware
{
public:
    explicit TRuleReplMethodBase(TRuleReplMethodType AMethodType);
    ~TRuleReplMethodBase() override;
    bool ParseParams(const QString& AParams) override;
    [[nodiscard]] TPassSet PasPasses() const override { return 26; }
    void ApplyToSourceLine(QString& ALine, TPasSourceFileArea AArea) override;
    [[nodiscard]] QString SourceLineKey() const override { return FPatternSearch; }

    /// The number of call rewrites one line may take before the rule is taken to recurse.
    static constexpr int MaxRoundsPerLine = 100;

private:
    bool ReplaceCalls(QString& ALine);
    QString FPatternSearch;
    int FNoOfParams = 0;
    TObjectListZQ* FParams;
    QString FPatternRepl;
    TRuleReplMethodType FMethodType;
};

class TRuleReplMethod final : public TRuleReplMethodBase
{
public:
    TRuleReplMethod() : TRuleReplMethodBase(replMethType_normal) {}
};

class TRuleReplArray final : public TRuleReplMethodBase
{
public:
    TRuleReplArray() : TRuleReplMethodBase(replMethType_Array) {}
};

// ---- Convert job -----------------------------------------------------------------------------------

enum TConvertionMode { cvmode_SinglePath, cvmode_SinglePathOverwrite, cvmode_RecursivelyOverwrite };

namespace zq::platform {
class SyncBatch;
}

/// One conversion run over a folder (and, recursively, its sub-folders). Reads the rule file,
/// converts each source unit and form file, writes changed files into the target folder and reports
/// through OnLog. Files are never written outside the target tree: links to folders outside the
/// root are not followed and a file whose real place lies outside the root is not changed (a link
/// to it is replaced; a link to a file inside the tree is written through). Each file is replaced
/// whole as it is converted; a run flushes its files to disk once, at its end, and a failure of
/// that flush is the run's error.
class TConvertJob final : public TObject
{
public:
    TConvertJob();
    ~TConvertJob() override;
    TConvertJob(const TConvertJob&) = delete;
    TConvertJob& operator=(const TConvertJob&) = delete;

    void Convert(TConvertionMode AConvType);

    [[nodiscard]] TConvertionMode ConvMode() const { return FConvType; }
    [[nodiscard]] const QString& CurrentSourceFile() const { return FCurrentSourceFile; }
    [[nodiscard]] const TConverterJobLogEvent& OnLog() const { return FOnLog; }
    void SetOnLog(const TConverterJobLogEvent& AOnLog) { FOnLog = AOnLog; }
    [[nodiscard]] bool LimitToFormUnits() const { return FLimitToFormUnits; }
    void SetLimitToFormUnits(bool ALimit) { FLimitToFormUnits = ALimit; }

    /// The folders with one trailing "/"; empty means "SourceFiles" / "TargetFiles" beside the program.
    [[nodiscard]] QString SourcePath() const;
    [[nodiscard]] QString TargetPath() const;
    void SetSourcePath(const QString& APath) { FSourcePath = APath; }
    void SetTargetPath(const QString& APath) { FTargetPath = APath; }
    /// Empty: the program's name with ".txt"; a bare name: beside the program; else as given.
    [[nodiscard]] QString RuleFileName() const;
    void SetRuleFileName(const QString& AName) { FRuleFileName = AName; }
    /// "*.*" when empty.
    [[nodiscard]] QString SourcePattern() const;
    void SetSourcePattern(const QString& APattern) { FSourcePattern = APattern; }

    [[nodiscard]] const QStringList& SourcePathFiles() const { return *FSourcePathFiles; }
    /// The rules of the last run; LoadRules on them prepares a job for ConvertPasLines and ConvertDFMLines.
    [[nodiscard]] TRules& Rules() { return *FRules; }

    void ScanSourceFiles();
    [[nodiscard]] static bool SvnDirExists(const QString& ADir);

    /// The six source passes over the lines of one unit.
    void ConvertPasLines(const QStringList& AInput, QStringList& AOutput);
    /// Reads a form as lines; a binary form is turned into its text form and AWasBinary set.
    void LoadDFMAsText(const QString& AFileName, QStringList& ALines, bool& AWasBinary);
    /// The two form passes over the lines of one form.
    void ConvertDFMLines(const QStringList& AInput, QStringList& AOutput);

private:
    void ConvertFiles(TConvertionMode AConvType, bool AInRecursion, int& AChangedFiles);
    void ConvertOneFile(int AIndex, bool& ANewLine, int& AChangedFiles);
    void CheckPaths();
    void ScanSubDirs();
    void ConvertSubDirs(int& AChangedFiles);
    void Log(const QString& AText, TConverterJobLogEventType AType);
    [[nodiscard]] static QString ProgramFile();

    TConvertionMode FConvType = cvmode_SinglePath;
    bool FInRecursion = false;
    QStringList* FSourcePathFiles;
    QStringList* FSourcePathSubDirs;
    TRules* FRules;
    QString FCurrentSourceFile;
    TConverterJobLogEvent FOnLog;
    bool FLimitToFormUnits = false;
    QString FSourcePath;
    QString FSourcePattern;
    QString FTargetPath;
    QString FRuleFileName;
    // The canonical root of a recursive run and the canonical folders already visited in it,
    // shared by the child jobs.
    QString FRootCanonical;
    std::shared_ptr<QSet<QString>> FVisited;
    // The canonical target folder of the run, which its files never leave, and the batch that
    // flushes them at its end; shared by the child jobs.
    QString FTargetRootCanonical;
    zq::platform::SyncBatch* FSyncBatch = nullptr;
};
