// Saving and restoring form placements against the screens present.
#include "zqApplLight.h"
#include "zqApplLight_p.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// The main form's entries use the section "S_ApplSettings" and the prefix "Main", so its left edge
// is stored as "MainFormLeft" in the same section the base settings use.
const QString MainSection = QStringLiteral("S_ApplSettings");
const QString MainPrefix = QStringLiteral("Main");

// The bounds the form has when not maximized.
QRect NormalBounds(const QWidget* form)
{
    // The normal geometry is the size a maximized form returns to. When Qt reports no valid normal
    // geometry, the current geometry is used instead.
    const QRect normal = form->normalGeometry();
    return normal.isValid() ? normal : form->geometry();
}

} // namespace

namespace zqApplLightInternal {

// Only a single screen reshapes the saved rectangle. For example, saved (1800,100,400,300) on
// screen (0,0,1920,1080) keeps its size, but its right edge 2200 passes 1920, so its left moves to
// 1520. With several screens the saved rectangle is only checked, never moved.
TFormPlacementFit FitFormPlacement(const QRect& saved, const QRect& current, const QList<QRect>& screens,
                                   const QRect& primaryScreen)
{
    QRect bounds = saved;
    if (screens.size() == 1) {
        const QRect& screen = screens.front();
        // The size is capped first, so pushing the right or bottom edge back inside can never move
        // the left or top edge past the screen's own.
        bounds.setWidth(std::min(bounds.width(), screen.width()));
        bounds.setHeight(std::min(bounds.height(), screen.height()));
        if (bounds.left() + bounds.width() > screen.left() + screen.width())
            bounds.moveLeft(screen.left() + screen.width() - bounds.width());
        if (bounds.left() < screen.left())
            bounds.moveLeft(screen.left());
        if (bounds.top() + bounds.height() > screen.top() + screen.height())
            bounds.moveTop(screen.top() + screen.height() - bounds.height());
        if (bounds.top() < screen.top())
            bounds.moveTop(screen.top());
    }
    // Only the top-left corner is tested. With several screens, a form whose corner lies on any of
    // them keeps its saved bounds even if it runs past that screen's edge.
    for (const QRect& screen : screens)
        if (screen.contains(bounds.topLeft()))
            return {bounds, false};
    // The fallback uses the form's current size, not the saved one, and centres it on the primary
    // screen.
    QRect centred(QPoint(), current.size());
    centred.moveCenter(primaryScreen.center());
    return {centred, true};
}

} // namespace zqApplLightInternal

void TApplicationKvLightZQ::SaveFormSizeAndPosition(QWidget* form, const QString& registrySection,
                                                    const QString& registryIdentPrefix)
{
    // Nothing is written for a form whose window has not been created, so such a form leaves any
    // earlier entries as they were.
    if (!form || !form->testAttribute(Qt::WA_WState_Created))
        return;
    // The normal bounds are stored even for a maximized form. A later restore then has a size to
    // fall back to when the form is un-maximized.
    const QRect bounds = NormalBounds(form);
    const std::unique_ptr<TRegIniFile> registry = CreateProjectRegistryObj(false);
    registry->WriteInteger(registrySection, registryIdentPrefix + QStringLiteral("FormLeft"), bounds.left());
    registry->WriteInteger(registrySection, registryIdentPrefix + QStringLiteral("FormTop"), bounds.top());
    registry->WriteInteger(registrySection, registryIdentPrefix + QStringLiteral("FormWidth"), bounds.width());
    registry->WriteInteger(registrySection, registryIdentPrefix + QStringLiteral("FormHeight"), bounds.height());
    registry->WriteBool(registrySection, registryIdentPrefix + QStringLiteral("FormMaximized"), form->isMaximized());
}

void TApplicationKvLightZQ::RestoreFormSizeAndPosition(QWidget* form, const QString& registrySection,
                                                       const QString& registryIdentPrefix)
{
    // The current bounds are the default for each of the four entries separately. A form that was
    // never saved stays where it is, and a partly saved one mixes stored and current values.
    if (!form)
        return;
    const std::unique_ptr<TRegIniFile> registry = CreateProjectRegistryObj(false);
    const QRect current = NormalBounds(form);
    const QRect saved(
        registry->ReadInteger(registrySection, registryIdentPrefix + QStringLiteral("FormLeft"), current.left()),
        registry->ReadInteger(registrySection, registryIdentPrefix + QStringLiteral("FormTop"), current.top()),
        registry->ReadInteger(registrySection, registryIdentPrefix + QStringLiteral("FormWidth"), current.width()),
        registry->ReadInteger(registrySection, registryIdentPrefix + QStringLiteral("FormHeight"), current.height()));

    // The screen geometries are gathered here so that FitFormPlacement itself touches neither Qt's
    // screens nor the registry.
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->geometry());
    const QScreen* primary = QGuiApplication::primaryScreen();
    const zqApplLightInternal::TFormPlacementFit fit =
        zqApplLightInternal::FitFormPlacement(saved, current, screens, primary ? primary->geometry() : QRect());
    // The geometry is set before the maximized state is added, so un-maximizing the form returns
    // it to the fitted bounds.
    form->setGeometry(fit.bounds);
    // With no stored flag, the form keeps whatever maximized state it already has.
    if (registry->ReadBool(registrySection, registryIdentPrefix + QStringLiteral("FormMaximized"), form->isMaximized()))
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
}

void TApplicationKvLightZQ::SaveMainFormSizeAndPosition(QWidget* mainForm)
{
    SaveFormSizeAndPosition(mainForm, MainSection, MainPrefix);
}

void TApplicationKvLightZQ::RestoreMainFormSizeAndPosition(QWidget* mainForm)
{
    RestoreFormSizeAndPosition(mainForm, MainSection, MainPrefix);
}
