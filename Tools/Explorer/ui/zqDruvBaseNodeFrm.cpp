/*
 * Implements the page base: a Modified flag that signals Changed, the read-only rule taken from
 * the node, recursive enabling of a page's controls, and the command plumbing of its actions.
 * Every action made by CreateAction runs its handler through Guarded, which skips a released page
 * and emits Changed afterwards so the window refreshes its actions. Deferred posts the same
 * guarded call through the async executor. Release clears the node, after which guarded handlers
 * no longer run.
 */
#include "zqDruvBaseNodeFrm.h"

#include "zqDruvAsyncExecutor.h"
#include "zqDruvBaseNode.h"
#include "zqGuiGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

namespace {

/// A control whose children are its own parts (an edit's buttons, a list's view), not controls of
/// the page: their state follows the control.
bool IsLeafControl(const QWidget* control)
{
    return qobject_cast<const QComboBox*>(control) || qobject_cast<const QAbstractSpinBox*>(control)
           || qobject_cast<const QAbstractScrollArea*>(control) || qobject_cast<const QLineEdit*>(control);
}

} // namespace

TfrmDruvBaseNodeZQ::TfrmDruvBaseNodeZQ(TDruvBaseNodeZQ* node, QWidget* parent)
    : QFrame(parent), FObjectNode(node)
{
}

TfrmDruvBaseNodeZQ::~TfrmDruvBaseNodeZQ() = default;

void TfrmDruvBaseNodeZQ::SetModified(bool value)
{
    // Changed is emitted only on a real transition, so each keystroke's OnChangeControl after the
    // first sends nothing.
    if (FModified == value)
        return;
    FModified = value;
    emit Changed();
}

bool TfrmDruvBaseNodeZQ::ReadOnly() const
{
    if (!FObjectNode || FObjectNode->Active())
        return true;
    return !FObjectNode->CanEdit();
}

void TfrmDruvBaseNodeZQ::UpdateControls()
{
}

void TfrmDruvBaseNodeZQ::LoadData()
{
    SetModified(false);
    UpdateControls();
}

void TfrmDruvBaseNodeZQ::SaveData()
{
    if (FModified && FObjectNode)
        FObjectNode->Update();
    SetModified(false);
}

void TfrmDruvBaseNodeZQ::UpdateState()
{
    UpdateControls();
}

QMenu* TfrmDruvBaseNodeZQ::GetPopup()
{
    return nullptr;
}

void TfrmDruvBaseNodeZQ::UpdateActions()
{
}

void TfrmDruvBaseNodeZQ::OnChangeControl()
{
    SetModified(true);
}

void TfrmDruvBaseNodeZQ::OnChangeAndUpdateControl()
{
    OnChangeControl();
    UpdateControls();
}

void TfrmDruvBaseNodeZQ::EnableControls(bool enabled, QWidget* control, bool skipSelf)
{
    if (!control)
        return;
    // Such a button takes its enabled state from its action, so setting it here would be
    // overwritten by UpdateActions.
    if (const auto* button = qobject_cast<const QToolButton*>(control); button && button->defaultAction())
        return;
    const QWidget* parent = control->parentWidget();
    // A disabled parent forces its children off: enabled=true under a disabled parent gives false,
    // and that false is passed down the tree.
    const bool effective = enabled && (!parent || parent->isEnabled());
    if (!skipSelf)
        control->setEnabled(effective);
    if (IsLeafControl(control))
        return;
    const QList<QWidget*> children = control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        // Windows parented to the page, such as dialogs, keep their own state.
        if (!child->isWindow())
            EnableControls(effective, child, false);
    }
}

void TfrmDruvBaseNodeZQ::Release()
{
    FObjectNode = nullptr;
    setEnabled(false);
    hide();
}

void TfrmDruvBaseNodeZQ::Guarded(const std::function<void()>& handler)
{
    if (!FObjectNode)
        return;
    // The handler may delete the page (for example by selecting another tree item), so Changed is
    // emitted only if the page still exists.
    const QPointer<TfrmDruvBaseNodeZQ> self(this);
    GuardGuiHandler(this, handler);
    if (self)
        emit Changed();
}

void TfrmDruvBaseNodeZQ::Deferred(const std::function<void()>& handler)
{
    const QPointer<TfrmDruvBaseNodeZQ> self(this);
    // The posted call captures a QPointer rather than this, so it does nothing if the page was
    // deleted before the event loop runs it.
    TDruvAsyncExecutorZQ::ExecuteAndFree([self, handler] {
        if (self)
            self->Guarded(handler);
    });
}

QAction* TfrmDruvBaseNodeZQ::CreateAction(const std::function<void()>& handler)
{
    auto* action = new QAction(this);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    connect(action, &QAction::triggered, this, [this, handler] { Guarded(handler); });
    return action;
}

QToolButton* TfrmDruvBaseNodeZQ::CreateActionButton(QAction* action, const QString& name)
{
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}
