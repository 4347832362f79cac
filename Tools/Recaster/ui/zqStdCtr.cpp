// The framed panel, the edit with button and the DPI helper.

#include "zqStdCtr.h"

#include "zqApplLight.h"
#include "zqGuiGuard.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>

#include <cstdlib>

int ScaleByDpi(int value, int pixelsPerInch)
{
    // Rounded half away from zero, as MulDiv does.
    const qint64 product = qint64(value) * pixelsPerInch;
    // Adding 48 (half of 96) before dividing the magnitude rounds halves away from zero. 15 × 144
    // = 2160 and (2160 + 48) / 96 = 23; -15 gives -23. The 64-bit product cannot overflow for int
    // inputs.
    const qint64 magnitude = (std::llabs(product) + 48) / 96;
    return int(product < 0 ? -magnitude : magnitude);
}

int ScaleByDpi(const QWidget* widget, int value)
{
    // The widget's logical horizontal DPI is used.
    if (widget)
        return ScaleByDpi(value, widget->logicalDpiX());
    return ScaleByDpi(value);
}

int ScaleByDpi(int value)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the value is returned unscaled.
    return screen ? ScaleByDpi(value, qRound(screen->logicalDotsPerInch())) : value;
}

QString GetSpecialFolderPath(QStandardPaths::StandardLocation folder)
{
    const QStringList paths = QStandardPaths::standardLocations(folder);
    return paths.isEmpty() ? QString() : paths.first();
}

// ---- TPanelZQ --------------------------------------------------------------------------------------

TPanelZQ::TPanelZQ(QWidget* parent) : QFrame(parent)
{
    setAutoFillBackground(true);
}

void TPanelZQ::SetFrameColor(const QColor& color)
{
    // An unchanged value returns early, so setting the same property causes no repaint.
    if (color == FFrameColor)
        return;
    FFrameColor = color;
    update();
}

void TPanelZQ::SetFrameWidth(int width)
{
    if (width == FFrameWidth)
        return;
    FFrameWidth = width;
    ApplyMargins();
    update();
}

void TPanelZQ::SetBevelEdges(Qt::Edges edges)
{
    if (edges == FBevelEdges)
        return;
    FBevelEdges = edges;
    ApplyMargins();
    update();
}

void TPanelZQ::SetBorderWidth(int width)
{
    if (width == FBorderWidth)
        return;
    FBorderWidth = width;
    // The border width only moves the children and paints nothing, so no update is needed.
    ApplyMargins();
}

void TPanelZQ::ApplyMargins()
{
    // A framed edge keeps the children off the frame even when the border is narrower.
    const auto margin = [this](Qt::Edge edge) {
        // Frame 3 with border 1 gives 3 on a framed edge and 1 on an unframed one; a border of 5
        // gives 5 everywhere.
        return (FBevelEdges & edge) && FBorderWidth < FFrameWidth ? FFrameWidth : FBorderWidth;
    };
    setContentsMargins(margin(Qt::LeftEdge), margin(Qt::TopEdge), margin(Qt::RightEdge), margin(Qt::BottomEdge));
}

void TPanelZQ::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    // A zero or negative width draws no strips.
    if (FFrameWidth <= 0)
        return;
    QPainter painter(this);
    const int w = width();
    const int h = height();
    const int f = FFrameWidth;
    // Strips overlap at the corners; they share one colour, so the order does not matter.
    if (FBevelEdges & Qt::TopEdge)
        painter.fillRect(0, 0, w, f, FFrameColor);
    if (FBevelEdges & Qt::RightEdge)
        painter.fillRect(w - f, 0, f, h, FFrameColor);
    if (FBevelEdges & Qt::BottomEdge)
        painter.fillRect(0, h - f, w, f, FFrameColor);
    if (FBevelEdges & Qt::LeftEdge)
        painter.fillRect(0, 0, f, h, FFrameColor);
}

// ---- TEditButtonZQ ---------------------------------------------------------------------------------

TEditButtonZQ::TEditButtonZQ(QWidget* parent) : QToolButton(parent)
{
    setText(QStringLiteral("..."));
    setAutoRaise(true);
    // The button never takes the focus; the click handler gives it to the edit instead.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

// ---- TCustomEditWithButtonZQ -----------------------------------------------------------------------

TCustomEditWithButtonZQ::TCustomEditWithButtonZQ(QWidget* parent)
    : QLineEdit(parent), FButtonPanel(new QWidget(this)), FButton(new TEditButtonZQ(FButtonPanel))
{
    connect(FButton, &QToolButton::clicked, this, [this] {
        // A click focuses the edit first; the press follows once it has the focus.
        setFocus(Qt::MouseFocusReason);
        // If the edit cannot take the focus, the click presses nothing.
        if (hasFocus())
            GuardGuiHandler(this, [this] { PressButton(); });
    });
    UpdateButtonLayout();
}

void TCustomEditWithButtonZQ::SetShowButton(bool show)
{
    if (show == FShowButton)
        return;
    FShowButton = show;
    UpdateButtonLayout();
}

void TCustomEditWithButtonZQ::PressButton()
{
    ButtonClick();
}

void TCustomEditWithButtonZQ::ButtonClick()
{
    // A set OnPopup replaces the default, and PopupActive stays false.
    if (FOnPopup) {
        FOnPopup(this);
        return;
    }
    FPopupActive = true;
    setFocus(Qt::OtherFocusReason);
}

bool TCustomEditWithButtonZQ::IsButtonKey(const QKeyEvent* event) const
{
    // The keypad modifier is ignored, so Alt with the keypad's Down arrow also counts.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Down && modifiers == Qt::AltModifier)
        return true;
    // Without registered services, only Alt+Down counts.
    if (!ApplicationKvLightAssigned())
        return false;
    const QKeyCombination assist = ApplicationKvLight().KeyAssist();
    // An empty KeyAssist (combined value 0) matches no key.
    return assist.toCombined() != 0 && assist.key() == event->key() && assist.keyboardModifiers() == modifiers;
}

void TCustomEditWithButtonZQ::keyPressEvent(QKeyEvent* event)
{
    // A read-only edit or a hidden button lets the keys through to QLineEdit.
    if (IsButtonKey(event) && ButtonShown()) {
        GuardGuiHandler(this, [this] { PressButton(); });
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TCustomEditWithButtonZQ::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    selectAll();
}

void TCustomEditWithButtonZQ::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    UpdateButtonLayout();
}

void TCustomEditWithButtonZQ::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    UpdateButtonLayout();
}

void TCustomEditWithButtonZQ::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    // A screen change can change the DPI and so the scaled button width.
    if (event->type() == QEvent::ReadOnlyChange || event->type() == QEvent::ScreenChangeInternal
        || event->type() == QEvent::StyleChange)
        UpdateButtonLayout();
}

void TCustomEditWithButtonZQ::UpdateButtonLayout()
{
    if (!ButtonShown()) {
        // The panel is parked at the right edge with zero size, and the text gets the full width.
        FButtonPanel->setGeometry(width(), 0, 0, 0);
        FButtonPanel->hide();
        setTextMargins(0, 0, 0, 0);
        return;
    }
    // The button sits inside the edit's frame, at its right edge, as high as the text area.
    const int panelWidth = ScaleByDpi(this, 15);
    const int inset = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) : 0;
    // qMax keeps the height at 0 when the edit is shorter than its two frame insets.
    const int panelHeight = qMax(0, height() - 2 * inset);
    // Example: width 200, inset 2 and panel width 15 put the panel at x 183, y 2.
    FButtonPanel->setGeometry(width() - inset - panelWidth, inset, panelWidth, panelHeight);
    FButton->setGeometry(0, 0, panelWidth, panelHeight);
    FButtonPanel->show();
    // The right text margin keeps the text from running under the button.
    setTextMargins(0, 0, panelWidth, 0);
}
