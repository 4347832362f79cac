// The designer layer: editor look-up, string properties over Qt properties, component editors,
// the palette, the open dialog's chooser and loading design-time packages. Registrations are
// process-wide, so each test uses fixture classes of its own.

#include "designer/zqDesignEditors.h"
#include "designer/zqDesignPackage.h"
#include "designer/zqDesignPalette.h"
#include "designer/zqOpenDialog.h"

#include <gtest/gtest.h>

#include <QList>

#include <string>
#include <vector>

namespace {

// ---- Fixture components -------------------------------------------------------------------------

class TBaseWidget : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(QString Fixed READ Fixed)
    Q_PROPERTY(int Count READ Count WRITE SetCount)
    Q_PROPERTY(bool Flag READ Flag WRITE SetFlag)

public:
    // Q_INVOKABLE makes the owner-taking constructor callable through QMetaObject::newInstance.
    Q_INVOKABLE explicit TBaseWidget(TComponent* owner) : TComponent(owner) {}

    [[nodiscard]] QString Caption() const { return FCaption; }
    void SetCaption(const QString& value) { FCaption = value; }
    [[nodiscard]] QString Hint() const { return FHint; }
    void SetHint(const QString& value) { FHint = value; }
    // Fixed is declared with READ only and no WRITE. Writing it through an editor is expected to
    // throw.
    [[nodiscard]] QString Fixed() const { return QStringLiteral("fixed"); }
    [[nodiscard]] int Count() const { return FCount; }
    void SetCount(int value) { FCount = value; }
    [[nodiscard]] bool Flag() const { return FFlag; }
    void SetFlag(bool value) { FFlag = value; }

private:
    QString FCaption;
    QString FHint;
    int FCount = 0;
    bool FFlag = false;
};

// TMiddleWidget adds nothing but a level in the hierarchy, for lookups that must prefer a nearer
// class's registration.
class TMiddleWidget : public TBaseWidget
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TMiddleWidget(TComponent* owner) : TBaseWidget(owner) {}
};

// TLeafWidget has no registrations of its own, so every lookup for it falls back to its ancestors.
class TLeafWidget : public TMiddleWidget
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TLeafWidget(TComponent* owner) : TMiddleWidget(owner) {}
};

// TOtherComponent has its own Caption but is not a TBaseWidget, so no TBaseWidget registration
// applies to it.
class TOtherComponent : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)

public:
    Q_INVOKABLE explicit TOtherComponent(TComponent* owner) : TComponent(owner) {}

    [[nodiscard]] QString Caption() const { return FCaption; }
    void SetCaption(const QString& value) { FCaption = value; }

private:
    QString FCaption;
};

/// A component for the palette tests only (the palette refuses a class twice).
class TPaletteMemo : public TComponent
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TPaletteMemo(TComponent* owner) : TComponent(owner) {}
};

// TCountingDesigner counts Modified calls, to check that a write notifies the designer exactly
// once, or not at all when it fails.
class TCountingDesigner final : public IDesigner
{
public:
    int ModifiedCount = 0;
    void Modified() override { ++ModifiedCount; }
};

// ---- Fixture editors ----------------------------------------------------------------------------

class TAnyStringEditor : public TStringProperty
{
public:
    using TStringProperty::TStringProperty;
};
// TBaseStringEditor is registered for any string property of TBaseWidget, with an empty property
// name.
class TBaseStringEditor : public TStringProperty
{
public:
    using TStringProperty::TStringProperty;
};
// TBaseCaptionEditor is registered only for TBaseWidget's Caption.
class TBaseCaptionEditor : public TStringProperty
{
public:
    using TStringProperty::TStringProperty;
};
// TMiddleStringEditor is registered for any string property of TMiddleWidget.
class TMiddleStringEditor : public TStringProperty
{
public:
    using TStringProperty::TStringProperty;
};
// TCountEditor is registered for the int property Count of TBaseWidget.
class TCountEditor : public TPropertyEditor
{
public:
    using TPropertyEditor::TPropertyEditor;
};
// TFirstHintEditor is registered as "hint" and TSecondHintEditor as "Hint". Names match without
// case, so the later registration wins.
class TFirstHintEditor : public TStringProperty
{
public:
    using TStringProperty::TStringProperty;
};
class TSecondHintEditor : public TStringProperty
{
public:
    using TStringProperty::TStringProperty;
};

/// Two verbs that log their runs.
class TLoggingEditor : public TComponentEditor
{
public:
    using TComponentEditor::TComponentEditor;

    // Log is shared by every TLoggingEditor and is cleared before each test in SetUp.
    static inline std::vector<std::string> Log;

    // An index outside 0..1 goes to VerbIndexError, and ExecuteVerb(2) is expected to throw
    // zq::EListError. A valid index logs the verb's text.
    void ExecuteVerb(int index) override
    {
        if (index < 0 || index >= GetVerbCount())
            VerbIndexError(index);
        Log.push_back(GetVerb(index).toStdString());
    }
    [[nodiscard]] QString GetVerb(int index) const override
    {
        if (index < 0 || index >= GetVerbCount())
            VerbIndexError(index);
        // Index 0 gives "One" and index 1 gives "Two".
        return index == 0 ? QStringLiteral("One") : QStringLiteral("Two");
    }
    [[nodiscard]] int GetVerbCount() const override { return 2; }
};
// TMiddleLoggingEditor is registered for TMiddleWidget, so TLeafWidget's nearest registration is
// this one rather than TLoggingEditor.
class TMiddleLoggingEditor : public TLoggingEditor
{
public:
    using TLoggingEditor::TLoggingEditor;
};
// TFirstOtherEditor and TSecondOtherEditor are both registered for TOtherComponent, in that order.
class TFirstOtherEditor : public TDefaultEditor
{
public:
    using TDefaultEditor::TDefaultEditor;
};
class TSecondOtherEditor : public TDefaultEditor
{
public:
    using TDefaultEditor::TDefaultEditor;
};

// EditorName returns the class name of the editor registered for the property, or an empty string
// when the look-up finds none.
QString EditorName(const QMetaObject& componentClass, const char* property)
{
    std::optional<TPropertyEditorClass> editorClass = FindPropertyEditorClass(componentClass, QString::fromUtf8(property));
    return editorClass ? editorClass->Name() : QString();
}

// ClassNames lists class names in the order the list holds them, so comparisons also check order.
QStringList ClassNames(const QList<TComponentClass>& classes)
{
    QStringList names;
    for (const TComponentClass& c : classes)
        names.append(c.Name());
    return names;
}

// ---- Property editors ---------------------------------------------------------------------------

class DesignerEditorTest : public ::testing::Test
{
protected:
    // Registrations are process-wide, so they are made once per suite rather than before each
    // test.
    static void SetUpTestSuite()
    {
        const QMetaType string = QMetaType::fromType<QString>();
        // A null class with an empty property name applies to every class and every string
        // property.
        RegisterPropertyEditor<TAnyStringEditor>(string, nullptr, QString());
        RegisterPropertyEditor<TBaseStringEditor>(string, &TBaseWidget::staticMetaObject, QString());
        RegisterPropertyEditor<TBaseCaptionEditor>(string, &TBaseWidget::staticMetaObject, QStringLiteral("Caption"));
        RegisterPropertyEditor<TMiddleStringEditor>(string, &TMiddleWidget::staticMetaObject, QString());
        RegisterPropertyEditor<TCountEditor>(QMetaType::fromType<int>(), &TBaseWidget::staticMetaObject,
                                             QStringLiteral("Count"));
        RegisterPropertyEditor<TFirstHintEditor>(string, &TBaseWidget::staticMetaObject, QStringLiteral("hint"));
        RegisterPropertyEditor<TSecondHintEditor>(string, &TBaseWidget::staticMetaObject, QStringLiteral("Hint"));

        RegisterComponentEditor<TLoggingEditor>(TBaseWidget::staticMetaObject);
        RegisterComponentEditor<TMiddleLoggingEditor>(TMiddleWidget::staticMetaObject);
        RegisterComponentEditor<TFirstOtherEditor>(TOtherComponent::staticMetaObject);
        RegisterComponentEditor<TSecondOtherEditor>(TOtherComponent::staticMetaObject);
    }

    void SetUp() override { TLoggingEditor::Log.clear(); }

    // root is passed as owner to each component the tests create.
    TComponentPtr<TComponent> root{CreateComponent<TComponent>(nullptr)};
};

TEST_F(DesignerEditorTest, PropertyEditorLookUpPrefersTheMostDerivedClassThenTheNamedPropertyThenTheLaterOne)
{
    struct TCase
    {
        const char* Why;
        const QMetaObject& ComponentClass;
        const char* Property;
        // An empty Editor string is what EditorName returns when no editor is found.
        const char* Editor; // empty: none
    };
    const TCase cases[] = {
        {"a named registration beats one for any name of the same class", TBaseWidget::staticMetaObject, "Caption",
         "TBaseCaptionEditor"},
        {"the property is looked up without regard to case", TBaseWidget::staticMetaObject, "caption",
         "TBaseCaptionEditor"},
        {"of two registrations for the same name, the later wins", TBaseWidget::staticMetaObject, "Hint",
         "TSecondHintEditor"},
        {"the property type must match", TBaseWidget::staticMetaObject, "Count", "TCountEditor"},
        {"an inherited property of the class", TBaseWidget::staticMetaObject, "Name", "TBaseStringEditor"},
        {"a derived class's registration beats its ancestor's named one", TMiddleWidget::staticMetaObject, "Caption",
         "TMiddleStringEditor"},
        {"a descendant uses the nearest ancestor's editor", TLeafWidget::staticMetaObject, "Caption",
         "TMiddleStringEditor"},
        {"a descendant uses an ancestor's named editor", TLeafWidget::staticMetaObject, "Count", "TCountEditor"},
        {"another class gets the editor for any class", TOtherComponent::staticMetaObject, "Caption",
         "TAnyStringEditor"},
        {"no registration for the type", TBaseWidget::staticMetaObject, "Flag", ""},
        {"no such property", TOtherComponent::staticMetaObject, "Missing", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(EditorName(c.ComponentClass, c.Property), QString::fromUtf8(c.Editor)) << c.Why;
}

TEST_F(DesignerEditorTest, AStringPropertyShowsTheFirstComponentsValueAndWritesEverySelectedOne)
{
    auto* first = CreateComponent<TBaseWidget>(root.get());
    auto* second = CreateComponent<TLeafWidget>(root.get());
    first->SetCaption(QStringLiteral("first"));
    second->SetCaption(QStringLiteral("second"));
    TCountingDesigner designer;

    // The lower-case "caption" resolves to TBaseCaptionEditor, and GetName reports the property's
    // declared spelling, "Caption".
    std::unique_ptr<TPropertyEditor> editor = CreatePropertyEditor(&designer, {first, second}, u"caption");
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(dynamic_cast<TBaseCaptionEditor*>(editor.get()), nullptr);
    EXPECT_EQ(editor->GetName(), QStringLiteral("Caption"));
    EXPECT_EQ(editor->PropCount(), 2);
    EXPECT_EQ(editor->GetAttributes(), paMultiSelect | paRevertable);
    // With several components selected, the shown value comes from the first.
    EXPECT_EQ(editor->GetValue(), QStringLiteral("first"));

    // A single SetValue writes every selected component and calls Modified once.
    editor->SetValue(QStringLiteral("both"));
    EXPECT_EQ(first->Caption(), QStringLiteral("both"));
    EXPECT_EQ(second->Caption(), QStringLiteral("both"));
    EXPECT_EQ(designer.ModifiedCount, 1);

    // An empty selection, or a property with no registered editor, yields nullptr.
    EXPECT_EQ(CreatePropertyEditor(&designer, {}, u"Caption"), nullptr);
    EXPECT_EQ(CreatePropertyEditor(&designer, {first}, u"Flag"), nullptr);
}

TEST_F(DesignerEditorTest, WritingAPropertyWithoutSetterRaisesAndLeavesTheFormUnmodified)
{
    auto* widget = CreateComponent<TBaseWidget>(root.get());
    widget->SetName(QStringLiteral("Widget1"));
    TCountingDesigner designer;
    // Fixed is a string property, so the any-string editor is found even though it has no setter.
    std::unique_ptr<TPropertyEditor> editor = CreatePropertyEditor(&designer, {widget}, u"Fixed");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetValue(), QStringLiteral("fixed"));
    EXPECT_THROW(editor->SetValue(QStringLiteral("changed")), zq::EConvertError);
    EXPECT_EQ(designer.ModifiedCount, 0);
}

TEST_F(DesignerEditorTest, ASelectionThatCannotAllTakeTheValueIsLeftUnchanged)
{
    // Writing the first component and then failing on the second would change the form without
    // the designer hearing of it.
    auto* widget = CreateComponent<TBaseWidget>(root.get());
    widget->SetCaption(QStringLiteral("before"));
    auto* memo = CreateComponent<TPaletteMemo>(root.get()); // has no Caption
    TCountingDesigner designer;
    std::unique_ptr<TPropertyEditor> editor = CreatePropertyEditor(&designer, {widget, memo}, u"Caption");
    ASSERT_NE(editor, nullptr);

    // The editor is expected to check every component before writing any of them, so the first
    // keeps "before" and Modified is never called.
    EXPECT_THROW(editor->SetValue(QStringLiteral("after")), zq::EConvertError);
    EXPECT_EQ(widget->Caption(), QStringLiteral("before"));
    EXPECT_EQ(designer.ModifiedCount, 0);
}

TEST_F(DesignerEditorTest, ComponentEditorLookUpUsesTheNearestRegisteredClassAndElseTheDefaultEditor)
{
    struct TCase
    {
        const char* Why;
        TComponent* Component;
        QString Editor;
    };
    // Each case builds its component with root as owner and names the editor class expected for
    // it.
    const TCase cases[] = {
        {"the class's own registration", CreateComponent<TBaseWidget>(root.get()), QStringLiteral("TLoggingEditor")},
        {"a descendant uses the nearest ancestor's", CreateComponent<TLeafWidget>(root.get()),
         QStringLiteral("TMiddleLoggingEditor")},
        {"of two registrations for one class, the later", CreateComponent<TOtherComponent>(root.get()),
         QStringLiteral("TSecondOtherEditor")},
        {"no registration", CreateComponent<TComponent>(root.get()), QStringLiteral("TDefaultEditor")},
    };
    for (const TCase& c : cases) {
        // A null designer is passed; the editor must still report its component.
        std::unique_ptr<TComponentEditor> editor = GetComponentEditor(c.Component, nullptr);
        ASSERT_NE(editor, nullptr) << c.Why;
        EXPECT_EQ(editor->ClassName(), c.Editor) << c.Why;
        EXPECT_EQ(editor->Component(), c.Component) << c.Why;
    }
}

TEST_F(DesignerEditorTest, TheBaseEditExecutesTheFirstVerbWhileTheDefaultEditorHasNoVerbsAndDoesNothing)
{
    // Edit on the logging editor runs verb 0 and logs "One". ExecuteVerb(1) then adds "Two".
    std::unique_ptr<TComponentEditor> logging = GetComponentEditor(CreateComponent<TBaseWidget>(root.get()), nullptr);
    logging->Edit();
    logging->ExecuteVerb(1);
    EXPECT_EQ(TLoggingEditor::Log, (std::vector<std::string>{"One", "Two"}));
    EXPECT_THROW(logging->ExecuteVerb(2), zq::EListError);

    // The default editor has zero verbs, so Edit does nothing, while GetVerb(0) and ExecuteVerb(0)
    // throw zq::EListError.
    std::unique_ptr<TComponentEditor> plain = GetComponentEditor(CreateComponent<TComponent>(root.get()), nullptr);
    EXPECT_EQ(plain->GetVerbCount(), 0);
    EXPECT_NO_THROW(plain->Edit());
    EXPECT_THROW((void)plain->GetVerb(0), zq::EListError);
    EXPECT_THROW(plain->ExecuteVerb(0), zq::EListError);
}

// ---- Palette ------------------------------------------------------------------------------------

TEST(DesignerPaletteTest, PagesKeepTheirClassesInRegistrationOrderAndTheClassesBecomeKnown)
{
    // Page names match without case, so "STANDARD" adds to "Standard". The first spelling stays
    // the page's only key.
    RegisterComponents<TBaseWidget, TLeafWidget>(QStringLiteral("Standard"));
    RegisterComponents<TMiddleWidget>(QStringLiteral("STANDARD")); // the same page

    EXPECT_EQ(PalettePages().count(QStringLiteral("Standard")), 1);
    EXPECT_FALSE(PalettePages().contains(QStringLiteral("STANDARD")));
    // Classes keep registration order across both calls, and the page is found by its lower-case
    // name too.
    EXPECT_EQ(ClassNames(PaletteComponents(u"standard")),
              (QStringList{QStringLiteral("TBaseWidget"), QStringLiteral("TLeafWidget"), QStringLiteral("TMiddleWidget")}));
    EXPECT_NE(GetClass(u"TLeafWidget"), nullptr);
    EXPECT_TRUE(PaletteComponents(u"No Such Page").isEmpty());
}

TEST(DesignerPaletteTest, AClassAlreadyOnThePaletteRefusesTheWholeRegistration)
{
    // One class already on the palette makes the whole call throw. TOtherComponent, listed before
    // it, is neither placed on a page nor made known to GetClass.
    RegisterComponents<TPaletteMemo>(QStringLiteral("Memos"));
    EXPECT_THROW((RegisterComponents<TOtherComponent, TPaletteMemo>(QStringLiteral("Refused"))), zq::EComponentError);
    EXPECT_FALSE(PalettePages().contains(QStringLiteral("Refused")));
    EXPECT_EQ(GetClass(u"TOtherComponent"), nullptr);
    EXPECT_EQ(ClassNames(PaletteComponents(u"Memos")), QStringList{QStringLiteral("TPaletteMemo")});
}

TEST(DesignerPaletteTest, ImagesAreNamedAfterTheUpperCasedClass)
{
    // The resource is ":/palette/" followed by the class name in upper case. The small size adds
    // "16".
    EXPECT_EQ(PaletteImageResource(u"TLeafWidget", TPaletteImageSize::Large), QStringLiteral(":/palette/TLEAFWIDGET"));
    EXPECT_EQ(PaletteImageResource(u"TLeafWidget", TPaletteImageSize::Small), QStringLiteral(":/palette/TLEAFWIDGET16"));
}

// ---- Open dialog --------------------------------------------------------------------------------

TEST(DesignerOpenDialogTest, ExecuteRunsTheInstalledChooserAndRaisesWithoutOne)
{
    TOpenDialog dialog;
    dialog.SetFileName(QStringLiteral("start.ini"));
    dialog.SetFilter(QStringLiteral("Ini files (*.ini)|*.INI"));
    dialog.SetOptions(ofFileMustExist);

    // SetFileChooser returns the chooser it replaces. With an empty chooser installed, Execute
    // throws.
    TFileChooser previous = TOpenDialog::SetFileChooser({});
    EXPECT_THROW(dialog.Execute(), zq::Exception);

    QString seen;
    // The chooser receives the dialog itself, so it sees the file name and filter set above and
    // can change the file name. Its true result becomes Execute's answer.
    TOpenDialog::SetFileChooser([&seen](TOpenDialog& shown) {
        seen = shown.FileName() + u'|' + shown.Filter();
        shown.SetFileName(QStringLiteral("chosen.ini"));
        return true;
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(seen, QStringLiteral("start.ini|Ini files (*.ini)|*.INI"));
    EXPECT_EQ(dialog.FileName(), QStringLiteral("chosen.ini"));

    EXPECT_TRUE(TOpenDialog::SetFileChooser(std::move(previous))); // answers the one it replaced
}

// ---- Packages -----------------------------------------------------------------------------------

const QString kPackage = QStringLiteral(PELK_TEST_DESIGN_PACKAGE);
// The package paths come from build-defined macros. kPlainModule is a loadable module without
// Register.
const QString kPlainModule = QStringLiteral(PELK_TEST_PLAIN_PACKAGE);

// PackageRegistered reports whether the test package's palette page is currently registered.
bool PackageRegistered()
{
    return PalettePages().contains(QStringLiteral("Test Package"));
}

// NameEditor names the editor found for TComponent's Name, which the test package replaces while
// loaded.
QString NameEditor()
{
    return EditorName(TComponent::staticMetaObject, "Name");
}

TEST(DesignerPackageTest, RegisterRunsOnLoadAndItsRegistrationsGoWithThePackage)
{
    {
        // Loading runs the package's Register. The inner scope's end destroys the package and
        // takes its registrations with it.
        TDesignPackage package(kPackage);
        EXPECT_EQ(package.Description(), QStringLiteral("Designer test package"));
        EXPECT_EQ(ClassNames(PaletteComponents(u"Test Package")), QStringList{QStringLiteral("TComponent")});
        EXPECT_EQ(NameEditor(), QStringLiteral("TTestPackageEditor"));

        // A second load registers the same class again: refused, and the first stays whole.
        EXPECT_THROW(TDesignPackage{kPackage}, zq::EComponentError);
        EXPECT_EQ(PaletteComponents(u"Test Package").size(), 1);
        EXPECT_EQ(NameEditor(), QStringLiteral("TTestPackageEditor"));
    }
    // Once the package object is gone, its page and its Name editor are gone too.
    EXPECT_FALSE(PackageRegistered());
    EXPECT_NE(NameEditor(), QStringLiteral("TTestPackageEditor"));

    TDesignPackage again(kPackage); // the code stayed mapped; Register runs once more
    EXPECT_TRUE(PackageRegistered());
}

TEST(DesignerPackageTest, AFailingRegisterLeavesNothingRegistered)
{
    // The variable is set before loading, and the load is expected to throw "Register failed" with
    // none of its registrations left behind.
    qputenv("PELK_TEST_PACKAGE_FAIL", "1");
    try {
        TDesignPackage package(kPackage);
        ADD_FAILURE() << "no exception";
    } catch (const zq::Exception& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Register failed"));
    }
    // The variable is cleared before the checks, so later loads in the process register normally.
    qunsetenv("PELK_TEST_PACKAGE_FAIL");
    EXPECT_FALSE(PackageRegistered());
    EXPECT_NE(NameEditor(), QStringLiteral("TTestPackageEditor"));
}

TEST(DesignerPackageTest, ModulesThatCannotServeAsPackagesAreRefused)
{
    struct TCase
    {
        const char* Why;
        QString File;
        QString MessageStart;
    };
    // Each case gives a file that cannot serve as a package and the start of the EPackageError
    // message it must raise.
    const TCase cases[] = {
        {"a missing file", kPackage + QStringLiteral(".missing"), QStringLiteral("Cannot load package ")},
        {"a module without Register", kPlainModule, QStringLiteral("Package %1 has no Register").arg(kPlainModule)},
    };
    for (const TCase& c : cases) {
        try {
            TDesignPackage package(c.File);
            ADD_FAILURE() << c.Why << ": no exception";
        } catch (const zq::EPackageError& error) {
            EXPECT_TRUE(error.message().startsWith(c.MessageStart)) << c.Why << ": " << error.what();
        }
    }
    // A module without a version record has an empty description.
    EXPECT_EQ(GetPackageDescription(kPlainModule), QString()); // no version record
}

} // namespace

#include "test_designer.moc"
