// The database-application variant of the application services.
#include "appl_test_support.h"

#include "zqAppl.h"
#include "zqError.h"

#include "registry/zqRegistryStore.h"

using zq::platform::Registry;
using zq::platform::RegistryHive;

namespace {

using Env = pelk::test::ApplEnvironment<TApplicationKvZQ>;
// Registering the environment during static initialization creates one services instance before
// any test runs; Google Test takes ownership of the environment object.
[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new Env);

// Every test in this file reaches the same instance through this function. An option, colour or
// registry value that one test changes is therefore seen by later tests unless it is put back.
TApplicationKvZQ& Services()
{
    return Env::Instance();
}

// Sets the options for one test and restores the defaults after it.
class ApplDbTest : public testing::Test
{
protected:
    // Options go back to the set captured when the fixture was built. The settings key under the
    // current user is deleted so that values a setter saved are not read by a later Loaded call.
    // Colours and other in-memory values are not reset here.
    void TearDown() override
    {
        Services().SetOptionsZQ(m_defaults);
        Registry(RegistryHive::CurrentUser).deleteKey(Services().RegistrySubKey());
    }

    // Each listed option sets its bit. An empty list yields the empty set, which the QBE table
    // uses for its case with no option at all.
    static TOptApplicationZQSet Options(std::initializer_list<TOptApplicationZQ> options)
    {
        TOptApplicationZQSet set;
        for (const TOptApplicationZQ option : options)
            set.set(option);
        return set;
    }

    // The initializer runs when the fixture object is built, before the test body, so it holds the
    // options in force at the start of each test. The first test checks that these are exactly
    // right percent, wildcards and label focus.
    TOptApplicationZQSet m_defaults = Services().OptionsZQ();
};

TEST_F(ApplDbTest, DefaultsAndRegistration)
{
    EXPECT_EQ(m_defaults, Options({ogQBERightPercent, ogQBEWildCards, ogShowLabelFocus}));
    EXPECT_EQ(Services().ColorReadOnly(), clBtnFace);
    EXPECT_EQ(Services().ColorFormEditMode(), 10154634);
    EXPECT_EQ(Services().ColorFormReadOnlyMode(), clBtnFace);
    EXPECT_FALSE(Services().ColorFormTopPanel());
    EXPECT_EQ(Services().IncSearchDelay(), 500u);
    TDBPopupItemSetZQ popup;
    for (const TDBPopupItemZQ item : {dpiActive, dpiQBEStart, dpiQBEShowData, dpiQBEShowQBE, dpiQBEAddLine,
                                      dpiQBEClearLine, dpiQBEShowSQL, dpiQBEClear})
        popup.set(item);
    EXPECT_EQ(Services().DBPopupItems(), popup);
    EXPECT_EQ(Services().MarkRequiredFields().Activate(), mrfNone);
    EXPECT_TRUE(Services().OptionsDBGridToolMenu().Visible());
    // A combined value of 0 is an empty key combination, so by default no key is bound to edit
    // mode.
    EXPECT_EQ(Services().KeyFormEditMode().toCombined(), 0);
    EXPECT_EQ(Services().KeyAssist(), QKeyCombination(Qt::Key_F2));
    // Both global accessors must lead to this one instance; the light accessor is compared through
    // the base-class pointer.
    EXPECT_EQ(&ApplicationKv(), &Services());
    EXPECT_EQ(&ApplicationKvLight(), static_cast<TApplicationKvLightZQ*>(&Services()));
    EXPECT_EQ(Services().ApplicationTechPath(), Services().ApplicationRootPath() + QStringLiteral("TECH/"));
    EXPECT_EQ(Services().ApplicationSQLPath(), Services().ApplicationRootPath() + QStringLiteral("TECH/SQL/"));
}

TEST_F(ApplDbTest, QbeSearchStrings)
{
    struct Case
    {
        std::initializer_list<TOptApplicationZQ> options;
        const char* text;
        int maxLen;
        const char* expected;
    };
    // The length rule, traced: "Meier12345" has 10 characters, so with maxLen 10 no percent fits
    // and it is returned unchanged. "M*r45678901" has 11 characters, more than maxLen, yet its
    // wildcard is still converted and nothing is cut off. With both percents and maxLen 4, "Mei%"
    // already fills all 4 places, so no leading percent is added.
    const Case cases[] = {
        {{ogQBERightPercent, ogQBEWildCards}, "Mei", 10, "Mei%"},
        {{ogQBERightPercent, ogQBEWildCards}, "M*r", 10, "M%r"},   // file wildcards: no percent added
        {{ogQBERightPercent, ogQBEWildCards}, "M?r", 10, "M_r"},
        {{ogQBERightPercent, ogQBEWildCards}, "Meier%", 10, "Meier%"},
        {{ogQBERightPercent, ogQBEWildCards}, "Meier12345", 10, "Meier12345"}, // at MaxLen: unchanged
        {{ogQBERightPercent, ogQBEWildCards}, "M*r45678901", 10, "M%r45678901"},
        {{ogQBERightPercent, ogQBELeftPercent, ogQBEWildCards}, "Mei", 10, "%Mei%"},
        {{ogQBERightPercent, ogQBELeftPercent, ogQBEWildCards}, "Mei", 4, "Mei%"}, // no room left in front
        {{ogQBERightPercent, ogQBELeftPercent}, "%Mei", 10, "%Mei%"},
        {{ogQBERightPercent}, "M*r", 10, "M*r"}, // without ogQBEWildCards "*" stays, still no percent
        {{}, "Mei", 10, "Mei"},
        {{ogQBERightPercent}, "", 10, "%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case replaces the whole option set, and TearDown restores the defaults after the
        // test.
        Services().SetOptionsZQ(Options(c.options));
        EXPECT_EQ(Services().SQL_ConvertQBESearchString(QString::fromLatin1(c.text), c.maxLen),
                  QString::fromLatin1(c.expected));
    }
}

TEST_F(ApplDbTest, AssistSearchStringsAndPatterns)
{
    // Unlike the QBE conversion, a trailing percent is added even when the text has wildcards, so
    // "M*r?" becomes "M%r_" and then "M%r_%". Text that already ends in a percent, or is already
    // maxLen long, is left as it is.
    EXPECT_EQ(Services().SQL_ConvertAssistSearchString(QStringLiteral("M*r?"), 10), QStringLiteral("M%r_%"));
    EXPECT_EQ(Services().SQL_ConvertAssistSearchString(QString(), 10), QStringLiteral("%"));
    EXPECT_EQ(Services().SQL_ConvertAssistSearchString(QStringLiteral("Mei%"), 10), QStringLiteral("Mei%"));
    EXPECT_EQ(Services().SQL_ConvertAssistSearchString(QStringLiteral("Meier"), 5), QStringLiteral("Meier"));

    EXPECT_TRUE(Services().SQL_HasStringLikePatterns(QStringLiteral("a_b")));
    EXPECT_TRUE(Services().SQL_HasStringLikePatterns(QStringLiteral("a*b")));
    EXPECT_TRUE(Services().SQL_IsCharInLikePatterns(u'?'));
    EXPECT_FALSE(Services().SQL_IsCharInLikePatterns(u'a'));
    // With only ogQBERightPercent set, the file wildcards stop counting: "*" and "?" are plain
    // characters, while "%" and "_" stay patterns. So "M*" keeps its star and still gets a
    // trailing percent.
    Services().SetOptionsZQ(Options({ogQBERightPercent}));
    EXPECT_FALSE(Services().SQL_HasStringLikePatterns(QStringLiteral("a*b?")));
    EXPECT_TRUE(Services().SQL_HasStringLikePatterns(QStringLiteral("a%")));
    EXPECT_FALSE(Services().SQL_IsCharInLikePatterns(u'*'));
    EXPECT_TRUE(Services().SQL_IsCharInLikePatterns(u'_'));
    EXPECT_EQ(Services().SQL_ConvertAssistSearchString(QStringLiteral("M*"), 10), QStringLiteral("M*%"));
}

TEST_F(ApplDbTest, SecurityDescriptionsOnlyWithSecurityManagement)
{
    QStringList startParams;
    QStringList iniFileDescr;
    Services().GetStartParamDescriptions(startParams, iniFileDescr);
    EXPECT_EQ(startParams.size(), 4); // the inherited lines alone
    EXPECT_TRUE(iniFileDescr.isEmpty());

    Services().SetOptionsZQ(Options({ogHasSecurityManagement}));
    // startParams is cleared so that the second count covers only this call; iniFileDescr is still
    // empty from the first call.
    startParams.clear();
    Services().GetStartParamDescriptions(startParams, iniFileDescr);
    // Security management adds 5 start-parameter lines after the 4 inherited ones, at indexes 4 to
    // 8, and 18 ini-file description lines.
    ASSERT_EQ(startParams.size(), 9);
    EXPECT_EQ(startParams[4], QStringLiteral("/SetDBAccess\tShow DBUser-/DBPasswort-/ConnectionDefName- dialog"));
    EXPECT_EQ(startParams[8], QStringLiteral("/IniFile=\t\tDefines the security Ini-file"));
    ASSERT_EQ(iniFileDescr.size(), 18);
    // No "/IniFile" parameter: the program's name with ".INI", in its folder.
    EXPECT_EQ(iniFileDescr[0], QStringLiteral("IniFile: ") + Services().ApplicationExeName() + QStringLiteral(".INI"));
    EXPECT_EQ(iniFileDescr[1], QString());
    EXPECT_EQ(iniFileDescr[2],
              QStringLiteral("[Database Access ..] Section to store database and connection information"));
    EXPECT_EQ(iniFileDescr[17], QStringLiteral("SCardWarnRepeatCertExpiration = Repeat the SmartCard certificate "
                                               "expiration warning every xx days."));
}

TEST_F(ApplDbTest, ColoursAreSavedOnChangeAndReadBack)
{
    // Setting a colour saves the colours to the project key, including ColorFormEditMode at its
    // default value, so a read-only registry object made right afterwards reads them back.
    Services().SetColorReadOnly(0x00FF00);
    Services().SetColorFormTopPanel(true);
    {
        // Each registry object lives in its own block, so it is released before the next one is
        // made and before Loaded reads the key.
        auto registry = Services().CreateProjectRegistryObj(true);
        EXPECT_EQ(registry->ReadInteger(QStringLiteral("S_ApplSettings"), QStringLiteral("ColorReadOnly"), 0), 0x00FF00);
        EXPECT_TRUE(registry->ReadBool(QStringLiteral("S_ApplSettings"), QStringLiteral("ColorFormTopPanel"), false));
        EXPECT_EQ(registry->ReadInteger(QStringLiteral("S_ApplSettings"), QStringLiteral("ColorFormEditMode"), 0),
                  10154634);
    }
    {
        auto registry = Services().CreateProjectRegistryObj(false);
        registry->WriteInteger(QStringLiteral("S_ApplSettings"), QStringLiteral("ColorFormReadOnlyMode"), 255);
        registry->WriteString(QStringLiteral("S_ApplSettings"), QStringLiteral("HelpViewerDir"), QStringLiteral("/h"));
    }
    Services().Loaded();
    EXPECT_EQ(Services().ColorFormReadOnlyMode(), 255);
    EXPECT_EQ(Services().ColorReadOnly(), 0x00FF00);
    EXPECT_EQ(Services().HelpViewerDir(), QStringLiteral("/h"));
    // A colour value of 255 converts to pure red, which puts the red part in the low byte.
    EXPECT_EQ(ColorToQColor(255), QColor(255, 0, 0));
    // Back to the defaults for the other tests.
    Registry(RegistryHive::CurrentUser).deleteKey(Services().RegistrySubKey());
    Services().SetColorReadOnly(clBtnFace);
    Services().SetColorFormTopPanel(false);
    Services().SetColorFormReadOnlyMode(clBtnFace);
    Services().SetHelpViewerDir(QString());
}

TEST(ApplDbMarks, AssignCopiesEveryPart)
{
    TMarkRequiredFieldsZQ source;
    source.SetActivate(mrfLabel);
    TMarkLabelZQ label;
    QFont font(QStringLiteral("Serif"), 14);
    font.setBold(true);
    label.SetFont(font);
    label.SetBackColor(0x123456);
    source.SetMarkLabel(label);
    TMarkFieldZQ field;
    field.SetBackColor(0x654321);
    source.SetMarkField(field);
    label.SetBackColor(0); // the setter copied; the source keeps its own

    // The copy starts as a default object, so every value checked below must have come from the
    // source through Assign.
    TMarkRequiredFieldsZQ copy;
    copy.Assign(&source);
    EXPECT_EQ(copy.Activate(), mrfLabel);
    EXPECT_EQ(copy.MarkLabel().BackColor(), 0x123456);
    EXPECT_EQ(copy.MarkLabel().Font(), font);
    EXPECT_EQ(copy.MarkField().BackColor(), 0x654321);
    // After the copy, the label counts as stored and the field does not, although both were given
    // colours above.
    EXPECT_TRUE(copy.IsMarkLabelStored());
    EXPECT_FALSE(copy.IsMarkFieldStored());
    // Passing the label, an object of another class, makes Assign throw zq::EConvertError.
    EXPECT_THROW(copy.Assign(&label), zq::EConvertError);
}

} // namespace
