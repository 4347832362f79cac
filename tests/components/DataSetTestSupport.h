#pragma once
// Helpers of the data-set tests: a fixture with a client connection component on the
// stand-in's demo system or on the small system of fixtures/datasets_system.json, and helpers
// that fill and read data sets.

#include "ComponentTestSupport.h"
#include "platform/test_dataset_free.h"

#include <QStringList>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace pelk::test::components {

/// The logon parameters of an alias as the lines of a text form's connection object.
inline QString LogonLines(const TDruvClientAliasZQ& logon)
{
    return QStringLiteral("    Params.ASHOST = '%1'\r\n    Params.SYSNR = '%2'\r\n"
                          "    Params.CLIENT = '%3'\r\n    Params.USER = '%4'\r\n"
                          "    Params.PASSWD = '%5'\r\n    Params.LANG = '%6'\r\n")
        .arg(logon.ASHOST(), logon.SYSNR(), logon.CLIENT(), logon.USER(), logon.PASSWD(), logon.LANG());
}

/// The connection component Conn1 on a form, logged on to the demo system (host pelkdemo) or,
/// with UseFixtureSystem, to the fixture system DST (host pelkdsets).
class DataSetTest : public pelk::test::client::ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        RegisterComponentClasses();
        root = NewRoot();
        connection = NewConnection(root.get());
    }

    /// A connection component Conn1 on owner, with this fixture's logon.
    TDruvClientCompConnectionZQ* NewConnection(TComponent* owner) const
    {
        auto* component = CreateComponent<TDruvClientCompConnectionZQ>(owner);
        component->SetName(QStringLiteral("Conn1"));
        component->SetLoginPrompt(false);
        pelk::test::SetDemoLogon(*component->Params(), logonHost);
        return component;
    }
    void TearDown() override
    {
        root.reset();
        ClientTest::TearDown();
    }

    /// A new form with a logged-on connection and a function component of the function module.
    [[nodiscard]] std::pair<TComponentPtr<TComponent>, TDruvClientCompFunctionZQ*> NewFunctionForm(const char* name) const
    {
        TComponentPtr<TComponent> form = NewRoot();
        auto* function = CreateComponent<TDruvClientCompFunctionZQ>(form.get());
        function->SetObjName(QString::fromUtf8(name));
        TDruvClientCompConnectionZQ* logon = NewConnection(form.get());
        logon->SetActive(true);
        function->SetConnection(logon);
        return {std::move(form), function};
    }

    /// Replaces the simulated systems with the fixture system and logs on there.
    void UseFixtureSystem()
    {
        const QString path = QStringLiteral(PELK_COMPONENT_FIXTURES_DIR "/datasets_system.json");
        RFC_ERROR_INFO info{};
        ASSERT_EQ(control.LoadSystems(reinterpret_cast<const SAP_UC*>(path.utf16()), &info), RFC_OK)
            << QString::fromUtf16(info.message).toStdString();
        logonHost = QStringLiteral("pelkdsets");
        pelk::test::SetDemoLogon(*connection->Params(), logonHost);
    }

    TDruvClientCompFunctionZQ* Function(const char* name, const char* componentName = nullptr)
    {
        auto* function = CreateComponent<TDruvClientCompFunctionZQ>(root.get());
        if (componentName)
            function->SetName(QString::fromUtf8(componentName));
        function->SetObjName(QString::fromUtf8(name));
        function->SetConnection(connection);
        return function;
    }

    TDruvClientCompTableZQ* Table(TDruvClientCompFunctionZQ* function, const char* tableName)
    {
        auto* table = CreateComponent<TDruvClientCompTableZQ>(root.get());
        table->SetFunc(function);
        table->SetTableName(QString::fromUtf8(tableName));
        return table;
    }

    TDruvClientCompParametersZQ* Parameters(TDruvClientCompFunctionZQ* function, TDruvParameterTypesZQ types)
    {
        auto* parameters = CreateComponent<TDruvClientCompParametersZQ>(root.get());
        parameters->SetFunc(function);
        parameters->SetParameterTypes(types);
        return parameters;
    }

    TComponentPtr<TComponent> root;
    TDruvClientCompConnectionZQ* connection = nullptr;
    QString logonHost = QStringLiteral("pelkdemo");
};

/// Appends one row per value, the value written into field (an empty text leaves it Null).
inline void AppendRows(TDataSet& dataSet, const QString& field, const QStringList& values)
{
    for (const QString& value : values) {
        dataSet.Append();
        if (!value.isEmpty())
            dataSet.FieldByName(field)->SetAsString(value);
        dataSet.Post();
    }
}

/// The values of a field from the first record to the last ("<null>" for Null); the data set is
/// left on its last record.
inline QStringList Column(TDataSet& dataSet, const QString& field)
{
    QStringList values;
    dataSet.First();
    while (!dataSet.Eof()) {
        TField* column = dataSet.FieldByName(field);
        values << (column->IsNull() ? QStringLiteral("<null>") : column->AsString());
        dataSet.Next();
    }
    return values;
}

/// The values of a field of the RFC table's rows as the table itself holds them (trimmed).
inline QStringList TableColumn(IDruvTableZQ& table, const QString& field)
{
    QStringList values;
    for (int row = 1; row <= table.GetRecordCount(); ++row) {
        table.SetRecNo(row);
        values << table.GetFields()->ItemByName(field)->AsString().trimmed();
    }
    return values;
}

/// What a handler of an RFC data set may do to it and to what it reads from: close it, unprepare
/// its function component, log the connection off, free the function or the connection component.
inline std::vector<pelk::test::dataset::THandlerStep> RfcHandlerSteps()
{
    using pelk::test::dataset::THandlerStep;
    const auto function = [](TDataSet& ds) { return static_cast<TDruvClientCompCustomTableZQ&>(ds).GetFunc(); };
    const auto connection = [function](TDataSet& ds) { return function(ds)->Connection(); };
    return {
        pelk::test::dataset::CloseStep(),
        {"unprepares the function", [function](TDataSet& ds) { function(ds)->SetPrepared(false); }, {}},
        {"disconnects", [connection](TDataSet& ds) { connection(ds)->SetActive(false); }, {}},
        {"frees the function", [function](TDataSet& ds) { function(ds)->Free(); },
         [function](TDataSet& ds) -> TComponent* { return function(ds); }},
        {"frees the connection", [connection](TDataSet& ds) { connection(ds)->Free(); },
         [connection](TDataSet& ds) -> TComponent* { return connection(ds); }},
    };
}

} // namespace pelk::test::components
