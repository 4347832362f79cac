/*
 * Checks small helpers through tables and hooks: turning file wildcards into SQL wildcards and
 * detecting each kind, an OK/Cancel prompt that defers to an installable hook, an exception that
 * carries its message, and the properties a grid tool menu option gadget publishes through Qt's
 * meta-object system.
 */
#include "zqError.h"
#include "zqVeskTyp.h"
#include "zqVeskUtils.h"

#include <QMetaProperty>

#include <gtest/gtest.h>

namespace {

TEST(SmallUtilities, Wildcards)
{
    // Each row gives an input, its expected SQL form, and whether it counts as having SQL or file
    // wildcards; "name_1" and "100%" show that an underscore or percent already present passes
    // through unchanged and counts as an SQL wildcard only.
    struct Row
    {
        QString text;
        QString sql;
        bool hasSql;
        bool hasFile;
    } const rows[] = {
        {"A?B*C", "A_B%C", false, true},
        {"", "", false, false},
        {"name_1", "name_1", true, false},
        {"100%", "100%", true, false},
        {"*.pas", "%.pas", false, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FileToSqlWildcards(row.text), row.sql) << row.text.toStdString();
        EXPECT_EQ(HasSqlWildcards(row.text), row.hasSql) << row.text.toStdString();
        EXPECT_EQ(HasFileWildcards(row.text), row.hasFile) << row.text.toStdString();
    }
}

TEST(SmallUtilities, OkCancelBoxAsksTheHookAndOtherwiseCancels)
{
    // With no hook installed, the prompt answers Cancel without asking anyone.
    EXPECT_EQ(ShowOkCancelBox(QStringLiteral("Continue?")), TOkCancelResultZQ::Cancel);

    QString asked;
    SetOkCancelBoxHook([&asked](const QString& message) {
        asked = message;
        return TOkCancelResultZQ::Ok;
    });
    EXPECT_EQ(ShowOkCancelBox(QStringLiteral("Overwrite?\r\nContinue?")), TOkCancelResultZQ::Ok);
    EXPECT_EQ(asked, u"Overwrite?\r\nContinue?");
    // An empty hook brings back the Cancel default checked next and drops the lambda that refers
    // to the local asked.
    SetOkCancelBoxHook({});
    EXPECT_EQ(ShowOkCancelBox(QStringLiteral("Again?")), TOkCancelResultZQ::Cancel);
}

TEST(SmallUtilities, RaiseOrmvaleErrorCarriesTheMessage)
{
    try {
        RaiseOrmvaleError(QStringLiteral("Rule file not found: ü"));
        FAIL() << "no exception";
    } catch (const zq::Exception& error) {
        // The object is caught as the base type, so this confirms it is really the derived error
        // class.
        EXPECT_NE(dynamic_cast<const EOrmvaleError*>(&error), nullptr);
        EXPECT_EQ(error.message(), u"Rule file not found: ü");
        // what() must give the same bytes as the narrow literal, which also checks how the
        // non-ASCII character is carried through.
        EXPECT_STREQ(error.what(), "Rule file not found: ü");
    }
}

TEST(SmallUtilities, GridToolMenuOptionsArePublishedTrue)
{
    TDBGridToolMenuOptionBaseZQ options;
    const QMetaObject& meta = TDBGridToolMenuOptionBaseZQ::staticMetaObject;
    const QStringList expected{"ShowAsSubMenu",   "ShowCustomSort",            "ShowExportData", "ShowRecordCount",
                               "ShowColumnStatistic", "ShowSetOptimalColumnWidth", "Visible"};
    // Properties are compared by position, and index 6 is written as Visible below, so the
    // declared order must match this list exactly.
    ASSERT_EQ(meta.propertyCount(), expected.size());
    for (int i = 0; i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        EXPECT_EQ(QString::fromLatin1(property.name()), expected[i]);
        EXPECT_EQ(property.readOnGadget(&options), QVariant(true)) << property.name();
    }
    ASSERT_TRUE(meta.property(6).writeOnGadget(&options, false));
    EXPECT_FALSE(options.Visible());

    TDBPopupItemSetZQ items;
    items.set(dpiQBEClear);
    // size() is 19 with a single item set, so it counts the possible items, not the set ones.
    EXPECT_EQ(items.size(), 19u);
    EXPECT_TRUE(items.test(dpiQBEClear));
}

} // namespace
