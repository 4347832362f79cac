/*
 * Holds one process-wide file chooser behind a mutex. Execute copies it under the lock and calls
 * the copy unlocked, so a running chooser may call SetFileChooser without deadlock; SetFileChooser
 * swaps the new chooser in and returns the old one.
 */
#include "designer/zqOpenDialog.h"

#include "host/zqHostExceptions.h"

#include <mutex>

namespace {

struct TChooserSlot
{
    std::mutex Lock;
    TFileChooser Chooser;
};

TChooserSlot& Slot()
{
    static TChooserSlot slot;
    return slot;
}

} // namespace

bool TOpenDialog::Execute()
{
    TFileChooser chooser;
    {
        std::lock_guard guard(Slot().Lock);
        chooser = Slot().Chooser;
    }
    if (!chooser)
        throw zq::Exception(QStringLiteral("No file chooser is installed"));
    return chooser(*this);
}

TFileChooser TOpenDialog::SetFileChooser(TFileChooser chooser)
{
    std::lock_guard guard(Slot().Lock);
    std::swap(Slot().Chooser, chooser);
    return chooser;
}
