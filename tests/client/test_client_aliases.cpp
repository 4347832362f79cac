// Client aliases and alias lists, the alias file, the alias helpers, the text table and the client
// info report (its connection section against the stand-in's demo system).
#include "zqDruvClient.h"
#include "zqDruvClientUtils.h"

#include "inifile/zqIniFile.h"
#include "support/Standin.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using zq::platform::IniFile;

// Readable failures for texts and text lists.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
// Each element is quoted and followed by a blank, so a list of "a" and "b" prints as { "a" "b" }
// and an empty list as { }.
static void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << "{ ";
    for (const QString& text : list)
        *os << '"' << text.toStdString() << "\" ";
    *os << '}';
}

namespace {

// Converts to std::string so that a QString can be streamed after << into a gtest failure message.
std::string S(const QString& text)
{
    return text.toStdString();
}

// Answers the alias's stored lines as "NAME=value" in list order. The tests below show that the
// helper empties its target first and that it masks secret values, so these lines never show a
// real password.
QStringList Defined(const TDruvClientAliasZQ& alias)
{
    QStringList lines;
    TDruvClientAliasHelperZQ::GetDefinedParameters(alias, lines);
    return lines;
}

// Lists what the alias would hand over as connection parameters, which can differ from its stored
// lines: values are trimmed, blank-only values are skipped, SNC values appear only with SNC on,
// and the order is fixed.
QStringList ParamLines(TDruvClientAliasZQ& alias)
{
    QStringList lines;
    const TDruvConnectionParamsZQ* params = alias.GetConnectionParameters();
    for (int i = 0; i < params->Count(); ++i)
        lines << params->Params(i).Name + u'=' + params->Params(i).Value;
    return lines;
}

/// Runs the action and answers the message of the EDruvExceptionZQ it raises ("" when none).
QString DruvError(const std::function<void()>& action)
{
    // Only EDruvExceptionZQ is caught. Any other exception leaves this helper and fails the test.
    // The empty QString returned after the try is what the tests compare against QString() or
    // check with isEmpty() to mean "no error".
    try {
        action();
    } catch (const EDruvExceptionZQ& error) {
        return error.message();
    }
    return QString();
}

/// A reversible stand-in for an application's encoder: "enc:" and the text reversed.
class TReversingEncoder final : public IDruvClientPasswordEncoderZQ
{
public:
    // Reverses the text, then prefixes it. For example "Secret 1" becomes "1 terceS" and then
    // "enc:1 terceS", which is the PASSWD value the file test expects.
    void EncodePassword(QString& password, TDruvClientAliasZQ*) override
    {
        std::reverse(password.begin(), password.end());
        password.prepend(QStringLiteral("enc:"));
    }
    void DecodePassword(QString& password, TDruvClientAliasZQ*) override
    {
        // Drops the four characters of the "enc:" prefix that EncodePassword added, then reverses
        // back, so "enc:wen" decodes to "new".
        password.remove(0, 4);
        std::reverse(password.begin(), password.end());
    }
};

/// Installs an encoder for the lifetime of the object.
class UseEncoder
{
public:
    // The encoder is set through a static member, so it applies to every alias until it is
    // replaced.
    explicit UseEncoder(std::shared_ptr<IDruvClientPasswordEncoderZQ> encoder)
    {
        TDruvClientAliasZQ::SetPasswordEncoder(std::move(encoder));
    }
    // Resetting to nullptr on destruction keeps the encoder from reaching later tests. Copying is
    // deleted so that this reset happens exactly once.
    ~UseEncoder() { TDruvClientAliasZQ::SetPasswordEncoder(nullptr); }
    UseEncoder(const UseEncoder&) = delete;
    UseEncoder& operator=(const UseEncoder&) = delete;
};

/// An alias with every logon parameter set to a value that is not its default.
void FillEveryParameter(TDruvClientAliasZQ& alias)
{
    alias.SetDEST(QStringLiteral("D1"));
    alias.SetCLIENT(QStringLiteral("100"));
    alias.SetUSER(QStringLiteral("USER1"));
    alias.SetPASSWD(QStringLiteral("Secret 1"));
    alias.SetLANG(QStringLiteral("EN"));
    alias.SetCODEPAGE(QStringLiteral("4103"));
    alias.SetR3NAME(QStringLiteral("PLK"));
    alias.SetMSHOST(QStringLiteral("mshost"));
    alias.SetMSSERV(QStringLiteral("sapmsPLK"));
    alias.SetGROUP(QStringLiteral("PUBLIC"));
    alias.SetASHOST(QStringLiteral("ashost"));
    alias.SetSYSNR(QStringLiteral("00"));
    alias.SetGWHOST(QStringLiteral("gwhost"));
    alias.SetGWSERV(QStringLiteral("sapgw00"));
    alias.SetTPNAME(QStringLiteral("TP1"));
    alias.SetSNC_MODE(true);
    alias.SetSNC_QOP(qopMaxSecurityZQ);
    alias.SetSNC_MYNAME(QStringLiteral("p:me"));
    alias.SetSNC_PARTNERNAME(QStringLiteral("p:you"));
    alias.SetSNC_LIB(QStringLiteral("libsnc.so"));
    alias.SetSNC_SSO(true);
    alias.SetTRACE(stFullTraceZQ);
    alias.SetABAP_DEBUG(true);
    alias.SetUSE_SAPGUI(usgInvisibleZQ);
    alias.SetNO_COMPRESSION(true);
    alias.SetON_CCE(cceCompatibleCharZQ);
    alias.SetPCS(QStringLiteral("2"));
    alias.SetLCHECK(false);
    alias.SetSAPROUTER(QStringLiteral("/H/router/S/3299/H/"));
    // The data-format values live in the alias's DataFormat object, not in its parameter lines. In
    // the file they become the IntType, FloatType and BytesPerChar keys.
    alias.DataFormat()->SetIntType(itBigEndian);
    alias.DataFormat()->SetFloatType(ftIBM370);
    alias.DataFormat()->SetBytesPerChar(bcTwo);
}

/// Writes the alias into a memory INI file and reads it back into a new alias of the same name.
std::unique_ptr<TDruvClientAliasZQ> RoundTrip(TDruvClientAliasZQ& alias, IniFile* keep = nullptr)
{
    // The local file is used unless the caller passes one in keep. Passing one lets the caller
    // inspect what WriteTo stored, as the password-mode test does.
    IniFile local;
    IniFile& ini = keep ? *keep : local;
    alias.WriteTo(ini);
    auto copy = std::make_unique<TDruvClientAliasZQ>();
    // The copy takes the name before ReadFrom, because ReadFrom reads the section named after the
    // alias.
    copy->SetName(alias.Name());
    copy->ReadFrom(ini);
    return copy;
}

} // namespace

// ---- Enumeration helpers -------------------------------------------------------------------------

TEST(ClientEnumerations, TextsAndCodes)
{
    // Each connection type has a fixed display text.
    EXPECT_EQ(TDruvConnectionTypeHelperZQ::ToString(ctApplicationServerZQ), u"Application server");
    EXPECT_EQ(TDruvConnectionTypeHelperZQ::ToString(ctMessageServerZQ), u"Load balancing");
    EXPECT_EQ(TDruvConnectionTypeHelperZQ::ToString(ctGatewayZQ), u"External server");
    EXPECT_EQ(TDruvAliasPasswordModeHelperZQ::ToString(pmNotSaveZQ), u"Not Save");
    EXPECT_EQ(TDruvAliasPasswordModeHelperZQ::ToString(pmSaveZQ), u"Save as Plain Text");
    EXPECT_EQ(TDruvAliasPasswordModeHelperZQ::ToString(pmSaveEncryptedZQ), u"Save as Encrypted Text");
    // A password mode outside the three enumerators raises an EDruvExceptionZQ whose message
    // carries the raw number.
    EXPECT_EQ(DruvError([] { (void)TDruvAliasPasswordModeHelperZQ::ToString(TDruvAliasPasswordModeZQ(7)); }),
              u"Unexpected value (7).");

    // The codes do not follow the enumerator order. Index 1 (invisible) maps to code "2", and
    // index 2 (on) maps to code "1".
    const QStringList guiTexts{"Off", "Invisible", "On"};
    const QStringList guiCodes{"0", "2", "1"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TDruvUseSapGUIHelperZQ::ToString(TDruvUseSapGUIZQ(i)), guiTexts[i]);
        EXPECT_EQ(TDruvUseSapGUIHelperZQ::ToSAPCode(TDruvUseSapGUIZQ(i)), guiCodes[i]);
    }
    const QStringList qopTexts{"None", "Sign", "Sign+Encrypt", "Sign+Encryption+Authenticate",
                               "Defined By Backend System", "Maximum Support Security"};
    // The QOP codes skip from "3" to "8": enumerator 4 answers "8" and enumerator 5 answers "9".
    const QStringList qopCodes{"0", "1", "2", "3", "8", "9"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(TDruvSncQopHelperZQ::ToString(TDruvSncQopZQ(i)), qopTexts[i]);
        EXPECT_EQ(TDruvSncQopHelperZQ::ToSAPCode(TDruvSncQopZQ(i)), qopCodes[i]);
    }
    // For the conversion-error mode, ToString answers the numeric code rather than a text. Any
    // value outside 0 to 2 answers "Unknown".
    EXPECT_EQ(TDruvCharConversionErrorModeHelperZQ::ToString(cceConversionFaultIndicatorZQ), u"2");
    EXPECT_EQ(TDruvCharConversionErrorModeHelperZQ::ToString(TDruvCharConversionErrorModeZQ(3)), u"Unknown");
}

TEST(ClientEnumerations, ConversionsFromNumbersAndTexts)
{
    // FromInteger maps only the codes 1, 2, 3, 8 and 9. Every other number, including 0, 4 and -1,
    // gives qopInvalidZQ.
    const std::pair<int, TDruvSncQopZQ> qops[] = {{1, qopOpenZQ},       {2, qopIntegrityZQ}, {3, qopPrivacyZQ},
                                                  {8, qopDefaultZQ},    {9, qopMaxSecurityZQ}, {0, qopInvalidZQ},
                                                  {4, qopInvalidZQ},    {-1, qopInvalidZQ}};
    for (const auto& [number, qop] : qops)
        EXPECT_EQ(TDruvSncQopHelperZQ::FromInteger(number), qop) << number;

    // Only the exact texts "0", "1" and "2" parse. "3", "-1", "x" and the empty text fail.
    const std::pair<const char*, int> texts[] = {{"0", 0},   {"1", 1},  {"2", 2}, {"3", -1},
                                                 {"-1", -1}, {"x", -1}, {"", -1}};
    for (const auto& [text, expected] : texts) {
        // The mode starts at a known value so the test can prove that a failed TryFromString
        // returns false and leaves its output argument as it was.
        TDruvCharConversionErrorModeZQ mode = cceConversionFaultIndicatorZQ;
        const bool ok = TDruvCharConversionErrorModeHelperZQ::TryFromString(QString::fromLatin1(text), mode);
        EXPECT_EQ(ok, expected >= 0) << text;
        EXPECT_EQ(int(mode), ok ? expected : int(cceConversionFaultIndicatorZQ))
            << "mode untouched on failure: " << text;
    }
}

// ---- The alias's parameter list and typed views --------------------------------------------------

TEST(ClientAlias, NewAliasHasNoLinesAndTheTypedDefaults)
{
    // A new alias holds no lines. Each typed getter then answers its default: QOP default, LCHECK
    // on, GUI off, no trace, error message on a conversion fault, and SNC off.
    TDruvClientAliasZQ alias;
    EXPECT_TRUE(Defined(alias).isEmpty());
    EXPECT_EQ(alias.PasswordMode(), pmNotSaveZQ);
    EXPECT_EQ(alias.SNC_QOP(), qopDefaultZQ);
    EXPECT_TRUE(alias.LCHECK());
    EXPECT_EQ(alias.USE_SAPGUI(), usgOffZQ);
    EXPECT_EQ(alias.TRACE(), stNoTraceZQ);
    EXPECT_EQ(alias.ON_CCE(), cceErrorMessageZQ);
    EXPECT_FALSE(alias.SNC_MODE());
    EXPECT_TRUE(ParamLines(alias).isEmpty());
}

TEST(ClientAlias, TypedSettersStoreTheirCodesAndDefaultsRemoveTheLine)
{
    struct Case
    {
        const char* what;
        std::function<void(TDruvClientAliasZQ&)> set;
        std::function<bool(const TDruvClientAliasZQ&)> readsBack;
        // A null entry means the setter must remove the line, because the value set is that
        // parameter's default.
        const char* stored; // nullptr: no line
    };
    const Case cases[] = {
        {"USE_SAPGUI invisible", [](auto& a) { a.SetUSE_SAPGUI(usgInvisibleZQ); },
         [](auto& a) { return a.USE_SAPGUI() == usgInvisibleZQ; }, "USE_SAPGUI=2"},
        {"USE_SAPGUI on", [](auto& a) { a.SetUSE_SAPGUI(usgOnZQ); }, [](auto& a) { return a.USE_SAPGUI() == usgOnZQ; },
         "USE_SAPGUI=1"},
        {"USE_SAPGUI off", [](auto& a) { a.SetUSE_SAPGUI(usgOffZQ); },
         [](auto& a) { return a.USE_SAPGUI() == usgOffZQ; }, nullptr},
        {"LCHECK false", [](auto& a) { a.SetLCHECK(false); }, [](auto& a) { return !a.LCHECK(); }, "LCHECK=0"},
        {"LCHECK true", [](auto& a) { a.SetLCHECK(true); }, [](auto& a) { return a.LCHECK(); }, nullptr},
        {"SNC_QOP privacy", [](auto& a) { a.SetSNC_QOP(qopPrivacyZQ); },
         [](auto& a) { return a.SNC_QOP() == qopPrivacyZQ; }, "SNC_QOP=3"},
        {"SNC_QOP invalid", [](auto& a) { a.SetSNC_QOP(qopInvalidZQ); },
         [](auto& a) { return a.SNC_QOP() == qopInvalidZQ; }, "SNC_QOP=0"},
        {"SNC_QOP default", [](auto& a) { a.SetSNC_QOP(qopDefaultZQ); },
         [](auto& a) { return a.SNC_QOP() == qopDefaultZQ; }, nullptr},
        {"TRACE verbose", [](auto& a) { a.SetTRACE(stVerboseZQ); },
         [](auto& a) { return a.TRACE() == stVerboseZQ; }, "TRACE=2"},
        {"TRACE none", [](auto& a) { a.SetTRACE(stNoTraceZQ); },
         [](auto& a) { return a.TRACE() == stNoTraceZQ; }, nullptr},
        {"ON_CCE compatible", [](auto& a) { a.SetON_CCE(cceCompatibleCharZQ); },
         [](auto& a) { return a.ON_CCE() == cceCompatibleCharZQ; }, "ON_CCE=1"},
        {"ON_CCE fault indicator", [](auto& a) { a.SetON_CCE(cceConversionFaultIndicatorZQ); },
         [](auto& a) { return a.ON_CCE() == cceConversionFaultIndicatorZQ; }, "ON_CCE=2"},
        {"ON_CCE error message", [](auto& a) { a.SetON_CCE(cceErrorMessageZQ); },
         [](auto& a) { return a.ON_CCE() == cceErrorMessageZQ; }, nullptr},
        {"SNC_MODE true", [](auto& a) { a.SetSNC_MODE(true); }, [](auto& a) { return a.SNC_MODE(); }, "SNC_MODE=1"},
        {"NO_COMPRESSION false", [](auto& a) { a.SetNO_COMPRESSION(false); },
         [](auto& a) { return !a.NO_COMPRESSION(); }, nullptr},
    };
    for (const Case& c : cases) {
        TDruvClientAliasZQ alias;
        // Start from a different stored value, so that the default really removes a line.
        alias.SetUSE_SAPGUI(usgOnZQ);
        alias.SetLCHECK(false);
        alias.SetSNC_QOP(qopOpenZQ);
        alias.SetTRACE(stBriefZQ);
        alias.SetON_CCE(cceCompatibleCharZQ);
        alias.SetNO_COMPRESSION(true);
        // The parameter name is the first word of the case text. For example, "USE_SAPGUI
        // invisible" gives "USE_SAPGUI", which is then used to pick out only the lines of that
        // parameter.
        const QString name = QString::fromLatin1(c.what).section(u' ', 0, 0);
        c.set(alias);
        EXPECT_TRUE(c.readsBack(alias)) << c.what;
        // The pattern is anchored to "^NAME=", so lines of the other preset parameters are
        // filtered out and only this parameter's line is compared.
        QStringList lines = Defined(alias).filter(QRegularExpression(u'^' + name + u'='));
        EXPECT_EQ(lines, c.stored ? QStringList{QString::fromLatin1(c.stored)} : QStringList()) << c.what;
    }
}

TEST(ClientAlias, TypedGettersReadOddStoredTexts)
{
    // Texts a hand-edited file may hold, read through the file as the alias stores them.
    IniFile ini;
    // These are texts a hand-edited file may hold. 256 has a low byte of 0 and reads as off, while
    // 257 has a low byte of 1 and reads as on. A QOP of 5 is no mapped code, so it reads as
    // invalid. GUI 3 and TRACE 7 fall back to their defaults. "x" and "?" are not numbers.
    const std::pair<const char*, const char*> keys[] = {
        {"SNC_MODE", "256"}, {"ABAP_DEBUG", "257"}, {"LCHECK", "x"}, {"SNC_QOP", "5"}, {"USE_SAPGUI", "3"},
        {"TRACE", "7"},      {"ON_CCE", "x"},        {"SNC_SSO", "?"}};
    for (const auto& [key, value] : keys)
        ini.writeString(QStringLiteral("A"), QString::fromLatin1(key), QString::fromLatin1(value));
    TDruvClientAliasZQ alias;
    alias.SetName(QStringLiteral("A"));
    alias.ReadFrom(ini);
    EXPECT_FALSE(alias.SNC_MODE()) << "only the lowest byte counts";
    EXPECT_TRUE(alias.ABAP_DEBUG());
    // "x" is no number, so LCHECK reads as its default, on.
    EXPECT_TRUE(alias.LCHECK()) << "no number reads as the default 1";
    EXPECT_EQ(alias.SNC_QOP(), qopInvalidZQ);
    EXPECT_EQ(alias.USE_SAPGUI(), usgOffZQ);
    EXPECT_EQ(alias.TRACE(), stNoTraceZQ);
    // The unparsable "x" gives the default mode through the getter, yet the next check shows that
    // the line itself keeps the text.
    EXPECT_EQ(alias.ON_CCE(), cceErrorMessageZQ);
    EXPECT_FALSE(alias.SNC_SSO());
    EXPECT_TRUE(Defined(alias).contains(u"ON_CCE=x")) << "an unparsable text is kept as read";
}

TEST(ClientAlias, TheSetterFiresOnlyOnRealChangesAndAppendsNewNames)
{
    TDruvClientAliasZQ alias;
    QStringList events;
    // Each real change fires "changing" before "changed". The handlers take the sender object,
    // which is unused here.
    alias.SetOnChanging([&](TObject*) { events << QStringLiteral("changing"); });
    alias.SetOnChanged([&](TObject*) { events << QStringLiteral("changed"); });

    alias.SetUSER(QStringLiteral("U"));
    alias.SetCLIENT(QStringLiteral("100"));
    // Two real changes fire two events each, four in all.
    EXPECT_EQ(events.size(), 4);
    EXPECT_EQ(Defined(alias), QStringList({"USER=U", "CLIENT=100"})) << "a new parameter goes to the end";

    events.clear();
    // Each of these three calls leaves the lines as they were, so no event fires: USER gets the
    // value it already holds, LANG gets an empty value while it has no line, and LCHECK gets its
    // default while it has no line.
    alias.SetUSER(QStringLiteral("U"));
    alias.SetLANG(QString());
    alias.SetLCHECK(true);
    EXPECT_TRUE(events.isEmpty()) << "storing what is there, or an empty value for an absent line, changes nothing";

    // Clearing a value that exists is a real change. It fires one pair and removes the USER line.
    alias.SetUSER(QString());
    EXPECT_EQ(events, QStringList({"changing", "changed"}));
    EXPECT_EQ(Defined(alias), QStringList({"CLIENT=100"}));

    events.clear();
    // The data format reports its changes through the alias's handlers.
    alias.DataFormat()->SetIntType(itBigEndian);
    EXPECT_EQ(events, QStringList({"changing", "changed"})) << "the handlers are installed on the data format too";
}

TEST(ClientAlias, IsLoginPossible)
{
    struct Case
    {
        const char* what;
        std::function<void(TDruvClientAliasZQ&)> fill;
        bool possible;
    };
    const auto credentials = [](TDruvClientAliasZQ& a) {
        a.SetCLIENT(QStringLiteral("100"));
        a.SetUSER(QStringLiteral("U"));
        a.SetPASSWD(QStringLiteral("P"));
    };
    // Taken together, the cases show the rules. DEST alone is enough. Otherwise LANG is required,
    // together with CLIENT, USER and PASSWD. SNC with a partner name can replace the credentials,
    // but SNC without a partner name blocks the logon even when credentials are there.
    const Case cases[] = {
        {"credentials without language and destination", credentials, false},
        {"credentials and language",
         [&](auto& a) {
             credentials(a);
             a.SetLANG(QStringLiteral("EN"));
         },
         true},
        {"destination only", [](auto& a) { a.SetDEST(QStringLiteral("D")); }, true},
        {"language without password", [](auto& a) { a.SetLANG(QStringLiteral("EN")); a.SetUSER(QStringLiteral("U")); },
         false},
        {"SNC without partner name, with credentials",
         [&](auto& a) {
             credentials(a);
             a.SetLANG(QStringLiteral("EN"));
             a.SetSNC_MODE(true);
         },
         false},
        {"SNC with partner name",
         [](auto& a) {
             a.SetLANG(QStringLiteral("EN"));
             a.SetSNC_MODE(true);
             a.SetSNC_PARTNERNAME(QStringLiteral("p:x"));
         },
         true},
    };
    for (const Case& c : cases) {
        TDruvClientAliasZQ alias;
        c.fill(alias);
        EXPECT_EQ(alias.IsLoginPossible(), c.possible) << c.what;
    }
}

// ---- Connection parameters -----------------------------------------------------------------------

TEST(ClientAliasConnectionParameters, FollowTheFixedOrderWhateverTheListOrder)
{
    TDruvClientAliasZQ alias;
    alias.SetLCHECK(false); // first in the list, last in the parameters
    FillEveryParameter(alias);
    // This is the fixed order in which connection parameters are produced, whatever the order of
    // the stored lines. LCHECK comes last, and the data-format values are not part of it.
    const QStringList names{"DEST",    "CLIENT",     "USER",        "PASSWD",      "LANG",           "CODEPAGE",
                            "R3NAME",  "MSHOST",     "MSSERV",      "GROUP",       "ASHOST",         "SYSNR",
                            "GWHOST",  "GWSERV",     "TPNAME",      "SNC_MODE",    "SNC_QOP",        "SNC_MYNAME",
                            "SNC_PARTNERNAME", "SNC_LIB", "SNC_SSO", "TRACE",      "ABAP_DEBUG",     "USE_SAPGUI",
                            "NO_COMPRESSION", "ON_CCE",  "PCS",         "SAPROUTER",   "LCHECK"};
    QStringList actual;
    const TDruvConnectionParamsZQ* params = alias.GetConnectionParameters();
    for (int i = 0; i < params->Count(); ++i)
        actual << params->Params(i).Name;
    EXPECT_EQ(actual, names);
}

TEST(ClientAliasConnectionParameters, AValueWithABlankIsPassedWithoutQuotes)
{
    TDruvClientAliasZQ alias;
    // Values with inner blanks, and a partner name holding commas and "=", are passed as they are.
    // Only the outer blanks of " my host " are trimmed.
    alias.SetPASSWD(QStringLiteral("pass word"));
    alias.SetASHOST(QStringLiteral(" my host "));
    alias.SetSNC_MODE(true);
    alias.SetSNC_PARTNERNAME(QStringLiteral("p:CN=Pelk Demo, O=Tolvane"));
    // SNC_SSO shows up as 0 even though it was never set, because SNC is on.
    EXPECT_EQ(ParamLines(alias), QStringList({"PASSWD=pass word", "ASHOST=my host", "SNC_MODE=1",
                                              "SNC_PARTNERNAME=p:CN=Pelk Demo, O=Tolvane", "SNC_SSO=0"}))
        << "values reach the RFC library as they are, only trimmed";
}

TEST(ClientAliasConnectionParameters, TrimAndDefault)
{
    TDruvClientAliasZQ alias;
    alias.SetASHOST(QStringLiteral("\tmyhost "));
    alias.SetSYSNR(QStringLiteral("\t00 "));
    // A value of only blanks trims to empty, so it is left out of the connection parameters.
    alias.SetUSER(QStringLiteral("   "));
    // SNC_QOP and SNC_PARTNERNAME are stored here but held back until SNC_MODE is switched on.
    alias.SetSNC_QOP(qopPrivacyZQ);
    alias.SetSNC_PARTNERNAME(QStringLiteral("p:x"));
    EXPECT_EQ(ParamLines(alias), QStringList({"ASHOST=myhost", "SYSNR=00"}))
        << "blank-only values are skipped; SNC values stay out while SNC is off";

    alias.SetSNC_MODE(true);
    EXPECT_EQ(ParamLines(alias), QStringList({"ASHOST=myhost", "SYSNR=00", "SNC_MODE=1", "SNC_QOP=3",
                                              "SNC_PARTNERNAME=p:x", "SNC_SSO=0"}))
        << "with SNC on, SNC_SSO is always passed";

    // ON_CCE is passed only while it has a stored line. Setting the default, error message,
    // removes that line, so the parameter disappears.
    alias.SetON_CCE(cceConversionFaultIndicatorZQ);
    EXPECT_TRUE(ParamLines(alias).contains(u"ON_CCE=2"));
    alias.SetON_CCE(cceErrorMessageZQ);
    EXPECT_FALSE(ParamLines(alias).join(u'\n').contains(u"ON_CCE")) << "ON_CCE is passed only when a line exists";
}

// ---- Assign and OverrideBy -----------------------------------------------------------------------

TEST(ClientAliasCopies, AssignCopiesEverythingButTheNames)
{
    TDruvClientAliasZQ source;
    FillEveryParameter(source);
    source.SetPasswordMode(pmSaveZQ);
    source.SetName(QStringLiteral("SRC"));
    source.SetOriginalName(QStringLiteral("SRC0"));

    TDruvClientAliasZQ target;
    target.SetName(QStringLiteral("T"));
    target.SetOriginalName(QStringLiteral("T0"));
    // The target's own MSSERV value and its binary read-table setting must not survive the Assign.
    // The checks that follow prove that the lines are replaced and that the data format is reset
    // before the copy.
    target.SetMSSERV(QStringLiteral("left over"));
    target.DataFormat()->SetReadTable(rtBinary);
    target.Assign(&source);
    EXPECT_EQ(Defined(target), Defined(source));
    EXPECT_EQ(target.PASSWD(), source.PASSWD());
    EXPECT_EQ(target.PasswordMode(), pmSaveZQ);
    EXPECT_EQ(target.DataFormat()->IntType(), itBigEndian);
    EXPECT_FALSE(target.DataFormat()->IsRTS()) << "the format is reset before the copy";
    // Assign copies lines, password mode and data format, but Name and OriginalName stay the
    // target's own.
    EXPECT_EQ(target.Name(), u"T");
    EXPECT_EQ(target.OriginalName(), u"T0");

    // Assigning an alias to itself must keep its lines rather than clear them first.
    target.Assign(&target);
    EXPECT_EQ(Defined(target), Defined(source)) << "assigning an alias to itself keeps it";

    // Assigning null returns the alias to a new alias's state: no lines, pmNotSaveZQ, and default
    // data-format values.
    target.Assign(nullptr);
    EXPECT_TRUE(Defined(target).isEmpty());
    EXPECT_EQ(target.PasswordMode(), pmNotSaveZQ);
    EXPECT_TRUE(target.DataFormat()->AssignedValues() == TDruvDataFormatValuesZQ());
}

TEST(ClientAliasCopies, AssignFromAForeignClassRaisesAndChangesNothing)
{
    TDruvClientAliasZQ alias;
    alias.SetUSER(QStringLiteral("U"));
    const TDruvDataFormatZQ format;
    try {
        // The data format is another class. Assign raises EConvertError, naming both classes,
        // before it changes anything, so the USER line stays.
        alias.Assign(&format);
        FAIL() << "no error";
    } catch (const zq::EConvertError& error) {
        EXPECT_EQ(error.message(), u"Cannot assign a TDruvDataFormatZQ to a TDruvClientAliasZQ");
    }
    EXPECT_EQ(Defined(alias), QStringList({"USER=U"}));
}

TEST(ClientAliasCopies, OverrideByLetsNonEmptyValuesWinAndNeverClears)
{
    TDruvClientAliasZQ stored;
    stored.SetUSER(QStringLiteral("STORED"));
    stored.SetCLIENT(QStringLiteral("100"));
    stored.DataFormat()->SetIntType(itBigEndian);
    stored.DataFormat()->SetFloatType(ftIBM370);

    TDruvClientAliasZQ params;
    params.SetUSER(QStringLiteral("GIVEN"));
    params.SetLANG(QStringLiteral("DE"));
    params.DataFormat()->SetIntType(itLittleEndian);

    // In OverrideBy, a non-empty USER replaces the stored one in place, CLIENT stays because the
    // other alias does not set it, and LANG is appended at the end. The call with null changes
    // nothing.
    stored.OverrideBy(&params);
    stored.OverrideBy(nullptr);
    EXPECT_EQ(Defined(stored), QStringList({"USER=GIVEN", "CLIENT=100", "LANG=DE"}));
    // In the data format, only the values the other alias set win. FloatType keeps the stored
    // value.
    EXPECT_EQ(stored.DataFormat()->IntType(), itLittleEndian);
    EXPECT_EQ(stored.DataFormat()->FloatType(), ftIBM370) << "a format value the other did not set stays";
}

// ---- The alias file ------------------------------------------------------------------------------

class AliasFileTest : public ::testing::Test
{
protected:
    // Every file path below lives in this temporary directory, which QTemporaryDir removes on
    // destruction.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Resetting the encoder here keeps an encoder installed by one test from reaching the next
    // one.
    void TearDown() override { TDruvClientAliasZQ::SetPasswordEncoder(nullptr); }

    [[nodiscard]] QString Path(const char* name = "aliases.ini") const
    {
        return dir.filePath(QString::fromLatin1(name));
    }
    void WriteFile(const QString& text, const char* name = "aliases.ini") const
    {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Files are written as UTF-8 so that they read back byte for byte through ReadFile.
        file.write(text.toUtf8());
    }
    [[nodiscard]] QString ReadFile(const char* name = "aliases.ini") const
    {
        QFile file(Path(name));
        // A file that cannot be opened, such as one never created, reads as the empty text.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir dir;
};

TEST_F(AliasFileTest, WritesTheKeysInTheFileOrder)
{
    UseEncoder encoder(std::make_shared<TReversingEncoder>());
    TDruvClientAliasZQ alias;
    alias.SetName(QStringLiteral("FULL"));
    alias.SetLCHECK(false);
    FillEveryParameter(alias);
    alias.SetPasswordMode(pmSaveEncryptedZQ);
    IniFile ini(Path());
    alias.WriteTo(ini);
    // updateFile flushes the in-memory INI content to disk so that ReadFile sees it.
    ini.updateFile();
    // The file order differs from the connection-parameter order. PASSWD_CRYPT=TRUE comes before
    // the encoded PASSWD, MSHOST and MSSERV come before R3NAME, ON_CCE follows SAPROUTER, and the
    // three data-format keys come last.
    EXPECT_EQ(ReadFile(), u"[FULL]\n"
                          "DEST=D1\nCLIENT=100\nUSER=USER1\nPASSWD_CRYPT=TRUE\nPASSWD=enc:1 terceS\nLANG=EN\n"
                          "CODEPAGE=4103\nMSHOST=mshost\nMSSERV=sapmsPLK\nR3NAME=PLK\nGROUP=PUBLIC\nASHOST=ashost\n"
                          "SYSNR=00\nGWHOST=gwhost\nGWSERV=sapgw00\nTPNAME=TP1\nSNC_MODE=1\nSNC_QOP=9\n"
                          "SNC_MYNAME=p:me\nSNC_PARTNERNAME=p:you\nSNC_LIB=libsnc.so\nSNC_SSO=1\nTRACE=3\n"
                          "ABAP_DEBUG=1\nUSE_SAPGUI=2\nNO_COMPRESSION=1\nPCS=2\nLCHECK=0\n"
                          "SAPROUTER=/H/router/S/3299/H/\nON_CCE=1\nIntType=2\nFloatType=2\nBytesPerChar=2\n");
}

TEST_F(AliasFileTest, EveryParameterSurvivesARoundTripInEveryPasswordMode)
{
    UseEncoder encoder(std::make_shared<TReversingEncoder>());
    // For each mode, this gives what the PASSWD key must hold in the file. pmNotSaveZQ writes no
    // PASSWD at all, plain mode writes the text, and encrypted mode writes the encoder's output.
    const std::pair<TDruvAliasPasswordModeZQ, const char*> modes[] = {
        {pmNotSaveZQ, nullptr}, {pmSaveZQ, "Secret 1"}, {pmSaveEncryptedZQ, "enc:1 terceS"}};
    for (const auto& [mode, storedPassword] : modes) {
        TDruvClientAliasZQ alias;
        alias.SetName(QStringLiteral("A"));
        FillEveryParameter(alias);
        alias.SetPasswordMode(mode);
        IniFile ini;
        const std::unique_ptr<TDruvClientAliasZQ> copy = RoundTrip(alias, &ini);
        const QString mark = TDruvAliasPasswordModeHelperZQ::ToString(mode);
        EXPECT_EQ(ini.readString(QStringLiteral("A"), QStringLiteral("PASSWD")),
                  storedPassword ? QString::fromLatin1(storedPassword) : QString())
            << S(mark);
        EXPECT_EQ(copy->PasswordMode(), mode) << S(mark);
        // Without a stored password the copy has none. In the other two modes, the encrypted one
        // included, the copy gets back the original text.
        EXPECT_EQ(copy->PASSWD(), mode == pmNotSaveZQ ? QString() : alias.PASSWD()) << S(mark);

        // The negative lookahead drops the PASSWD line, which the pmNotSaveZQ copy lacks. Both
        // lists are then sorted so that only the set of lines is compared, not their order.
        QStringList expected = Defined(alias).filter(QRegularExpression(QStringLiteral("^(?!PASSWD=)")));
        QStringList actual = Defined(*copy).filter(QRegularExpression(QStringLiteral("^(?!PASSWD=)")));
        expected.sort();
        actual.sort();
        EXPECT_EQ(actual, expected) << S(mark);
        EXPECT_EQ(copy->DataFormat()->IntType(), itBigEndian);
        EXPECT_EQ(copy->DataFormat()->FloatType(), ftIBM370);
        EXPECT_EQ(copy->DataFormat()->BytesPerChar(), bcTwo);
    }
}

TEST_F(AliasFileTest, EveryCodeOfTheTypedParametersSurvivesARoundTrip)
{
    const auto check = [](const char* what, const std::function<void(TDruvClientAliasZQ&)>& set,
                          const std::function<int(const TDruvClientAliasZQ&)>& get) {
        TDruvClientAliasZQ alias;
        alias.SetName(QStringLiteral("A"));
        // Every alias is checked with SNC on.
        alias.SetSNC_MODE(true);
        set(alias);
        const std::unique_ptr<TDruvClientAliasZQ> copy = RoundTrip(alias);
        // Both the typed value and the stored lines must match. A default value must therefore
        // come back as an absent line, not as an explicit one.
        EXPECT_EQ(get(*copy), get(alias)) << what;
        EXPECT_EQ(Defined(*copy), Defined(alias)) << what;
    };
    // The loop bounds cover every enumerator: three conversion-error modes, three GUI modes, six
    // QOP values and four trace levels.
    for (int i = 0; i < 3; ++i) {
        check("ON_CCE", [i](auto& a) { a.SetON_CCE(TDruvCharConversionErrorModeZQ(i)); },
              [](auto& a) { return int(a.ON_CCE()); });
        check("USE_SAPGUI", [i](auto& a) { a.SetUSE_SAPGUI(TDruvUseSapGUIZQ(i)); },
              [](auto& a) { return int(a.USE_SAPGUI()); });
    }
    for (int i = 0; i < 6; ++i)
        check("SNC_QOP", [i](auto& a) { a.SetSNC_QOP(TDruvSncQopZQ(i)); }, [](auto& a) { return int(a.SNC_QOP()); });
    for (int i = 0; i < 4; ++i)
        check("TRACE", [i](auto& a) { a.SetTRACE(TDruvSapTraceZQ(i)); }, [](auto& a) { return int(a.TRACE()); });
    for (bool on : {false, true}) {
        check("LCHECK", [on](auto& a) { a.SetLCHECK(on); }, [](auto& a) { return int(a.LCHECK()); });
        check("SNC_SSO", [on](auto& a) { a.SetSNC_SSO(on); }, [](auto& a) { return int(a.SNC_SSO()); });
        check("ABAP_DEBUG", [on](auto& a) { a.SetABAP_DEBUG(on); }, [](auto& a) { return int(a.ABAP_DEBUG()); });
        check("NO_COMPRESSION", [on](auto& a) { a.SetNO_COMPRESSION(on); },
              [](auto& a) { return int(a.NO_COMPRESSION()); });
    }
}

TEST_F(AliasFileTest, ReadingFollowsTheFileAndItsLegacyDefaults)
{
    // Section A has PASSWD_CRYPT but no PASSWD, and no ON_CCE. Section B has a plain PASSWD and an
    // explicit ON_CCE=0.
    WriteFile(QStringLiteral("[A]\nUSER=FILEUSER\nPASSWD_CRYPT=TRUE\n\n[B]\nPASSWD=plain\nLANG=DE\nON_CCE=0\n"));
    IniFile ini(Path());
    TDruvClientAliasZQ alias;
    alias.SetName(QStringLiteral("A"));
    // ASHOST is not in section A, so reading the file must remove this value.
    alias.SetASHOST(QStringLiteral("gone"));
    alias.ReadFrom(ini);
    EXPECT_EQ(alias.PasswordMode(), pmNotSaveZQ) << "PASSWD_CRYPT without PASSWD";
    EXPECT_EQ(Defined(alias), QStringList({"USER=FILEUSER", "ON_CCE=2"}))
        << "an absent key removes the parameter; an absent ON_CCE reads as 2, as such files always did";
    EXPECT_EQ(alias.ON_CCE(), cceConversionFaultIndicatorZQ);

    alias.SetName(QStringLiteral("B"));
    // The same file is reread under another name, which switches to section B.
    alias.ReadFrom(ini);
    EXPECT_EQ(alias.PasswordMode(), pmSaveZQ);
    // ON_CCE=0 in the file is the alias default, so it leaves no line. The stored plain password
    // sets pmSaveZQ and shows only masked.
    EXPECT_EQ(Defined(alias), QStringList({"PASSWD=**********", "LANG=DE"}));
    EXPECT_EQ(alias.PASSWD(), u"plain");
}

TEST_F(AliasFileTest, TheLegacyTypeKeyRemovesTheParametersItsTypeDoesNotUse)
{
    // Each case below starts from the same nine server keys.
    const QString all = QStringLiteral("ASHOST=a\nSYSNR=00\nGWHOST=g\nGWSERV=s\nTPNAME=t\nMSHOST=m\nMSSERV=ms\n"
                                       "R3NAME=r\nGROUP=p\n");
    const std::pair<const char*, QStringList> cases[] = {
        {"B", {"MSHOST=m", "MSSERV=ms", "R3NAME=r", "GROUP=p"}},
        {"E", {"GWHOST=g", "GWSERV=s", "TPNAME=t"}},
        {"A", {"ASHOST=a", "SYSNR=00", "GWHOST=g", "GWSERV=s"}},
        {"3", {"ASHOST=a", "SYSNR=00", "GWHOST=g", "GWSERV=s"}},
        {"Z", {"MSHOST=m", "MSSERV=ms", "R3NAME=r", "GROUP=p", "ASHOST=a", "SYSNR=00", "GWHOST=g", "GWSERV=s",
               "TPNAME=t"}},
    };
    for (const auto& [type, kept] : cases) {
        IniFile ini;
        for (const QString& line : all.split(u'\n', Qt::SkipEmptyParts))
            ini.writeString(QStringLiteral("S"), line.section(u'=', 0, 0), line.section(u'=', 1));
        // The "x" appended to the TYPE value shows that "Bx" still counts as type B. An unknown
        // first character, like "Z", keeps every key.
        ini.writeString(QStringLiteral("S"), QStringLiteral("TYPE"), QString::fromLatin1(type) + QStringLiteral("x"));
        TDruvClientAliasZQ alias;
        alias.SetName(QStringLiteral("S"));
        alias.ReadFrom(ini);
        QStringList lines = Defined(alias);
        // The file holds no ON_CCE key, which reads as ON_CCE=2. That line is removed so the
        // comparison concerns only the server keys.
        lines.removeAll(QStringLiteral("ON_CCE=2"));
        EXPECT_EQ(lines, kept) << "TYPE " << type;
    }
}

TEST_F(AliasFileTest, EncryptedModeWithoutAnEncoderRaisesInsteadOfDroppingThePassword)
{
    TDruvClientAliasZQ alias;
    alias.SetName(QStringLiteral("A"));
    alias.SetUSER(QStringLiteral("U"));
    alias.SetPASSWD(QStringLiteral("pw"));
    alias.SetPasswordMode(pmSaveEncryptedZQ);
    IniFile ini;
    // The missing encoder is noticed before anything is written. The alias name appears in the
    // message.
    EXPECT_EQ(DruvError([&] { alias.WriteTo(ini); }),
              u"The password of alias 'A' cannot be saved encrypted: no password encoder is set.");
    // Not even the section is created, so a failed WriteTo leaves the INI file without this alias.
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("A"))) << "nothing is written";
}

TEST_F(AliasFileTest, AnUndecodablePasswordIsKeptAndWrittenBackUnchanged)
{
    // No encoder is installed, so this stored cipher text cannot be decoded.
    WriteFile(QStringLiteral("[A]\nUSER=U\nPASSWD_CRYPT=TRUE\nPASSWD=opaque-cipher\n"));
    TDruvClientFileAliasListZQ list;
    list.SetFileName(Path());
    list.Open();
    TDruvClientAliasZQ* alias = list.GetAlias(0);
    // The cipher text does not become the password, yet the mode stays encrypted so that the text
    // can be written back.
    EXPECT_TRUE(alias->PASSWD().isEmpty()) << "an encrypted text is never used as a password";
    EXPECT_EQ(alias->PasswordMode(), pmSaveEncryptedZQ);

    alias->SetUSER(QStringLiteral("OTHER"));
    list.Modify(alias);
    // A change to another value writes the stored cipher text back byte for byte.
    EXPECT_EQ(ReadFile(), u"[A]\nUSER=OTHER\nPASSWD_CRYPT=TRUE\nPASSWD=opaque-cipher\n");

    // With an encoder installed later, the same file decodes; and a new password replaces the old.
    alias->SetPASSWD(QStringLiteral("new"));
    // A new password can only be stored encrypted through an encoder, so without one Modify
    // raises.
    EXPECT_FALSE(DruvError([&] { list.Modify(alias); }).isEmpty()) << "a new password needs an encoder";
    EXPECT_TRUE(ReadFile().contains(u"PASSWD=opaque-cipher")) << "a refused store leaves the file alone";
    UseEncoder encoder(std::make_shared<TReversingEncoder>());
    // With the encoder in place, "new" is stored as "enc:wen".
    list.Modify(alias);
    EXPECT_TRUE(ReadFile().contains(u"PASSWD=enc:wen"));
}

// ---- Alias lists ---------------------------------------------------------------------------------

TEST_F(AliasFileTest, AMissingFileOpensAsAnEmptyList)
{
    TDruvClientFileAliasListZQ list;
    list.SetFileName(Path("missing.ini"));
    // Activating a list whose file is missing gives an active, empty list. The checks at the end
    // show that the file is not created.
    list.SetActive(true);
    EXPECT_TRUE(list.Active());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.FindAlias(QStringLiteral("X")), nullptr);
    // FindAlias answers null for an unknown name, while AliasByName raises with the name in its
    // message. An index out of range raises EListError.
    EXPECT_EQ(DruvError([&] { (void)list.AliasByName(QStringLiteral("X")); }), u"Alias name 'X' was not found.");
    EXPECT_THROW((void)list.GetName(0), zq::EListError);
    EXPECT_FALSE(QFileInfo::exists(Path("missing.ini")));
}

TEST_F(AliasFileTest, OpenSortsTheSectionsAndLoadsAliasesOnFirstAccess)
{
    WriteFile(QStringLiteral("[b]\nUSER=UB\n[A]\nUSER=UA\n[C]\nUSER=UC\n"));
    TDruvClientFileAliasListZQ list;
    list.SetFileName(Path());
    list.Open();
    ASSERT_EQ(list.Count(), 3);
    // The sections are sorted without regard to case, which puts "b" between "A" and "C".
    EXPECT_EQ(QStringList({list.GetName(0), list.GetName(1), list.GetName(2)}), QStringList({"A", "b", "C"}));
    // Lookup ignores case, but the alias keeps the name as the file spells it, in both Name and
    // OriginalName.
    TDruvClientAliasZQ* b = list.FindAlias(QStringLiteral("B"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->USER(), u"UB");
    EXPECT_EQ(b->Name(), u"b");
    EXPECT_EQ(b->OriginalName(), u"b");
    // An alias is loaded on first access and then held by the list, so a second access answers the
    // same object.
    EXPECT_EQ(list.GetAlias(1), b) << "loaded once";
    EXPECT_EQ(list.AliasByName(QStringLiteral("c"))->USER(), u"UC");
}

TEST_F(AliasFileTest, AddModifyRenameDeleteAndCancel)
{
    WriteFile(QStringLiteral("[B]\nUSER=UB\n[D]\nUSER=UD\n"));
    TDruvClientFileAliasListZQ list;
    list.SetFileName(Path());
    list.Open();

    // Add and store: the entry stays at the end until the list is opened again.
    TDruvClientAliasZQ* added = list.Add();
    // A new entry has no original name until it is stored. Modify then records its name as the
    // original one.
    EXPECT_EQ(list.GetOriginalNames(2), QString());
    added->SetName(QStringLiteral("A"));
    added->SetUSER(QStringLiteral("UA"));
    list.Modify(added);
    EXPECT_EQ(list.GetOriginalNames(2), u"A");
    EXPECT_EQ(added->OriginalName(), u"A");

    // Rename: the new name shows before the store, the old section is gone after it.
    TDruvClientAliasZQ* b = list.GetAlias(0);
    b->SetName(QStringLiteral("C"));
    // GetName follows the alias's current name at once, while GetOriginalNames keeps the stored
    // name until Modify stores the rename.
    EXPECT_EQ(list.GetName(0), u"C");
    EXPECT_EQ(list.GetOriginalNames(0), u"B");
    list.Modify(b);
    EXPECT_EQ(list.GetOriginalNames(0), u"C");

    // Cancel of a stored alias restores its stored name and values.
    TDruvClientAliasZQ* d = list.GetAlias(1);
    d->SetName(QStringLiteral("E"));
    d->SetUSER(QStringLiteral("changed"));
    TDruvClientAliasZQ* kept = d;
    // Cancelling a stored alias reloads its stored name and values into the same object.
    list.Cancel(d);
    EXPECT_EQ(d, kept);
    EXPECT_EQ(d->Name(), u"D");
    EXPECT_EQ(d->USER(), u"UD");

    // Cancel of an added alias removes it; Delete erases the section.
    TDruvClientAliasZQ* unsaved = list.Add();
    unsaved->SetName(QStringLiteral("X"));
    // Cancel and Delete take the pointer by reference. Removing an alias from the list sets the
    // caller's pointer to null.
    list.Cancel(unsaved);
    EXPECT_EQ(unsaved, nullptr);
    EXPECT_EQ(list.Count(), 3);
    list.Delete(d);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(list.Count(), 2);

    TDruvClientAliasZQ stranger;
    TDruvClientAliasZQ* strangerRef = &stranger;
    // Delete and Cancel on an alias the list does not hold leave both the list and the pointer as
    // they were.
    list.Delete(strangerRef);
    list.Cancel(strangerRef);
    EXPECT_EQ(strangerRef, &stranger) << "an alias the list does not hold is left alone";

    const IniFile file(Path());
    EXPECT_EQ(file.readSections(), QStringList({"A", "C"})) << "A added, then B renamed to C; D deleted";
    EXPECT_EQ(file.readSectionValues(QStringLiteral("C")), QStringList({"USER=UB"}));
    // The new alias gets an explicit ON_CCE=0. In the file an absent key stands for 2, so a new
    // alias's default mode has to be written out.
    EXPECT_EQ(file.readSectionValues(QStringLiteral("A")), QStringList({"USER=UA", "ON_CCE=0"}));
    list.Close();
    // After the list is opened again, the sections come back sorted.
    list.Open();
    EXPECT_EQ(QStringList({list.GetName(0), list.GetName(1)}), QStringList({"A", "C"}));
}

TEST_F(AliasFileTest, NamesAreUniqueWithoutRegardToCase)
{
    WriteFile(QStringLiteral("[DEV]\nUSER=U1\n[QAS]\nUSER=U2\n"));
    const QString before = ReadFile();
    TDruvClientFileAliasListZQ list;
    list.SetFileName(Path());
    list.Open();

    TDruvClientAliasZQ* added = list.Add();
    added->SetName(QStringLiteral("dev"));
    // The uniqueness check ignores case and runs before anything is written. A new alias and a
    // renamed stored one are both refused when their name matches another section.
    EXPECT_EQ(DruvError([&] { list.Modify(added); }), u"Alias name 'dev' is not unique.");
    TDruvClientAliasZQ* qas = list.GetAlias(1);
    qas->SetName(QStringLiteral("Dev"));
    EXPECT_EQ(DruvError([&] { list.Modify(qas); }), u"Alias name 'Dev' is not unique.");
    EXPECT_EQ(ReadFile(), before) << "refused before anything is written";
    list.Cancel(added);
    list.Cancel(qas);

    // An alias may change the case of its own name.
    TDruvClientAliasZQ* dev = list.GetAlias(0);
    dev->SetName(QStringLiteral("Dev"));
    // An alias may change the case of its own name, since the only name it matches is its own.
    EXPECT_EQ(DruvError([&] { list.Modify(dev); }), QString());
    list.Close();
    list.Open();
    EXPECT_EQ(QStringList({list.GetName(0), list.GetName(1)}), QStringList({"Dev", "QAS"}));
}

TEST_F(AliasFileTest, TheStoredNameOfARenamedAliasIsNotFreeUntilTheRenameIsStored)
{
    WriteFile(QStringLiteral("[A]\nUSER=UA\nPASSWD=secret\n[C]\nUSER=UC\n"));
    const QString before = ReadFile();
    TDruvClientFileAliasListZQ list;
    list.SetFileName(Path());
    list.Open();
    TDruvClientAliasZQ* renamed = list.GetAlias(0);
    // The rename is not stored yet, so section A still holds this alias's values.
    renamed->SetName(QStringLiteral("B"));

    // Section A still holds the renamed alias's values: neither a new alias nor another stored
    // one may be written into it.
    TDruvClientAliasZQ* added = list.Add();
    added->SetName(QStringLiteral("a"));
    added->SetUSER(QStringLiteral("NEW"));
    // Both "a" and "A" collide with the stored section of the renamed alias.
    EXPECT_EQ(DruvError([&] { list.Modify(added); }), u"Alias name 'a' is not unique.");
    TDruvClientAliasZQ* c = list.GetAlias(1);
    c->SetName(QStringLiteral("A"));
    EXPECT_EQ(DruvError([&] { list.Modify(c); }), u"Alias name 'A' is not unique.");
    EXPECT_EQ(ReadFile(), before);
    list.Cancel(c);

    // Once the rename is stored, the name is free and the new alias gets a section of its own.
    list.Modify(renamed);
    list.Modify(added);
    const IniFile file(Path());
    // The stored sections come out as C, B, a.
    EXPECT_EQ(file.readSections(), QStringList({"C", "B", "a"}));
    EXPECT_EQ(file.readSectionValues(QStringLiteral("B")), QStringList({"USER=UA", "PASSWD=secret"}));
    // The new alias gets a fresh section with only its own USER and the explicit ON_CCE=0.
    EXPECT_EQ(file.readSectionValues(QStringLiteral("a")), QStringList({"USER=NEW", "ON_CCE=0"}))
        << "nothing inherited from the old section A";
}

TEST_F(AliasFileTest, AnAliasWithOnlyDefaultValuesKeepsItsSection)
{
    struct TCase
    {
        const char* what;
        std::function<TDruvClientAliasZQ*(TDruvClientFileAliasListZQ&)> prepare;
        // This is the section where the alias must be found after the file is opened again.
        QString section;
    };
    const TCase cases[] = {
        {"its one value cleared",
         [](TDruvClientFileAliasListZQ& list) {
             TDruvClientAliasZQ* alias = list.GetAlias(0);
             alias->SetUSER(QString());
             return alias;
         },
         QStringLiteral("A")},
        {"cleared and renamed",
         [](TDruvClientFileAliasListZQ& list) {
             TDruvClientAliasZQ* alias = list.GetAlias(0);
             alias->SetUSER(QString());
             alias->SetName(QStringLiteral("C"));
             return alias;
         },
         QStringLiteral("C")},
        {"a new alias in the mode an absent ON_CCE key stands for",
         [](TDruvClientFileAliasListZQ& list) {
             TDruvClientAliasZQ* alias = list.Add();
             alias->SetName(QStringLiteral("N"));
             alias->SetON_CCE(cceConversionFaultIndicatorZQ);
             return alias;
         },
         QStringLiteral("N")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same two-section file, so the cases do not depend on each
        // other.
        WriteFile(QStringLiteral("[A]\nUSER=UA\n[B]\nUSER=UB\n"));
        TDruvClientFileAliasListZQ list;
        list.SetFileName(Path());
        list.Open();
        list.Modify(c.prepare(list));

        list.Close();
        list.Open();
        TDruvClientAliasZQ* stored = list.FindAlias(c.section);
        ASSERT_NE(stored, nullptr) << "the alias is still in its file";
        // In every case the stored alias reads back only ON_CCE=2, the value an absent ON_CCE key
        // reads as, yet its section survives. The other section B is left untouched.
        EXPECT_EQ(Defined(*stored), QStringList({"ON_CCE=2"}));
        EXPECT_NE(list.FindAlias(QStringLiteral("B")), nullptr);
    }
}

TEST_F(AliasFileTest, NamesAndValuesThatWouldInjectSectionsOrKeysAreRefused)
{
    WriteFile(QStringLiteral("[A]\nUSER=U\n"));
    const QString before = ReadFile();
    TDruvClientFileAliasListZQ list;
    list.SetFileName(Path());
    list.Open();
    TDruvClientAliasZQ* alias = list.GetAlias(0);

    // Each of these names is refused. Some hold brackets or line breaks that would open a new
    // section or key, one is empty, and two have a leading or trailing blank.
    for (const char* name : {"B]\n[C", "x]", "[x", "a\rb", "", " lead", "trail\t"}) {
        alias->SetName(QString::fromLatin1(name));
        EXPECT_TRUE(DruvError([&] { list.Modify(alias); }).contains(u"cannot be stored: a name must not be empty"))
            << name;
    }
    alias->SetName(QStringLiteral("A"));
    // A value holding CR LF could add a PASSWD key. It is refused with the key and the alias named
    // in the message.
    alias->SetUSER(QStringLiteral("U\r\nPASSWD=injected"));
    EXPECT_EQ(DruvError([&] { list.Modify(alias); }),
              u"The value of USER in alias 'A' cannot be stored: it contains a line break.");
    // Both refusals happen before any write, so the file is byte for byte unchanged.
    EXPECT_EQ(ReadFile(), before);

    // Blanks and quotes are not injections: the INI class quotes them and reads them back.
    alias->SetUSER(QStringLiteral(" \"quoted\" "));
    // Outer blanks and quotes survive a store and a reload unchanged.
    list.Modify(alias);
    list.Close();
    list.Open();
    EXPECT_EQ(list.GetAlias(0)->USER(), u" \"quoted\" ");
}

TEST_F(AliasFileTest, ANewAliasFileIsReadableByItsOwnerOnlyAlsoAfterARewrite)
{
    // These are the group and other bits, execute included. A new alias file must have none of
    // them set.
    constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther;
    TDruvClientFileAliasListZQ list;
    list.SetFileName(Path("new.ini"));
    list.Open();
    TDruvClientAliasZQ* alias = list.Add();
    alias->SetName(QStringLiteral("A"));
    alias->SetPASSWD(QStringLiteral("pw"));
    alias->SetPasswordMode(pmSaveZQ);
    list.Modify(alias);
    ASSERT_TRUE(QFileInfo::exists(Path("new.ini")));
    EXPECT_EQ(QFileInfo(Path("new.ini")).permissions() & others, QFile::Permissions());

    alias->SetUSER(QStringLiteral("U"));
    // Rewriting the file must not widen its permissions.
    list.Modify(alias);
    EXPECT_TRUE(ReadFile("new.ini").contains(u"USER=U"));
    EXPECT_EQ(QFileInfo(Path("new.ini")).permissions() & others, QFile::Permissions());

    // A file that exists keeps the permissions its owner gave it.
    WriteFile(QStringLiteral("[S]\nUSER=U\n"), "shared.ini");
    // A file that already exists keeps the group read bit its owner set, even after a Modify
    // rewrites it.
    const QFile::Permissions shared = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QFile::setPermissions(Path("shared.ini"), shared);
    TDruvClientFileAliasListZQ sharedList;
    sharedList.SetFileName(Path("shared.ini"));
    sharedList.Open();
    sharedList.GetAlias(0)->SetLANG(QStringLiteral("EN"));
    sharedList.Modify(sharedList.GetAlias(0));
    EXPECT_EQ(QFileInfo(Path("shared.ini")).permissions() & others, QFile::ReadGroup);
}

// ---- Alias helpers -------------------------------------------------------------------------------

TEST(ClientAliasHelper, ClearUnusedParametersByConnectionType)
{
    // The kept lines for each connection type: an application server keeps ASHOST, SYSNR, GWHOST
    // and GWSERV, while a gateway keeps only the three gateway keys. USER is never a server key,
    // so it stays in every case.
    const std::pair<TDruvConnectionTypeZQ, QStringList> cases[] = {
        {ctApplicationServerZQ, {"ASHOST=a", "SYSNR=00", "GWHOST=g", "GWSERV=s", "USER=U"}},
        {ctMessageServerZQ, {"MSHOST=m", "MSSERV=ms", "R3NAME=r", "GROUP=p", "USER=U"}},
        {ctGatewayZQ, {"GWHOST=g", "GWSERV=s", "TPNAME=t", "USER=U"}},
    };
    for (const auto& [type, kept] : cases) {
        TDruvClientAliasZQ alias;
        alias.SetASHOST(QStringLiteral("a"));
        alias.SetSYSNR(QStringLiteral("00"));
        alias.SetMSHOST(QStringLiteral("m"));
        alias.SetMSSERV(QStringLiteral("ms"));
        alias.SetR3NAME(QStringLiteral("r"));
        alias.SetGROUP(QStringLiteral("p"));
        alias.SetGWHOST(QStringLiteral("g"));
        alias.SetGWSERV(QStringLiteral("s"));
        alias.SetTPNAME(QStringLiteral("t"));
        alias.SetUSER(QStringLiteral("U"));
        TDruvClientAliasHelperZQ::ClearUnusedParameters(alias, type);
        EXPECT_EQ(Defined(alias), kept) << S(TDruvConnectionTypeHelperZQ::ToString(type));
    }
}

TEST(ClientAliasHelper, OptimalConnectionType)
{
    // ASHOST wins over the other hosts. MSHOST wins over GWHOST. GWHOST alone means a gateway, and
    // an alias with no host falls back to the application server.
    const std::pair<QStringList, TDruvConnectionTypeZQ> cases[] = {
        {{"ASHOST", "MSHOST", "GWHOST"}, ctApplicationServerZQ},
        {{"MSHOST", "GWHOST"}, ctMessageServerZQ},
        {{"GWHOST"}, ctGatewayZQ},
        {{}, ctApplicationServerZQ},
    };
    for (const auto& [set, type] : cases) {
        TDruvClientAliasZQ alias;
        IniFile ini;
        for (const QString& name : set)
            ini.writeString(QStringLiteral("A"), name, QStringLiteral("host"));
        alias.SetName(QStringLiteral("A"));
        alias.ReadFrom(ini);
        EXPECT_EQ(TDruvClientAliasHelperZQ::GetOptimalConnectionType(alias), type) << S(set.join(u','));
    }
}

TEST(ClientAliasHelper, DefinedParametersMaskSecrets)
{
    TDruvClientAliasZQ alias;
    // The helper empties the target first, so the stale entry is gone.
    QStringList target{"stale"};
    TDruvClientAliasHelperZQ::GetDefinedParameters(alias, target);
    EXPECT_TRUE(target.isEmpty());

    alias.SetUSER(QStringLiteral("U"));
    EXPECT_EQ(Defined(alias), QStringList({"USER=U"})) << "no PASSWD line without a password";
    alias.SetPASSWD(QStringLiteral("pw"));
    // A password shows as ten asterisks, whatever its length.
    EXPECT_EQ(Defined(alias), QStringList({"USER=U", "PASSWD=**********"}));

    // Secret names are matched without regard to case, as "passwd" shows.
    for (const char* name : {"PASSWD", "passwd", "MYSAPSSO2", "X509CERT", "ExtIdData"})
        EXPECT_TRUE(TDruvClientAliasHelperZQ::IsSecretParameter(QString::fromLatin1(name))) << name;
    for (const char* name : {"USER", "SNC_PARTNERNAME", "DEST"})
        EXPECT_FALSE(TDruvClientAliasHelperZQ::IsSecretParameter(QString::fromLatin1(name))) << name;
}

// ---- Text table ----------------------------------------------------------------------------------

TEST(ClientTextTable, RightAlignedColumnsAndCaption)
{
    TDruvClientTextTableZQ table;
    // Each column takes its width plus two blanks. Widths 3 and 5 give lines of 3+2+5+2 = 12
    // characters.
    table.AddColumn(QStringLiteral("Name"), 3);
    table.AddColumn(QStringLiteral("Value"), 5);
    table.NewLine();
    EXPECT_EQ(table.Line(), QString(12, u' '));
    // A value longer than its column is cut, so "abcdef" becomes "abc". A shorter value is
    // right-aligned, so "x" in the five-wide column becomes "    x".
    table.SetColValue(0, QStringLiteral("abcdef"));
    table.SetColValue(1, QStringLiteral("x"));
    EXPECT_EQ(table.Line(), u"abc      x  ");
    // NewLine starts a line of blanks, so the second column set on the previous line does not
    // carry over.
    table.NewLine();
    table.SetColValue(0, QStringLiteral("x"));
    EXPECT_EQ(table.Line(), u"  x         ");
    // A column index outside the table raises EListError.
    EXPECT_THROW(table.SetColValue(2, QStringLiteral("x")), zq::EListError);

    // The caption cuts the headers to their widths, so "Name" becomes "Nam", and adds a CRLF and a
    // row of dashes. From then on Line reads as that dash row.
    EXPECT_EQ(table.Caption(), u"Nam  Value  \r\n---  -----  ");
    EXPECT_EQ(table.Line(), u"---  -----  ");
}

// ---- Client info report --------------------------------------------------------------------------

class ClientInfoReportTest : public AliasFileTest
{
protected:
    void SetUp() override
    {
        AliasFileTest::SetUp();
        // qgetenv answers an empty array both for an unset variable and for one set to empty. The
        // separate flag lets TearDown tell the two apart.
        savedRfcIni = qgetenv("RFC_INI");
        hadRfcIni = qEnvironmentVariableIsSet("RFC_INI");
    }
    void TearDown() override
    {
        // The report test points RFC_INI at its own file. The variable is put back, or unset
        // again, so that other tests see the environment they started with.
        if (hadRfcIni)
            qputenv("RFC_INI", savedRfcIni);
        else
            qunsetenv("RFC_INI");
        AliasFileTest::TearDown();
    }

    pelk::test::UseStandin standin;
    QByteArray savedRfcIni;
    bool hadRfcIni = false;
};

TEST_F(ClientInfoReportTest, WithoutAnActiveConnectionOnlyTheBaseSections)
{
    const TDruvReportKindsZQ kinds = TDruvReportKindsZQ::All();
    QStringList base;
    // The base report from TDruvInfoZQ is the expected result when there is no connection section.
    TDruvInfoZQ::GetReport(base, kinds);
    QStringList report{"stale"};
    // A null connection and an inactive one both give exactly the base sections. The "stale" entry
    // shows that the target list is replaced, not appended to.
    TDruvClientInfoZQ::GetReport(report, nullptr, kinds);
    EXPECT_EQ(report, base);
    TDruvClientConnectionZQ inactive;
    TDruvClientInfoZQ::GetReport(report, &inactive, kinds);
    EXPECT_EQ(report, base);
    EXPECT_FALSE(report.contains(u"CONNECTION INFO"));
}

TEST_F(ClientInfoReportTest, TheConnectionSectionWithTheDestinationBlockMasked)
{
    // The demo system's documented demo logon, reached through a destination whose block is
    // followed directly by another destination's block with credentials of its own.
    WriteFile(QStringLiteral("DEST=DEMO\nASHOST=pelkdemo\nSYSNR=00\nCLIENT=100\nUSER=demo\nPASSWD=demo\nLANG=EN\n"
                             "MYSAPSSO2=ticket\nDEST=OTHER\nUSER=other\nPASSWD=other-secret\n"),
              "sapnwrfc.ini");
    // RFC_INI names the destination file for the connection opened below.
    qputenv("RFC_INI", Path("sapnwrfc.ini").toLocal8Bit());
    TDruvClientConnectionZQ connection;
    // The prompt is switched off so that Open uses DEST alone.
    connection.SetLoginPrompt(false);
    connection.Params()->SetDEST(QStringLiteral("DEMO"));
    connection.Open();
    ASSERT_TRUE(connection.Active());

    QStringList report;
    // The connection section is present even with no report kinds set, as long as the connection
    // is active. It opens with a 23-character rule, the title, another rule, then the alias block.
    TDruvClientInfoZQ::GetReport(report, &connection, TDruvReportKindsZQ());
    ASSERT_GE(report.size(), 4);
    EXPECT_EQ(report.mid(0, 5),
              QStringList({QString(23, u'='), "CONNECTION INFO", QString(23, u'='), "<<ALIAS>>", "DEST=DEMO"}));
    const qsizetype destination = report.indexOf(QStringLiteral("<<DESTINATION \"DEMO\">>"));
    const qsizetype attributes = report.indexOf(QStringLiteral("<<ATTRIBUTES>>"));
    ASSERT_GT(destination, 0) << S(report.join(u'\n'));
    // The destination block runs up to the attributes heading. Its secret values, PASSWD and
    // MYSAPSSO2, are masked.
    EXPECT_EQ(report.mid(destination + 1, attributes - destination - 1),
              QStringList({"ASHOST=pelkdemo", "SYSNR=00", "CLIENT=100", "USER=demo", "PASSWD=**********", "LANG=EN",
                           "MYSAPSSO2=**********"}));
    // The second destination appears only as the "<<OTHER>>" heading. The lower-case search, which
    // is case-sensitive, proves that none of its values are shown.
    EXPECT_TRUE(report.contains(u"<<OTHER>>"));
    EXPECT_FALSE(report.join(u'\n').contains(u"other")) << "the next destination's block is not shown";

    TDruvReportKindsZQ kinds;
    kinds.Rfc = true;
    kinds.System = true;
    TDruvClientInfoZQ::GetReport(report, &connection, kinds);
    const qsizetype rfc = report.indexOf(QStringLiteral("RFC LIBRARY INFO"));
    const qsizetype conn = report.indexOf(QStringLiteral("CONNECTION INFO"));
    const qsizetype system = report.indexOf(QStringLiteral("SYSTEM INFO"));
    // With the RFC and system kinds set, the library section comes before the connection section,
    // which comes before the system section.
    EXPECT_TRUE(rfc >= 0 && rfc < conn && conn < system) << rfc << " " << conn << " " << system;
    EXPECT_FALSE(report.contains(u"PELKLINK"));
    connection.Close();
}
