// The design-time package as a designer uses it: loaded by file name, its palette page, its
// editors looked up through the designer layer and run against the stand-in's demo system.

#include "components/ComponentTestSupport.h"
#include "designer/zqDesignEditors.h"
#include "designer/zqDesignPackage.h"
#include "designer/zqDesignPalette.h"
#include "designer/zqOpenDialog.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace pelk::test::client;
using namespace pelk::test::components;

namespace {

// Page text the package registers its palette classes under; the order check in the registration
// test reads exactly this page.
const QString kPage = QStringLiteral("Tolvane Pelk NW RFC");

// Designer double handed to the editors: it counts Modified notifications so a test can tell
// whether an edit was committed to the component.
class TCountingDesigner final : public IDesigner
{
public:
    // The fixture's designer lives for the whole test, so a test resets this to zero before the
    // action it measures.
    int ModifiedCount = 0;
    void Modified() override { ++ModifiedCount; }
};

/// Installs a file chooser for the lifetime of the object.
class TInjectedChooser final
{
public:
    // SetFileChooser returns the chooser it replaces; FPrevious keeps it so the destructor can put
    // it back, and the injected chooser never outlives the scope that installed it. Copying is
    // deleted so that restore happens once.
    explicit TInjectedChooser(TFileChooser chooser) : FPrevious(TOpenDialog::SetFileChooser(std::move(chooser))) {}
    ~TInjectedChooser() { TOpenDialog::SetFileChooser(std::move(FPrevious)); }
    TInjectedChooser(const TInjectedChooser&) = delete;
    TInjectedChooser& operator=(const TInjectedChooser&) = delete;

private:
    TFileChooser FPrevious;
};

// Collects what a value-list editor offers by passing GetValues a callback that appends each value
// in the order the editor reports it; an editor that reports nothing yields an empty list.
QStringList ValuesOf(TPropertyEditor& editor)
{
    QStringList values;
    editor.GetValues([&values](const QString& value) { values.append(value); });
    return values;
}

// ASSERT_TRUE in a void helper returns only from this helper on failure, so the calling test keeps
// running. QFile closes when it leaves scope, so the text is on disk once this returns.
void WriteText(const QString& fileName, const char* text)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << fileName.toStdString();
    file.write(text);
}

// Suite fixture: one design package shared by every test, and per test a fresh root passed as
// owner to every component the helpers create, so those components are released with it in
// TearDown.
class DesignPackageTest : public ClientTest
{
protected:
    /// Loaded once, as a designer does, and released when the suite ends.
    static void SetUpTestSuite() { package = std::make_unique<TDesignPackage>(QStringLiteral(PELK_DESIGN_PACKAGE)); }
    // Runs after every test's TearDown, so no component of the package's classes is still alive
    // when the package is released.
    static void TearDownTestSuite() { package.reset(); }

    void SetUp() override
    {
        ClientTest::SetUp();
        // Created only after the base SetUp has run, so no component exists before the client test
        // setup.
        root = NewRoot();
    }
    void TearDown() override
    {
        // The root goes first so its components are gone before the base TearDown. The cleared
        // file name undoes the default alias file the alias-name test configures, so it cannot
        // leak into later tests.
        root.reset();
        TDruvEnvironmentZQ::WriteCfgFileName(QString());
        ClientTest::TearDown();
    }

    // Connection with the login prompt off and the demo logon parameters. active picks whether it
    // is opened now; the prepare-failure test passes false to get a closed one.
    TDruvClientCompConnectionZQ* DemoConnection(bool active)
    {
        auto* connection = CreateComponent<TDruvClientCompConnectionZQ>(root.get());
        connection->SetLoginPrompt(false);
        SetDemoLogon(*connection->Params());
        connection->SetActive(active);
        return connection;
    }
    // Function component naming a remote function by ObjName; connection may be nullptr to get an
    // unconnected function.
    TDruvClientCompFunctionZQ* Function(const char* name, TDruvClientCompConnectionZQ* connection)
    {
        auto* function = CreateComponent<TDruvClientCompFunctionZQ>(root.get());
        function->SetObjName(QString::fromUtf8(name));
        function->SetConnection(connection);
        return function;
    }
    // Table data set reading from function; passing nullptr gives a table with no function at all.
    TDruvClientCompTableZQ* TableOn(TDruvClientCompFunctionZQ* function)
    {
        auto* table = CreateComponent<TDruvClientCompTableZQ>(root.get());
        table->SetFunc(function);
        return table;
    }
    // EXPECT_NE keeps the helper able to return a value: on failure the test is marked failed and
    // the caller gets nullptr back. The property name is converted only for the failure message.
    std::unique_ptr<TPropertyEditor> Editor(TComponent* component, const char16_t* property)
    {
        std::unique_ptr<TPropertyEditor> editor = CreatePropertyEditor(&designer, {component}, property);
        EXPECT_NE(editor, nullptr) << QString::fromUtf16(property).toStdString();
        return editor;
    }

    // static inline gives one package instance for the whole suite, set in SetUpTestSuite.
    static inline std::unique_ptr<TDesignPackage> package;
    TComponentPtr<TComponent> root;
    TCountingDesigner designer;
    // Each test gets its own temporary directory, removed with its files when the fixture is
    // destroyed.
    QTemporaryDir folder;
};

// ---- Registration -------------------------------------------------------------------------------

TEST_F(DesignPackageTest, ThePalettePageHoldsTheSevenComponentsInOrderAndNoHandlerComponents)
{
    EXPECT_EQ(package->Description(), QStringLiteral("Tolvane Druvlink components"));
    // ASSERT stops here so the name comparison never runs against a page that does not exist.
    ASSERT_TRUE(PalettePages().contains(kPage));
    QStringList names;
    for (const TComponentClass& c : PaletteComponents(kPage)) {
        names.append(c.Name());
        // A class on the palette must also be found by GetClass, so a form that names it can
        // create it.
        EXPECT_NE(GetClass(c.Name()), nullptr) << "forms can create " << c.Name().toStdString();
    }
    // QStringList equality is element-wise, so this checks the order as well as the set of seven.
    EXPECT_EQ(names, (QStringList{QStringLiteral("TDruvClientCompConnectionZQ"), QStringLiteral("TDruvClientCompFunctionZQ"),
                                  QStringLiteral("TDruvClientCompTableZQ"), QStringLiteral("TDruvClientCompParametersZQ"),
                                  QStringLiteral("TDruvClientCompServerTableZQ"), QStringLiteral("TDruvServerCompConnectionZQ"),
                                  QStringLiteral("TDruvServerCompFunctionZQ")}));
    // Every page is scanned, not only kPage: the busy and login components must be on no page,
    // although the image test still expects their images.
    for (const QString& page : PalettePages())
        for (const TComponentClass& c : PaletteComponents(page))
            EXPECT_FALSE(c.Name() == QStringLiteral("TDruvClientCompConnectionBusyZQ")
                         || c.Name() == QStringLiteral("TDruvClientCompLoginZQ"))
                << c.Name().toStdString() << " on page " << page.toStdString();
}

TEST_F(DesignPackageTest, EachRegisteredPropertyHasItsEditorAndNoOtherPropertyHasOne)
{
    // An empty Editor means CreatePropertyEditor must return nullptr; Attributes are compared only
    // when an editor is expected.
    struct TCase
    {
        const char* Why;
        std::function<TComponent*()> Make;
        const char16_t* Property;
        QString Editor; // empty: none
        TPropertyAttributes Attributes;
    };
    // Each factory makes a fresh component per case, owned by root.
    auto connection = [this] { return CreateComponent<TDruvClientCompConnectionZQ>(root.get()); };
    auto function = [this] { return CreateComponent<TDruvClientCompFunctionZQ>(root.get()); };
    auto table = [this] { return CreateComponent<TDruvClientCompTableZQ>(root.get()); };
    auto serverTable = [this] { return CreateComponent<TDruvClientCompServerTableZQ>(root.get()); };
    auto serverFunction = [this] { return CreateComponent<TDruvServerCompFunctionZQ>(root.get()); };
    // The negative cases reuse property names that do have editors elsewhere (TableName on the
    // server table), showing that a registration is bound to the component class as well as the
    // property name.
    const TCase cases[] = {
        {"alias file", connection, u"AliasFileName", QStringLiteral("TDruvDsgnAliasFileNameEditorZQ"),
         paDialog | paRevertable},
        {"alias name", connection, u"AliasName", QStringLiteral("TDruvDsgnAliasNameEditorZQ"), paValueList | paRevertable},
        {"table name", table, u"TableName", QStringLiteral("TDruvDsgnTableNameEditorZQ"), paValueList | paRevertable},
        {"the connection's name", connection, u"Name", QString(), {}},
        {"the function's name", function, u"ObjName", QString(), {}},
        {"a table name of another data set class", serverTable, u"TableName", QString(), {}},
        {"the server function's name", serverFunction, u"ObjName", QString(), {}},
    };
    for (const TCase& c : cases) {
        TComponent* component = c.Make();
        std::unique_ptr<TPropertyEditor> editor = CreatePropertyEditor(&designer, {component}, c.Property);
        // continue skips the ClassName and attribute checks, which would dereference the null
        // editor.
        if (c.Editor.isEmpty()) {
            EXPECT_EQ(editor, nullptr) << c.Why;
            continue;
        }
        ASSERT_NE(editor, nullptr) << c.Why;
        EXPECT_EQ(editor->ClassName(), c.Editor) << c.Why;
        // The attribute set is compared as a whole, so an extra flag fails as surely as a missing
        // one.
        EXPECT_EQ(editor->GetAttributes(), c.Attributes) << c.Why;
    }
}

TEST_F(DesignPackageTest, TheFunctionComponentGetsTheFunctionEditorAndOthersTheDefault)
{
    struct TCase
    {
        TComponent* Component;
        QString Editor;
    };
    // Only the client function class gets the function editor; the server function, though it also
    // has ObjName, keeps the default editor.
    const TCase cases[] = {
        {CreateComponent<TDruvClientCompFunctionZQ>(root.get()), QStringLiteral("TDruvDsgnFunctionEditorZQ")},
        // A transfer has nothing to execute: no "Execute" verb that could only fail.
        {CreateComponent<TDruvClientCompEasyDataMoveZQ>(root.get()), QStringLiteral("TDefaultEditor")},
        {CreateComponent<TDruvClientCompConnectionZQ>(root.get()), QStringLiteral("TDefaultEditor")},
        {CreateComponent<TDruvServerCompFunctionZQ>(root.get()), QStringLiteral("TDefaultEditor")},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(GetComponentEditor(c.Component, &designer)->ClassName(), c.Editor) << c.Component->ClassName().toStdString();
}

TEST_F(DesignPackageTest, EveryPaletteImageExistsInBothSizes)
{
    // Besides the seven palette classes this lists the two components kept off the palette and
    // "__TEMPLATE", so their images must ship too.
    const char* classes[] = {"TDruvClientCompConnectionZQ",     "TDruvClientCompFunctionZQ",
                             "TDruvClientCompTableZQ",          "TDruvClientCompParametersZQ",
                             "TDruvClientCompServerTableZQ",    "TDruvServerCompConnectionZQ",
                             "TDruvServerCompFunctionZQ",       "TDruvClientCompConnectionBusyZQ",
                             "TDruvClientCompLoginZQ",          "__TEMPLATE"};
    for (const char* name : classes) {
        // Each class is checked at both sizes: Large must be 24 by 24 pixels, Small 16 by 16.
        for (auto [size, pixels] : {std::pair{TPaletteImageSize::Large, 24}, std::pair{TPaletteImageSize::Small, 16}}) {
            const QString resource = PaletteImageResource(QString::fromUtf8(name), size);
            const QImage image(resource);
            // A null image means the resource path from PaletteImageResource did not load; the
            // size check then reports wrong dimensions separately.
            EXPECT_FALSE(image.isNull()) << resource.toStdString();
            EXPECT_EQ(image.size(), QSize(pixels, pixels)) << resource.toStdString();
        }
    }
}

// ---- Alias file and alias name ------------------------------------------------------------------

TEST_F(DesignPackageTest, TheAliasFileEditorOffersTheCurrentFileAndTakesOnlyAConfirmedChoice)
{
    // Confirm is what the injected chooser returns, Expected the property after Edit, Modified the
    // designer notifications Edit must cause.
    struct TCase
    {
        const char* Why;
        bool Confirm;
        QString Expected;
        int Modified;
    };
    const TCase cases[] = {
        {"confirmed", true, QStringLiteral("chosen.ini"), 1},
        {"cancelled", false, QStringLiteral("start.ini"), 0},
    };
    for (const TCase& c : cases) {
        // A fresh connection per case, so the cancelled case starts from start.ini whatever the
        // confirmed case did.
        auto* connection = CreateComponent<TDruvClientCompConnectionZQ>(root.get());
        connection->SetAliasFileName(QStringLiteral("start.ini"));
        std::unique_ptr<TPropertyEditor> editor = Editor(connection, u"AliasFileName");
        // Receives a copy of the dialog as Edit prepared it, taken before the chooser changes its
        // file name, so the checks below see the editor's own settings.
        TOpenDialog seen;
        // Replaces the real dialog for this iteration. In the cancelled case the dialog still ends
        // up holding chosen.ini, so an unchanged property shows that Edit ignores the name when
        // the choice is not confirmed.
        TInjectedChooser chooser([&](TOpenDialog& dialog) {
            seen = dialog;
            dialog.SetFileName(QStringLiteral("chosen.ini"));
            return c.Confirm;
        });
        // Reset right before Edit so each case counts only what its own Edit triggers.
        designer.ModifiedCount = 0;

        editor->Edit();

        EXPECT_EQ(seen.FileName(), QStringLiteral("start.ini")) << c.Why;
        // Filter holds description and pattern pairs, each part separated by '|'.
        EXPECT_EQ(seen.Filter(), QStringLiteral("Ini files (*.ini)|*.INI|All files (*.*)|*.*")) << c.Why;
        EXPECT_EQ(seen.Options(), ofPathMustExist | ofFileMustExist) << c.Why;
        EXPECT_EQ(connection->AliasFileName(), c.Expected) << c.Why;
        EXPECT_EQ(designer.ModifiedCount, c.Modified) << c.Why;
    }
}

TEST_F(DesignPackageTest, TheAliasNameEditorListsTheAliasesOfTheComponentsFileOrOfTheConfiguredDefault)
{
    const QString own = folder.filePath(QStringLiteral("own.ini"));
    const QString configured = folder.filePath(QStringLiteral("configured.ini"));
    // The sections appear as ZULU, alpha, Mike; the expected alpha, Mike, ZULU is a
    // case-insensitive sort, since a case-sensitive one would give Mike, ZULU, alpha.
    WriteText(own, "[ZULU]\nUSER=Z\n[alpha]\nUSER=A\n[Mike]\nUSER=M\n");
    WriteText(configured, "[DEFAULT1]\nUSER=D\n");

    auto* connection = CreateComponent<TDruvClientCompConnectionZQ>(root.get());
    // One editor serves all three settings, so the list is read from the file at each GetValues
    // call, not when the editor is created.
    std::unique_ptr<TPropertyEditor> editor = Editor(connection, u"AliasName");

    connection->SetAliasFileName(own);
    EXPECT_EQ(ValuesOf(*editor), (QStringList{QStringLiteral("alpha"), QStringLiteral("Mike"), QStringLiteral("ZULU")}));

    // With no file of its own the connection falls back to the file set by WriteCfgFileName.
    connection->SetAliasFileName(QString());
    TDruvEnvironmentZQ::WriteCfgFileName(configured);
    EXPECT_EQ(ValuesOf(*editor), QStringList{QStringLiteral("DEFAULT1")});

    // A missing file gives an empty list rather than an exception, and does not fall back to the
    // configured default, which is still set here.
    connection->SetAliasFileName(folder.filePath(QStringLiteral("missing.ini")));
    EXPECT_TRUE(ValuesOf(*editor).isEmpty());
}

// ---- Table name ---------------------------------------------------------------------------------

TEST_F(DesignPackageTest, TheTableNameEditorOffersNothingWithoutAFunctionOrWithoutItsConnection)
{
    std::unique_ptr<TPropertyEditor> noFunction = Editor(TableOn(nullptr), u"TableName");
    EXPECT_TRUE(ValuesOf(*noFunction).isEmpty());

    // With no connection the editor must neither prepare the function nor open a connection; the
    // open call counter staying at zero shows the second.
    TDruvClientCompFunctionZQ* unconnected = Function("RFC_READ_TABLE", nullptr);
    std::unique_ptr<TPropertyEditor> noConnection = Editor(TableOn(unconnected), u"TableName");
    EXPECT_TRUE(ValuesOf(*noConnection).isEmpty());
    EXPECT_FALSE(unconnected->Prepared());
    EXPECT_EQ(control.Calls(u"RfcOpenConnection"), 0u);
}

TEST_F(DesignPackageTest, ListingTableNamesRestoresTheFunctionsPreparedState)
{
    TDruvClientCompFunctionZQ* function = Function("RFC_READ_TABLE", DemoConnection(true));
    TDruvClientCompTableZQ* table = TableOn(function);
    std::unique_ptr<TPropertyEditor> editor = Editor(table, u"TableName");
    const QStringList expected{QStringLiteral("DATA"), QStringLiteral("FIELDS"), QStringLiteral("OPTIONS")};

    // Unprepared before: the names of the function's tables, in collection order, and unprepared after.
    EXPECT_EQ(ValuesOf(*editor), expected);
    // Listing prepares the function only as long as it needs to, then returns it to unprepared.
    EXPECT_FALSE(function->Prepared());

    // Prepared before: it stays prepared, and the data sets reading from it stay open.
    function->SetPrepared(true);
    std::vector<std::string> log;
    TFakeDataSet reader("reader", log, function);
    // Registers the reader with the function; RemoveTable at the end detaches it before the local
    // reader is destroyed.
    function->AddTable(&reader);
    EXPECT_EQ(ValuesOf(*editor), expected);
    EXPECT_TRUE(function->Prepared());
    // Active shows the readers were not closed while the names were listed.
    EXPECT_TRUE(reader.Active);
    function->RemoveTable(&reader);
}

TEST_F(DesignPackageTest, AFunctionThatCannotBePreparedRaisesToTheDesignerAndStaysUnprepared)
{
    struct TCase
    {
        const char* Why;
        bool ConnectionActive;
        const char* Function;
    };
    // Two ways preparing fails: the connection is closed, or the system does not know the
    // function.
    const TCase cases[] = {
        {"an inactive connection", false, "RFC_READ_TABLE"},
        {"a function the system does not know", true, "Z_PELK_NO_SUCH_FUNCTION"},
    };
    for (const TCase& c : cases) {
        TDruvClientCompFunctionZQ* function = Function(c.Function, DemoConnection(c.ConnectionActive));
        std::unique_ptr<TPropertyEditor> editor = Editor(TableOn(function), u"TableName");
        // The error is not swallowed: it leaves GetValues as EDruvExceptionZQ, and the function is
        // left unprepared.
        EXPECT_THROW(ValuesOf(*editor), EDruvExceptionZQ) << c.Why;
        EXPECT_FALSE(function->Prepared()) << c.Why;
    }
}

// ---- Function editor ----------------------------------------------------------------------------

TEST_F(DesignPackageTest, TheFunctionEditorShowsTheInheritedVerbsFirstAndExecuteLast)
{
    TDruvClientCompFunctionZQ* function = Function("STFC_CONNECTION", DemoConnection(true));
    std::unique_ptr<TComponentEditor> editor = GetComponentEditor(function, &designer);
    // A default editor on the same function supplies the inherited verbs to compare against.
    const TDefaultEditor inherited(function, &designer);

    ASSERT_EQ(editor->GetVerbCount(), inherited.GetVerbCount() + 1);
    for (int i = 0; i < inherited.GetVerbCount(); ++i)
        EXPECT_EQ(editor->GetVerb(i), inherited.GetVerb(i)) << i;
    EXPECT_EQ(editor->GetVerb(inherited.GetVerbCount()), QStringLiteral("Execute"));
    // Index GetVerbCount is one past the last verb; both lookup and execution must raise
    // EListError rather than ignore it. (void) discards the unused verb text.
    EXPECT_THROW((void)editor->GetVerb(editor->GetVerbCount()), zq::EListError);
    EXPECT_THROW(editor->ExecuteVerb(editor->GetVerbCount()), zq::EListError);
}

TEST_F(DesignPackageTest, ExecuteRunsTheFunctionComponentAgainstTheSystem)
{
    TDruvClientCompFunctionZQ* function = Function("STFC_CONNECTION", DemoConnection(true));
    // Prepared first so the in parameters can be set by name before the call.
    function->SetPrepared(true);
    function->InParameters()->ItemByName(QStringLiteral("REQUTEXT"))->SetAsString(QStringLiteral("from the designer"));
    std::vector<std::string> log;
    TFakeDataSet reader("reader", log, function);
    function->AddTable(&reader);
    std::unique_ptr<TComponentEditor> editor = GetComponentEditor(function, &designer);
    // Execute is the last verb, as the verb-order test shows.
    const int execute = editor->GetVerbCount() - 1;

    // Baseline invoke count, so only calls made by Edit and the verb are counted.
    const unsigned long long calls = control.Calls(u"RfcInvoke");
    editor->Edit(); // a double-click calls nothing
    EXPECT_EQ(control.Calls(u"RfcInvoke"), calls);

    editor->ExecuteVerb(execute);
    EXPECT_EQ(control.Calls(u"RfcInvoke"), calls + 1);
    // Trimmed so the comparison ignores surrounding whitespace in the returned text.
    EXPECT_EQ(function->OutParameters()->ItemByName(QStringLiteral("ECHOTEXT"))->AsString().trimmed(),
              QStringLiteral("from the designer"));
    // Through the component: its data sets are posted before the call and refreshed after it.
    EXPECT_EQ(log, (std::vector<std::string>{"reader:post", "reader:refresh"}));

    // Makes only the next invoke fail; NativeErrorOf runs the verb and returns the native error it
    // raised, whose code must reach the designer unchanged.
    control.FailNextCall(u"RfcInvoke", RFC_ABAP_EXCEPTION, ABAP_APPLICATION_FAILURE, u"FAILED", u"failed in SAP");
    EXPECT_EQ(NativeErrorOf([&] { editor->ExecuteVerb(execute); }).Code, RFC_ABAP_EXCEPTION);
    // Detaches the reader before it goes out of scope, as in the prepared-state test.
    function->RemoveTable(&reader);
}

} // namespace
