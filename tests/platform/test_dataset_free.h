#pragma once
// A handler that frees the form owning a data set from inside the operation that runs it (a window
// closing itself): the cases and their check, for the engine's data set and the RFC data sets.

#include <QCoreApplication>
#include <QPointer>

#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dataset/zqDataSet.h"

namespace pelk::test::dataset {

using TFreeAction = std::function<void()>;
using TDataSetAction = std::function<void(TDataSet&)>;

struct TFreeFromHandlerCase
{
    const char* Handler;
    std::function<void(TDataSet&, const TFreeAction& free)> Install;
    TDataSetAction Prepare; // before the handler is installed; may be empty
    TDataSetAction Operation;
};

/// Installs a data-set event that runs free.
inline auto FreeOn(TDataSetNotifyEvent TDataSet::*event)
{
    return [event](TDataSet& dataSet, const TFreeAction& free) { dataSet.*event = [free](TDataSet*) { free(); }; };
}

/// Installs an event of the field that runs free.
inline auto FreeOnField(QString field, TFieldNotifyEvent TField::*event)
{
    return [field, event](TDataSet& dataSet, const TFreeAction& free) {
        dataSet.FieldByName(field)->*event = [free](TField*) { free(); };
    };
}

/// Edit, then change.
inline TDataSetAction EditAnd(const TDataSetAction& change)
{
    return [change](TDataSet& ds) {
        ds.Edit();
        change(ds);
    };
}

/// The handlers of the operations every editable data set has; change writes a value into the
/// current record (in edit state), field names the field it writes.
inline std::vector<TFreeFromHandlerCase> OneRecordFreeCases(const QString& field, const TDataSetAction& change)
{
    const TDataSetAction open = [](TDataSet& ds) { ds.Open(); };
    const TDataSetAction close = [](TDataSet& ds) { ds.Close(); };
    const TDataSetAction edit = [](TDataSet& ds) { ds.Edit(); };
    const TDataSetAction edited = EditAnd(change);
    const TDataSetAction post = [](TDataSet& ds) { ds.Post(); };
    const TDataSetAction cancel = [](TDataSet& ds) { ds.Cancel(); };
    const TDataSetAction refresh = [](TDataSet& ds) { ds.Refresh(); };
    return {
        {"BeforeOpen", FreeOn(&TDataSet::BeforeOpen), close, open},
        {"AfterOpen", FreeOn(&TDataSet::AfterOpen), close, open},
        {"AfterScroll of Open", FreeOn(&TDataSet::AfterScroll), close, open},
        {"BeforeClose", FreeOn(&TDataSet::BeforeClose), {}, close},
        {"AfterClose", FreeOn(&TDataSet::AfterClose), {}, close},
        {"BeforeEdit", FreeOn(&TDataSet::BeforeEdit), {}, edit},
        {"AfterEdit", FreeOn(&TDataSet::AfterEdit), {}, edit},
        {"OnValidate", FreeOnField(field, &TField::OnValidate), edit, change},
        {"OnChange", FreeOnField(field, &TField::OnChange), edit, change},
        {"BeforePost", FreeOn(&TDataSet::BeforePost), edited, post},
        {"AfterPost", FreeOn(&TDataSet::AfterPost), edited, post},
        {"BeforeCancel", FreeOn(&TDataSet::BeforeCancel), edited, cancel},
        {"AfterCancel", FreeOn(&TDataSet::AfterCancel), edited, cancel},
        {"BeforeRefresh", FreeOn(&TDataSet::BeforeRefresh), {}, refresh},
        {"AfterRefresh", FreeOn(&TDataSet::AfterRefresh), {}, refresh},
    };
}

/// OneRecordFreeCases and the handlers of moving, inserting and deleting, for a data set of at
/// least three records whose field takes key (Locate).
inline std::vector<TFreeFromHandlerCase> RecordsFreeCases(const QString& field, const QVariant& key,
                                                         const TDataSetAction& change)
{
    std::vector<TFreeFromHandlerCase> cases = OneRecordFreeCases(field, change);
    const TDataSetAction edited = EditAnd(change);
    const TDataSetAction next = [](TDataSet& ds) { ds.Next(); };
    const TDataSetAction insert = [](TDataSet& ds) { ds.Insert(); };
    const TDataSetAction remove = [](TDataSet& ds) { ds.Delete(); };
    const std::vector<TFreeFromHandlerCase> more = {
        {"BeforeScroll", FreeOn(&TDataSet::BeforeScroll), {}, next},
        {"AfterScroll of Next", FreeOn(&TDataSet::AfterScroll), {}, next},
        {"AfterScroll of Last", FreeOn(&TDataSet::AfterScroll), {}, [](TDataSet& ds) { ds.Last(); }},
        {"AfterScroll of RecNo", FreeOn(&TDataSet::AfterScroll), {}, [](TDataSet& ds) { ds.SetRecNo(3); }},
        {"AfterScroll of Locate", FreeOn(&TDataSet::AfterScroll), {},
         [field, key](TDataSet& ds) { EXPECT_TRUE(ds.Locate(field, key, {})); }},
        {"AfterPost of a scroll", FreeOn(&TDataSet::AfterPost), edited, next},
        {"BeforeInsert", FreeOn(&TDataSet::BeforeInsert), {}, insert},
        {"OnNewRecord", FreeOn(&TDataSet::OnNewRecord), {}, [](TDataSet& ds) { ds.Append(); }},
        {"AfterInsert", FreeOn(&TDataSet::AfterInsert), {}, insert},
        {"BeforeDelete", FreeOn(&TDataSet::BeforeDelete), {}, remove},
        {"AfterDelete", FreeOn(&TDataSet::AfterDelete), {}, remove},
        {"AfterScroll of Delete", FreeOn(&TDataSet::AfterScroll), {}, remove},
        {"AfterDelete of the last record", FreeOn(&TDataSet::AfterDelete),
         [](TDataSet& ds) {
             while (ds.RecordCount() > 1)
                 ds.Delete();
         },
         remove},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

/// For each case, on a form newForm makes (the form and its open data set): the handler frees the
/// form during the operation; the data set stays whole until the operation has returned, and the
/// form goes with everything on it at the event loop. Needs the application object.
inline void ExpectFreeWaitsForTheOperation(const std::function<std::pair<TComponentPtr<TComponent>, TDataSet*>()>& newForm,
                                           const std::vector<TFreeFromHandlerCase>& cases)
{
    for (const TFreeFromHandlerCase& c : cases) {
        SCOPED_TRACE(c.Handler);
        auto [form, dataSet] = newForm();
        if (c.Prepare)
            c.Prepare(*dataSet);
        const QPointer<TComponent> formAlive(form.get());
        const QPointer<TComponent> dataSetAlive(dataSet);
        int freed = 0;
        c.Install(*dataSet, [&form, &freed] {
            if (freed++ == 0)
                form.reset();
        });
        c.Operation(*dataSet);
        EXPECT_GE(freed, 1) << "the handler did not run";
        ASSERT_FALSE(dataSetAlive.isNull()) << "freed while its operation ran";
        ASSERT_FALSE(formAlive.isNull());
        EXPECT_TRUE(formAlive->FreeDeferred());
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(formAlive.isNull());
        EXPECT_TRUE(dataSetAlive.isNull());
    }
}

} // namespace pelk::test::dataset
