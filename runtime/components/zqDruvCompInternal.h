#pragma once
// Internal helpers of the components over a connected object (not installed).

#include "zqDruvCoreComp.h"

#include <utility>

namespace zqDruvCompInternal {

/// Runs body while a component is being freed, where no error may pass: a failure is traced.
template <class F>
void RunWhileFreeing(const QString& className, F&& body) noexcept
{
    try {
        body();
    } catch (const std::exception& error) {
        TDruvEnvironmentZQ::Trace(className, QString::fromUtf8(error.what()));
    } catch (...) {
        TDruvEnvironmentZQ::Trace(className, QStringLiteral("unknown error"));
    }
}

/// Moves component from its connection component (field) to value: the old one's active-change
/// handler and free notification go; unless the form is being read, unprepare runs (when it
/// raises, the old binding is restored and the error passes); then field is set and, for a new
/// connection component, attach(value) moves the connected object and the handler is registered.
/// Whatever happens, the connection component that field names is what the component's calls
/// hold (setCallDependency).
template <class TComp, class TConn, class FUnprepare, class FAttach, class FDepend>
void RebindConnection(TComp& component, TConn*& field, TConn* value, void (TComp::*handler)(TObject*, bool),
                      FUnprepare&& unprepare, FAttach&& attach, FDepend&& setCallDependency)
{
    if (value == field)
        return;
    struct TDepend
    {
        TConn*& Field;
        FDepend& Set;
        ~TDepend() { Set(Field); }
    } depend{field, setCallDependency};
    auto unbind = [&](TConn* connection) {
        connection->UnregisterActiveChangeHandler(&component, handler);
        connection->RemoveFreeNotification(&component);
    };
    auto bind = [&](TConn* connection) {
        connection->FreeNotification(&component);
        connection->RegisterActiveChangeHandler(&component, handler);
    };
    TConn* old = std::exchange(field, nullptr);
    if (old)
        unbind(old);
    if (!component.ComponentState().testFlag(csReading)) {
        try {
            unprepare();
        } catch (...) {
            field = old;
            if (old)
                bind(old);
            throw;
        }
    }
    field = value;
    attach(value);
    if (value)
        bind(value);
}

} // namespace zqDruvCompInternal
