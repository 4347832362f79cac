#pragma once
// Internal helpers of the application services: the pure rules behind paths, start parameters,
// language detection, the error log, the year window and form placement, kept apart from the
// running program, its screens and its registry so they can be checked on their own.

#include "zqApplLight.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

namespace zqApplLightInternal {

/// The file name of the program path up to its first ".".
[[nodiscard]] QString ProjectNameOf(const QString& exeName);
/// The folder of the program path with a trailing "/".
[[nodiscard]] QString ExePathOf(const QString& exeName);
/// The parent of a folder given with a trailing "/", again with a trailing "/"; "/" stays "/".
[[nodiscard]] QString RootPathOf(const QString& exePath);

/// Whether a parameter's name (its text before the first "=", or all of it when there is no "=" or
/// that text is blank) equals paramID ignoring case in the start-up locale.
[[nodiscard]] bool StartParamExistIn(const QStringList& params, const QString& paramID);
/// The text behind the first "=" of the first matching parameter; empty without one.
[[nodiscard]] QString StartParamValueIn(const QStringList& params, const QString& paramID);

/// The language a resource module's extension names (".DE" gives language_de), else language_default.
[[nodiscard]] TLanguageZQ LanguageOfResourceModule(const QString& moduleFileName);
/// The satellite module the program would load for the start-up locale ("<program>.DE" beside it
/// for a German locale), or the program itself when there is none.
[[nodiscard]] QString ResourceModuleFileName(const QString& exeName);

/// The error log beside the program: the program's file name without a trailing ".exe", + ".log".
[[nodiscard]] QString LogFileNameOf(const QString& exeName);

/// The year window EpochPivot sets for a pivot value in the given year.
[[nodiscard]] int TwoDigitYearWindowFor(int pivot, int currentYear);

/// Where a restored form goes: the saved rectangle fitted to the screens, or the form's current
/// size centred on the primary screen when no screen holds the saved top-left corner.
struct TFormPlacementFit
{
    QRect bounds;
    bool centred = false;
};
[[nodiscard]] TFormPlacementFit FitFormPlacement(const QRect& saved, const QRect& current, const QList<QRect>& screens,
                                                 const QRect& primaryScreen);

} // namespace zqApplLightInternal
