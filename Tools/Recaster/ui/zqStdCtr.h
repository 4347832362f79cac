#pragma once
// The maker's standard controls: a panel that paints a coloured frame on chosen edges, and an edit
// with a small button at its right end. Also the screen-DPI scaling helper and the special-folder
// look-up they use.
//
// Thread rule: widgets, so the GUI thread only.

#include <QColor>
#include <QFrame>
#include <QLineEdit>
#include <QStandardPaths>
#include <QToolButton>

#include <functional>

class QWidget;

/// value × pixelsPerInch / 96, rounded half away from zero as the system's multiply-divide does
/// (15 at 144 dpi gives 23).
[[nodiscard]] int ScaleByDpi(int value, int pixelsPerInch);
/// ScaleByDpi at the logical DPI of the widget's screen (the primary screen when widget is null).
[[nodiscard]] int ScaleByDpi(const QWidget* widget, int value);
[[nodiscard]] int ScaleByDpi(int value);

/// The first folder of the kind (documents, desktop, ...); empty when the platform knows none.
[[nodiscard]] QString GetSpecialFolderPath(QStandardPaths::StandardLocation folder);

/// A panel that fills strips of FrameWidth in FrameColor along the chosen edges after its own
/// painting, and keeps its children at least FrameWidth away from those edges.
class TPanelZQ : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QColor FrameColor READ FrameColor WRITE SetFrameColor)
    Q_PROPERTY(int FrameWidth READ FrameWidth WRITE SetFrameWidth)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)

public:
    /// The frame colour of the maker's units: red 0, green 122, blue 204.
    static QColor DefaultFrameColor() { return QColor(0, 122, 204); }

    explicit TPanelZQ(QWidget* parent = nullptr);

    [[nodiscard]] QColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(const QColor& color);
    [[nodiscard]] int FrameWidth() const { return FFrameWidth; }
    void SetFrameWidth(int width);
    /// The edges that get a frame strip (all four by default).
    [[nodiscard]] Qt::Edges BevelEdges() const { return FBevelEdges; }
    void SetBevelEdges(Qt::Edges edges);
    /// The distance kept between the panel's edges and its children.
    [[nodiscard]] int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ApplyMargins();

    QColor FFrameColor = DefaultFrameColor();
    int FFrameWidth = 0;
    int FBorderWidth = 0;
    Qt::Edges FBevelEdges = Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge | Qt::LeftEdge;
};

/// The small flat button of an edit with button.
class TEditButtonZQ final : public QToolButton
{
    Q_OBJECT

public:
    explicit TEditButtonZQ(QWidget* parent = nullptr);
};

/// An edit with an ellipsis button at its right end. Alt+Down, or the application services'
/// KeyAssist key, presses the button; so does a click on it (after focusing the edit). Pressing
/// calls OnPopup when set, else marks the popup active; descendants open their popup there. An
/// exception raised by a press from a key or a click is shown (GuardGuiHandler).
/// A read-only edit, or one whose button is hidden, shows no button and uses its whole width.
class TCustomEditWithButtonZQ : public QLineEdit
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(QObject* sender)>;

    explicit TCustomEditWithButtonZQ(QWidget* parent = nullptr);

    [[nodiscard]] bool ShowButton() const { return FShowButton; }
    void SetShowButton(bool show);
    [[nodiscard]] bool PopupActive() const { return FPopupActive; }
    [[nodiscard]] const TNotifyEvent& OnPopup() const { return FOnPopup; }
    void SetOnPopup(TNotifyEvent handler) { FOnPopup = std::move(handler); }
    [[nodiscard]] virtual bool ReadOnly() const { return isReadOnly(); }
    virtual void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }

    [[nodiscard]] TEditButtonZQ* Button() const { return FButton; }
    /// The holder of the button at the right edge (0 × 0 while no button is shown).
    [[nodiscard]] QWidget* ButtonPanel() const { return FButtonPanel; }

    /// Presses the button as a click or the keys do.
    void PressButton();

protected:
    /// The button was pressed: OnPopup, or the popup becomes active and the edit gets the focus.
    virtual void ButtonClick();
    /// A descendant's popup has closed.
    void PopupClosed() { FPopupActive = false; }
    /// Whether the key presses the button (Alt+Down, or the KeyAssist shortcut).
    [[nodiscard]] bool IsButtonKey(const QKeyEvent* event) const;

    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateButtonLayout();
    [[nodiscard]] bool ButtonShown() const { return FShowButton && !isReadOnly(); }

    QWidget* FButtonPanel;
    TEditButtonZQ* FButton;
    bool FShowButton = true;
    bool FPopupActive = false;
    TNotifyEvent FOnPopup;
};
