#pragma once
// The host framework's string list with a change event: an ordered list of texts that tells its
// owner after every change. Changes inside BeginUpdate/EndUpdate are told once, at the end.

#include "zqHostObject.h"

#include <QString>
#include <QStringList>

#include <functional>

#pragma GCC visibility push(default)

namespace zq {

class TStringList : public TObject
{
public:
    using TChangeEvent = std::function<void(TStringList* sender)>;

    [[nodiscard]] int Count() const { return int(FStrings.size()); }
    [[nodiscard]] const QString& operator[](int index) const { return FStrings.at(index); }
    [[nodiscard]] const QStringList& Strings() const { return FStrings; }
    [[nodiscard]] QStringList::const_iterator begin() const { return FStrings.cbegin(); }
    [[nodiscard]] QStringList::const_iterator end() const { return FStrings.cend(); }

    void Add(const QString& text)
    {
        FStrings.append(text);
        Changed();
    }
    void SetString(int index, const QString& text)
    {
        FStrings[index] = text;
        Changed();
    }
    void Delete(int index)
    {
        FStrings.removeAt(index);
        Changed();
    }
    /// Tells nothing when the list is empty already.
    void Clear()
    {
        if (FStrings.isEmpty())
            return;
        FStrings.clear();
        Changed();
    }
    /// Replaces the whole list; tells once.
    void Assign(const QStringList& strings)
    {
        FStrings = strings;
        Changed();
    }
    /// The lines joined with line feeds; SetText splits at line breaks (CR LF, LF or CR).
    [[nodiscard]] QString Text() const { return FStrings.join(QLatin1Char('\n')); }
    void SetText(const QString& text)
    {
        QString normalized = text;
        normalized.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (normalized.endsWith(QLatin1Char('\n')))
            normalized.chop(1);
        Assign(normalized.isEmpty() ? QStringList() : normalized.split(QLatin1Char('\n')));
    }

    void BeginUpdate() { ++FUpdateCount; }
    /// Tells a change made inside the bracket once the outermost bracket ends.
    void EndUpdate()
    {
        if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangedInUpdate) {
            FChangedInUpdate = false;
            Notify();
        }
    }

    void SetOnChange(TChangeEvent handler) { FOnChange = std::move(handler); }

private:
    void Changed()
    {
        if (FUpdateCount > 0)
            FChangedInUpdate = true;
        else
            Notify();
    }
    void Notify()
    {
        if (FOnChange)
            FOnChange(this);
    }

    QStringList FStrings;
    TChangeEvent FOnChange;
    int FUpdateCount = 0;
    bool FChangedInUpdate = false;
};

} // namespace zq

#pragma GCC visibility pop
