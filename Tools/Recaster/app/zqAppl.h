#pragma once
// The database-application variant of the application services: colours for read-only and edit
// states, marking of required fields, grid tool-menu and popup options, SQL LIKE search-string
// conversion and the security-login descriptions of the start-parameter window.
//
// The converter carries it but never creates one: its one instance would be made by the unit
// itself inside the host IDE only, and there is none here (IsIdeHost).

#include "zqApplLight.h"
#include "zqVeskTyp.h"

#include <QColor>
#include <QFont>

#include <bitset>
#include <memory>

enum TOptApplicationZQ {
    ogQBERightPercent,
    ogQBELeftPercent,
    ogQBEWildCards,
    ogQBEShowDeleteButton,
    ogShowLabelBoldIfRequired,
    ogShowLabelColon,
    ogShowLabelFocus,
    ogHasSecurityManagement,
    ogDBGridOnInsertSelectFirstCol,
    ogDBGridGradientLayout,
    ogPostTableAndQueryOnFormClose,
    ogOverrideReadOnlyBtnFaceColor,
    ogVersionInfoNotNecessary,
};
/// A set of options, indexed by the option.
using TOptApplicationZQSet = std::bitset<ogVersionInfoNotNecessary + 1>;

/// A colour as the maker's units store it: 0x00BBGGRR, or a system colour (0xFF000000 + its index).
using TColor = qint32;
inline constexpr TColor clWindow = TColor(0xFF000005u);
inline constexpr TColor clBtnFace = TColor(0xFF00000Fu);
inline constexpr TColor clMenu = TColor(0xFF000004u);

/// The colour to paint with: a system colour from the application's palette.
[[nodiscard]] QColor ColorToQColor(TColor color);

/// How a required field's label looks.
class TMarkLabelZQ final : public TPersistent
{
public:
    [[nodiscard]] const QFont& Font() const { return FFont; }
    /// Copies the font.
    void SetFont(const QFont& value) { FFont = value; }
    [[nodiscard]] TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor value) { FBackColor = value; }
    void Assign(const TPersistent* source) override;

private:
    QFont FFont;
    TColor FBackColor = clBtnFace;
};

/// How a required field looks.
class TMarkFieldZQ final : public TPersistent
{
public:
    [[nodiscard]] TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor value) { FBackColor = value; }
    void Assign(const TPersistent* source) override;

private:
    TColor FBackColor = clWindow;
};

enum TMarkRequiredFieldStyleZQ { mrfNone, mrfLabel, mrfField, mrfBoth };

/// Which parts of a required field are marked and how; owns its label and field styles.
class TMarkRequiredFieldsZQ final : public TPersistent
{
public:
    [[nodiscard]] TMarkRequiredFieldStyleZQ Activate() const { return FActivate; }
    void SetActivate(TMarkRequiredFieldStyleZQ value) { FActivate = value; }
    [[nodiscard]] TMarkLabelZQ& MarkLabel() { return FMarkLabel; }
    [[nodiscard]] const TMarkLabelZQ& MarkLabel() const { return FMarkLabel; }
    /// Copies into the owned style.
    void SetMarkLabel(const TMarkLabelZQ& value) { FMarkLabel.Assign(&value); }
    [[nodiscard]] TMarkFieldZQ& MarkField() { return FMarkField; }
    [[nodiscard]] const TMarkFieldZQ& MarkField() const { return FMarkField; }
    void SetMarkField(const TMarkFieldZQ& value) { FMarkField.Assign(&value); }
    /// A form stores the label style only for mrfLabel and mrfBoth, the field style only for
    /// mrfField and mrfBoth.
    [[nodiscard]] bool IsMarkLabelStored() const { return FActivate == mrfLabel || FActivate == mrfBoth; }
    [[nodiscard]] bool IsMarkFieldStored() const { return FActivate == mrfField || FActivate == mrfBoth; }
    void Assign(const TPersistent* source) override;

private:
    TMarkRequiredFieldStyleZQ FActivate = mrfNone;
    TMarkLabelZQ FMarkLabel;
    TMarkFieldZQ FMarkField;
};

/// The application services of a database application. The same one-instance rules as its base,
/// with texts of its own: a second instance raises "Only exactly one ApplicationKv allowed for an
/// application!", a new one after the registered one was destroyed "do not recreate a
/// TApplicationKvZQ after it had been destroyed!". Its colours are kept in "S_ApplSettings" beside
/// the base's settings.
///
/// Thread rule: main (GUI) thread only.
class TApplicationKvZQ : public TApplicationKvLightZQ
{
public:
    explicit TApplicationKvZQ(TComponent* owner);

    [[nodiscard]] TColor ColorReadOnly() const { return FColorReadOnly; }
    [[nodiscard]] TColor ColorFormEditMode() const { return FColorFormEditMode; }
    [[nodiscard]] TColor ColorFormReadOnlyMode() const { return FColorFormReadOnlyMode; }
    [[nodiscard]] bool ColorFormTopPanel() const { return FColorFormTopPanel; }
    // A different value is stored and saved to the registry (unless designing or loading).
    void SetColorReadOnly(TColor value);
    void SetColorFormEditMode(TColor value);
    void SetColorFormReadOnlyMode(TColor value);
    void SetColorFormTopPanel(bool value);

    [[nodiscard]] const TDBPopupItemSetZQ& DBPopupItems() const { return FDBPopupItems; }
    void SetDBPopupItems(const TDBPopupItemSetZQ& value) { FDBPopupItems = value; }
    [[nodiscard]] quint32 IncSearchDelay() const { return FIncSearchDelay; }
    void SetIncSearchDelay(quint32 value) { FIncSearchDelay = value; }
    [[nodiscard]] QKeyCombination KeyFormEditMode() const { return FKeyFormEditMode; }
    void SetKeyFormEditMode(QKeyCombination value) { FKeyFormEditMode = value; }
    [[nodiscard]] QKeyCombination KeyFormDetailMode() const { return FKeyFormDetailMode; }
    void SetKeyFormDetailMode(QKeyCombination value) { FKeyFormDetailMode = value; }
    [[nodiscard]] QKeyCombination KeyFormUserFunctions() const { return FKeyFormUserFunctions; }
    void SetKeyFormUserFunctions(QKeyCombination value) { FKeyFormUserFunctions = value; }
    [[nodiscard]] TMarkRequiredFieldsZQ& MarkRequiredFields() { return *FMarkRequiredFields; }
    /// Copies into the owned object.
    void SetMarkRequiredFields(const TMarkRequiredFieldsZQ& value) { FMarkRequiredFields->Assign(&value); }
    [[nodiscard]] TDBGridToolMenuOptionBaseZQ& OptionsDBGridToolMenu() { return *FOptionsDBGridToolMenu; }
    [[nodiscard]] const TOptApplicationZQSet& OptionsZQ() const { return FOptionsZQ; }
    void SetOptionsZQ(const TOptApplicationZQSet& value) { FOptionsZQ = value; }

    /// ApplicationRootPath + "TECH/".
    [[nodiscard]] QString ApplicationTechPath() const;
    /// ApplicationTechPath + "SQL/".
    [[nodiscard]] QString ApplicationSQLPath() const;

    /// "_" or "%" in the text, or with ogQBEWildCards "?" or "*".
    [[nodiscard]] bool SQL_HasStringLikePatterns(const QString& str) const;
    [[nodiscard]] bool SQL_IsCharInLikePatterns(QChar ch) const;
    /// A search text as a LIKE pattern for a query by example: with ogQBEWildCards "?" and "*"
    /// become "_" and "%"; a text that had neither gets "%" behind (ogQBERightPercent) and in front
    /// (ogQBELeftPercent) while it is shorter than maxLen.
    [[nodiscard]] QString SQL_ConvertQBESearchString(const QString& str, int maxLen) const;
    /// A search text as a LIKE pattern for an assist list: wildcards converted with ogQBEWildCards,
    /// then "%" behind while shorter than maxLen.
    [[nodiscard]] QString SQL_ConvertAssistSearchString(const QString& str, int maxLen) const;

protected:
    ~TApplicationKvZQ() override;

    void Notification(TComponent* component, TOperation operation) override;
    /// With ogHasSecurityManagement, adds the security-login start parameters and the description
    /// of the security settings file.
    void AddStartParamDescriptions(QStringList& startParams, QStringList& iniFileDescr) override;
    void ReadSettings(TRegIniFile& registry) override;
    void WriteSettings(TRegIniFile& registry) override;

private:
    /// The settings file: the trimmed "/IniFile" value, else the program with extension ".INI";
    /// a relative path is taken from the program's folder.
    [[nodiscard]] QString SecurityIniFileName() const;

    TColor FColorReadOnly = clBtnFace;
    TColor FColorFormEditMode = 10154634;
    TColor FColorFormReadOnlyMode = clBtnFace;
    bool FColorFormTopPanel = false;
    TDBPopupItemSetZQ FDBPopupItems;
    quint32 FIncSearchDelay = 500;
    QKeyCombination FKeyFormEditMode = QKeyCombination::fromCombined(0);
    QKeyCombination FKeyFormDetailMode = QKeyCombination::fromCombined(0);
    QKeyCombination FKeyFormUserFunctions = QKeyCombination::fromCombined(0);
    std::unique_ptr<TMarkRequiredFieldsZQ> FMarkRequiredFields;
    std::unique_ptr<TDBGridToolMenuOptionBaseZQ> FOptionsDBGridToolMenu;
    TOptApplicationZQSet FOptionsZQ;
};

/// The registered instance; raises EOrmvaleError "ApplicationKv cannot be located ..." without one.
[[nodiscard]] TApplicationKvZQ& ApplicationKv();
[[nodiscard]] bool ApplicationKvAssigned();
