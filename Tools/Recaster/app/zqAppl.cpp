// The database-application variant of the application services.
#include "zqAppl.h"

#include "zqError.h"
#include "zqIntrinsicHelper.h"
#include "zqVeskUtils.h"

#include <QApplication>
#include <QFileInfo>
#include <QPalette>

namespace {

// The first instance constructed, which ApplicationKv answers. Only that instance's destructor
// clears it again.
TApplicationKvZQ* RegisteredInstance = nullptr;
// Stays true for the rest of the process once the registered instance is destroyed, so
// CheckCanCreate refuses every later construction, IDE host or not.
bool RegisteredInstanceDestroyed = false;

const QString ApplSettingsSection = QStringLiteral("S_ApplSettings");

// Runs in the member initializer, so it raises before the base class is constructed. Outside the
// IDE host a second instance is refused; inside it several may exist, but only the first
// registers.
TComponent* CheckCanCreate(TComponent* owner)
{
    if (RegisteredInstanceDestroyed)
        RaiseOrmvaleError(QStringLiteral("do not recreate a TApplicationKvZQ after it had been destroyed!"));
    if (!IsIdeHost() && RegisteredInstance)
        RaiseOrmvaleError(QStringLiteral("Only exactly one ApplicationKv allowed for an application!"));
    return owner;
}

// Eight items on by default: the active switch and every QBE item except show-and-edit-SQL. The
// post, cancel, insert, delete, resolve, navigation and refresh items start off.
TDBPopupItemSetZQ DefaultPopupItems()
{
    TDBPopupItemSetZQ items;
    for (const TDBPopupItemZQ item : {dpiActive, dpiQBEStart, dpiQBEShowData, dpiQBEShowQBE, dpiQBEAddLine,
                                      dpiQBEClearLine, dpiQBEShowSQL, dpiQBEClear})
        items.set(item);
    return items;
}

// ogQBELeftPercent starts off, so QBE search strings get only a trailing percent until it is set.
TOptApplicationZQSet DefaultOptions()
{
    TOptApplicationZQSet options;
    options.set(ogQBERightPercent).set(ogQBEWildCards).set(ogShowLabelFocus);
    return options;
}

} // namespace

// A value whose high byte is all ones picks a palette colour by its low byte, and unknown indexes
// fall back to the window colour. Any other value holds red in the low byte, then green, then
// blue: 0x00336699 gives red 0x99, green 0x66, blue 0x33.
QColor ColorToQColor(TColor color)
{
    const quint32 value = quint32(color);
    if ((value & 0xFF000000u) == 0xFF000000u) {
        const QPalette palette = QApplication::palette();
        switch (value & 0xFFu) {
        case 4: // menu
            return palette.color(QPalette::Window);
        case 5: // window
            return palette.color(QPalette::Base);
        case 15: // button face
            return palette.color(QPalette::Button);
        default:
            return palette.color(QPalette::Window);
        }
    }
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// Copies font and background colour only from a TMarkLabelZQ or a subclass; any other source goes
// to TPersistent::Assign.
void TMarkLabelZQ::Assign(const TPersistent* source)
{
    if (const auto* label = dynamic_cast<const TMarkLabelZQ*>(source)) {
        FFont = label->FFont;
        FBackColor = label->FBackColor;
        return;
    }
    TPersistent::Assign(source);
}

void TMarkFieldZQ::Assign(const TPersistent* source)
{
    if (const auto* field = dynamic_cast<const TMarkFieldZQ*>(source)) {
        FBackColor = field->FBackColor;
        return;
    }
    TPersistent::Assign(source);
}

// The nested label and field are copied through their own Assign, so each takes the source's
// values by its own rules.
void TMarkRequiredFieldsZQ::Assign(const TPersistent* source)
{
    if (const auto* fields = dynamic_cast<const TMarkRequiredFieldsZQ*>(source)) {
        FActivate = fields->FActivate;
        FMarkLabel.Assign(&fields->FMarkLabel);
        FMarkField.Assign(&fields->FMarkField);
        return;
    }
    TPersistent::Assign(source);
}

// Raises instead of answering null when no instance is registered, which includes the time after
// the registered one was destroyed.
TApplicationKvZQ& ApplicationKv()
{
    if (!RegisteredInstance)
        RaiseOrmvaleError(QStringLiteral("ApplicationKv cannot be located\r\n(in runtime mode exactly one "
                                         "TApplicationKvZQ component has to be created as first component on the "
                                         "main data module of the application)"));
    return *RegisteredInstance;
}

bool ApplicationKvAssigned()
{
    return RegisteredInstance != nullptr;
}

// The mark settings and the grid tool-menu options are created here and owned through unique
// pointers, so they live exactly as long as the instance.
TApplicationKvZQ::TApplicationKvZQ(TComponent* owner)
    : TApplicationKvLightZQ(CheckCanCreate(owner)),
      FDBPopupItems(DefaultPopupItems()),
      FMarkRequiredFields(std::make_unique<TMarkRequiredFieldsZQ>()),
      FOptionsDBGridToolMenu(std::make_unique<TDBGridToolMenuOptionBaseZQ>()),
      FOptionsZQ(DefaultOptions())
{
    if (!RegisteredInstance)
        RegisteredInstance = this;
}

// Only the registered instance unregisters; destroying an extra IDE-host instance touches neither
// the registration nor the destroyed flag.
TApplicationKvZQ::~TApplicationKvZQ()
{
    if (RegisteredInstance == this) {
        RegisteredInstance = nullptr;
        RegisteredInstanceDestroyed = true;
    }
}

void TApplicationKvZQ::Notification(TComponent* component, TOperation operation)
{
    TApplicationKvLightZQ::Notification(component, operation);
}

// The folder name is appended to ApplicationRootPath() as it stands, so the SQL path is that root
// followed by TECH/SQL/.
QString TApplicationKvZQ::ApplicationTechPath() const
{
    return ApplicationRootPath() + QStringLiteral("TECH/");
}

QString TApplicationKvZQ::ApplicationSQLPath() const
{
    return ApplicationTechPath() + QStringLiteral("SQL/");
}

void TApplicationKvZQ::SetColorReadOnly(TColor value)
{
    ChangeSetting(FColorReadOnly, value);
}

void TApplicationKvZQ::SetColorFormEditMode(TColor value)
{
    ChangeSetting(FColorFormEditMode, value);
}

void TApplicationKvZQ::SetColorFormReadOnlyMode(TColor value)
{
    ChangeSetting(FColorFormReadOnlyMode, value);
}

void TApplicationKvZQ::SetColorFormTopPanel(bool value)
{
    ChangeSetting(FColorFormTopPanel, value);
}

// Base settings are read first. Each key's current field value serves as the default, so a missing
// key leaves the field unchanged.
void TApplicationKvZQ::ReadSettings(TRegIniFile& registry)
{
    TApplicationKvLightZQ::ReadSettings(registry);
    FColorReadOnly = registry.ReadInteger(ApplSettingsSection, QStringLiteral("ColorReadOnly"), FColorReadOnly);
    FColorFormEditMode =
        registry.ReadInteger(ApplSettingsSection, QStringLiteral("ColorFormEditMode"), FColorFormEditMode);
    FColorFormReadOnlyMode =
        registry.ReadInteger(ApplSettingsSection, QStringLiteral("ColorFormReadOnlyMode"), FColorFormReadOnlyMode);
    FColorFormTopPanel = registry.ReadBool(ApplSettingsSection, QStringLiteral("ColorFormTopPanel"), FColorFormTopPanel);
}

// Writes the same four keys, in the same section, that ReadSettings reads back.
void TApplicationKvZQ::WriteSettings(TRegIniFile& registry)
{
    TApplicationKvLightZQ::WriteSettings(registry);
    registry.WriteInteger(ApplSettingsSection, QStringLiteral("ColorReadOnly"), FColorReadOnly);
    registry.WriteInteger(ApplSettingsSection, QStringLiteral("ColorFormEditMode"), FColorFormEditMode);
    registry.WriteInteger(ApplSettingsSection, QStringLiteral("ColorFormReadOnlyMode"), FColorFormReadOnlyMode);
    registry.WriteBool(ApplSettingsSection, QStringLiteral("ColorFormTopPanel"), FColorFormTopPanel);
}

// SQL wildcards always count; file wildcards count only with ogQBEWildCards, the same condition
// under which the conversions turn them into SQL ones.
bool TApplicationKvZQ::SQL_HasStringLikePatterns(const QString& str) const
{
    return HasSqlWildcards(str) || (FOptionsZQ.test(ogQBEWildCards) && HasFileWildcards(str));
}

bool TApplicationKvZQ::SQL_IsCharInLikePatterns(QChar ch) const
{
    return ch == u'%' || ch == u'_' || (FOptionsZQ.test(ogQBEWildCards) && (ch == u'*' || ch == u'?'));
}

// A text that held ? or * counts as an explicit pattern and gets no percent signs, even when
// ogQBEWildCards is off and they stay unconverted. Otherwise, with maxLen 10, "abc" becomes "abc%"
// under ogQBERightPercent and "%abc%" with ogQBELeftPercent too. Each sign is added only while the
// length is below maxLen, so "abcd" with maxLen 4 stays as it is.
QString TApplicationKvZQ::SQL_ConvertQBESearchString(const QString& str, int maxLen) const
{
    const bool hadFileWildcards = HasFileWildcards(str);
    QString result = FOptionsZQ.test(ogQBEWildCards) ? FileToSqlWildcards(str) : str;
    if (!hadFileWildcards) {
        if (result.size() < maxLen && FOptionsZQ.test(ogQBERightPercent) && !result.endsWith(u'%'))
            result.append(u'%');
        if (result.size() < maxLen && FOptionsZQ.test(ogQBELeftPercent) && !result.startsWith(u'%'))
            result.prepend(u'%');
    }
    return result;
}

// Unlike the QBE conversion, this appends a trailing percent whatever the options and wildcards:
// "ab*c" with ogQBEWildCards becomes "ab%c%". No sign is added when the text already ends in one
// or has reached maxLen.
QString TApplicationKvZQ::SQL_ConvertAssistSearchString(const QString& str, int maxLen) const
{
    QString result = FOptionsZQ.test(ogQBEWildCards) ? FileToSqlWildcards(str) : str;
    if (result.size() < maxLen && !result.endsWith(u'%'))
        result.append(u'%');
    return result;
}

// The trimmed /IniFile start parameter wins. Without it, the executable's folder and complete base
// name plus .INI are used, so a program tool gives tool.INI beside it. A relative result is then
// prefixed with ApplicationExePath() exactly as that path is answered.
QString TApplicationKvZQ::SecurityIniFileName() const
{
    QString fileName = zqIntrinsicHelper::Trim(StartParamValue(QStringLiteral("/IniFile")));
    if (fileName.isEmpty()) {
        const QFileInfo program(ApplicationExeName());
        fileName = program.path() + u'/' + program.completeBaseName() + QStringLiteral(".INI");
    }
    if (QFileInfo(fileName).isRelative())
        fileName = ApplicationExePath() + fileName;
    return fileName;
}

// Adds nothing beyond the base descriptions unless ogHasSecurityManagement is set. The first ini
// line names the file SecurityIniFileName resolves to, and an empty entry follows it before the
// section description.
void TApplicationKvZQ::AddStartParamDescriptions(QStringList& startParams, QStringList& iniFileDescr)
{
    TApplicationKvLightZQ::AddStartParamDescriptions(startParams, iniFileDescr);
    if (!FOptionsZQ.test(ogHasSecurityManagement))
        return;
    startParams << QStringLiteral("/SetDBAccess\tShow DBUser-/DBPasswort-/ConnectionDefName- dialog")
                << QStringLiteral("/MLog\t\tAlways manual project login")
                << QStringLiteral("/SyncSecAreas\tSynchronise security areas")
                << QStringLiteral(
                       "/SyncSecAreasFull\tSynchronise security areas and deletes all not used security areas from "
                       "database.")
                << QStringLiteral("/IniFile=\t\tDefines the security Ini-file");
    iniFileDescr
        << QStringLiteral("IniFile") + QStringLiteral(": ") + SecurityIniFileName() << QString()
        << QStringLiteral("[Database Access ..] Section to store database and connection information")
        << QStringLiteral("IniFileVersion = Current version number of the Inifile structure")
        << QStringLiteral("DBUserName = Database username") << QStringLiteral("DBPassword = Database password")
        << QStringLiteral("ConnectionDefName = Connection defined as an UDL file")
        << QStringLiteral("ConnectionString = Connection defined as a connection string")
        << QStringLiteral(
               "DBManualLogin = The database username and the database password must be entered manually")
        << QStringLiteral("ForceLogin = Application login mode - MLOG: always login manually; ALOG: always login "
                          "automatically; SCARD: login using a SmartCard; SCARD_MLOG: SCARD or MLOG user can choose; "
                          "NO: standard login mode (tries ALOG then MLOG)")
        << QStringLiteral("EnableInternal = YES if an internal connect is allowed NO otherwise.")
        << QStringLiteral("InternalUserPasswordHash = Encrypted and hashed internal password")
        << QStringLiteral("MinPassWordLength = Minimum password length")
        << QStringLiteral("MaxWrongPasswordTries = 0 for no limit")
        << QStringLiteral("ComplexPasswords = YES if complex passwords are required otherwise NO")
        << QStringLiteral("SCardParamFileName = If login mode is SCARD this entry holds the configuration file for "
                          "the SmartCard reader.")
        << QStringLiteral("SCardWarnCertExpiration = Warn the user xx days before the SmartCard certificate will "
                          "expire. (0 = no warning)")
        << QStringLiteral(
               "SCardWarnRepeatCertExpiration = Repeat the SmartCard certificate expiration warning every xx days.");
}
