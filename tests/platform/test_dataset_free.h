#pragma once
// A handler that frees the form owning a data set from inside the operation that runs it (a window
// closing itself), and a handler that closes the data set or frees, unprepares or disconnects what
// it depends on: the cases and their checks, for the engine's data set and the RFC data sets.

#include <QCoreApplication>
#include <QPointer>

#include <exception>
#include <functional>
#include <string>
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

// ---- Handlers that close the data set or take away what it depends on -------------------------

/// An operation and a handler it runs with more of the operation to follow.
struct THandlerCase
{
    const char* Handler;
    std::function<void(TDataSet&, const TFreeAction& step)> Install;
    TDataSetAction Prepare; // before the handler is installed; may be empty
    TDataSetAction Operation;
};

/// What the handler does: close the data set (itself, or by unpreparing or disconnecting what it
/// reads from), or free a component the data set depends on (Freed names it).
struct THandlerStep
{
    const char* What;
    TDataSetAction Run;
    std::function<TComponent*(TDataSet&)> Freed; // empty for a close
};

inline THandlerStep CloseStep()
{
    return {"closes the data set", [](TDataSet& ds) { ds.Close(); }, {}};
}

/// The handlers every editable data set runs in the middle of an operation on its one record;
/// change writes a value into field (in edit state).
inline std::vector<THandlerCase> OneRecordHandlerCases(const QString& field, const TDataSetAction& change)
{
    const TDataSetAction edited = EditAnd(change);
    return {
        {"BeforeEdit", FreeOn(&TDataSet::BeforeEdit), {}, [](TDataSet& ds) { ds.Edit(); }},
        {"OnValidate", FreeOnField(field, &TField::OnValidate), [](TDataSet& ds) { ds.Edit(); }, change},
        {"OnChange", FreeOnField(field, &TField::OnChange), [](TDataSet& ds) { ds.Edit(); }, change},
        {"BeforePost", FreeOn(&TDataSet::BeforePost), edited, [](TDataSet& ds) { ds.Post(); }},
        {"BeforeCancel", FreeOn(&TDataSet::BeforeCancel), edited, [](TDataSet& ds) { ds.Cancel(); }},
        {"BeforeRefresh", FreeOn(&TDataSet::BeforeRefresh), {}, [](TDataSet& ds) { ds.Refresh(); }},
        {"AfterPost of First's post", FreeOn(&TDataSet::AfterPost), edited, [](TDataSet& ds) { ds.First(); }},
    };
}

/// OneRecordHandlerCases and the handlers of moving, inserting and deleting, for a data set of at
/// least three records.
inline std::vector<THandlerCase> RecordsHandlerCases(const QString& field, const TDataSetAction& change)
{
    std::vector<THandlerCase> cases = OneRecordHandlerCases(field, change);
    const std::vector<THandlerCase> more = {
        {"BeforeScroll", FreeOn(&TDataSet::BeforeScroll), {}, [](TDataSet& ds) { ds.Next(); }},
        {"BeforeInsert", FreeOn(&TDataSet::BeforeInsert), {}, [](TDataSet& ds) { ds.Insert(); }},
        {"OnNewRecord", FreeOn(&TDataSet::OnNewRecord), {}, [](TDataSet& ds) { ds.Append(); }},
        {"BeforeDelete", FreeOn(&TDataSet::BeforeDelete), {}, [](TDataSet& ds) { ds.Delete(); }},
        {"AfterDelete", FreeOn(&TDataSet::AfterDelete), {}, [](TDataSet& ds) { ds.Delete(); }},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

/// The message of the error an action ends with; empty when none.
inline QString ErrorMessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const zq::Exception& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

/// For each step and case, on a data set newDataSet makes on a form it hands over: the handler
/// runs the step once during the operation. A close (of any kind) ends the operation with "Cannot
/// perform this operation on a closed dataset"; a free waits: the operation ends as it would
/// without it, and the component goes at the event loop. Either way the data set is closed afterwards, and nothing freed is touched
/// (the sanitizer build sees to that). Needs the application object.
inline void ExpectHandlerStepsEndTheOperationSafely(
    const std::function<TDataSet*(TComponentPtr<TComponent>& form)>& newDataSet, const std::vector<THandlerCase>& cases,
    const std::vector<THandlerStep>& steps)
{
    const QString closed = QString::fromLatin1(zq::DataSetMessages::DataSetClosed);
    for (const THandlerStep& step : steps) {
        for (const THandlerCase& c : cases) {
            SCOPED_TRACE(std::string(c.Handler) + " " + step.What);
            TComponentPtr<TComponent> form;
            TDataSet* dataSet = newDataSet(form);
            if (c.Prepare)
                c.Prepare(*dataSet);
            const QPointer<TComponent> freed(step.Freed ? step.Freed(*dataSet) : nullptr);
            int ran = 0;
            c.Install(*dataSet, [&ran, &step, dataSet] {
                if (ran++ == 0)
                    step.Run(*dataSet);
            });
            const QString error = ErrorMessageOf([&] { c.Operation(*dataSet); });
            EXPECT_GE(ran, 1) << "the handler did not run";
            if (step.Freed) {
                EXPECT_EQ(error, QString());
                ASSERT_FALSE(freed.isNull()) << "freed while the operation ran";
                EXPECT_TRUE(freed->FreeDeferred());
                QCoreApplication::sendPostedEvents();
                EXPECT_TRUE(freed.isNull());
            } else {
                EXPECT_EQ(error, closed);
            }
            EXPECT_FALSE(dataSet->Active());
        }
    }
}

} // namespace pelk::test::dataset
