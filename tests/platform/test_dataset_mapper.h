#pragma once
// A value typed into a QLineEdit that QDataWidgetMapper maps onto a data-set model, and the
// refusals of it that the data set's handlers make: for the engine's data set and the RFC data
// sets. Needs the widgets application (offscreen under CTest).

#include <QDataWidgetMapper>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <vector>

#include "dataset/zqDataSet.h"

namespace pelk::test::dataset {

/// The user replaces the text of the line edit and the application submits the mapper; its answer.
inline bool TypeAndSubmit(QDataWidgetMapper& mapper, QLineEdit& edit, const QString& text)
{
    edit.selectAll();
    QTest::keyClicks(&edit, text);
    return mapper.submit();
}

/// A handler that refuses the value "bad" of field; Message is the reason the model keeps.
struct TMapperRefusal
{
    const char* What;
    std::function<void(TDataSet&, const QString& field)> Install;
    QString Message;
    bool Closes; // the refusal closes the data set
};

inline std::vector<TMapperRefusal> MapperRefusals()
{
    const auto bad = [](TDataSet& ds, const QString& field) { return ds.FieldByName(field)->AsString().trimmed() == "bad"; };
    return {
        {"OnValidate raises",
         [](TDataSet& ds, const QString& field) {
             ds.FieldByName(field)->OnValidate = [](TField* sender) {
                 if (sender->AsString().trimmed() == "bad")
                     throw zq::EDatabaseError("no bad values");
             };
         },
         "no bad values", false},
        {"BeforePost raises",
         [bad](TDataSet& ds, const QString& field) {
             ds.BeforePost = [bad, field](TDataSet* dataSet) {
                 if (bad(*dataSet, field))
                     throw zq::EDatabaseError("not saved");
             };
         },
         "not saved", false},
        {"BeforePost closes the data set",
         [bad](TDataSet& ds, const QString& field) {
             ds.BeforePost = [bad, field](TDataSet* dataSet) {
                 if (bad(*dataSet, field))
                     dataSet->Close();
             };
         },
         QString::fromLatin1(zq::DataSetMessages::DataSetClosed), true},
    };
}

} // namespace pelk::test::dataset
