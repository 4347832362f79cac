#pragma once
// Client aliases and alias lists: the enumerations of the client side with their helpers, the
// named set of logon parameters that becomes the RFC library's connection-parameter list, and the
// lists of aliases kept in an INI file (one section per alias).

#include "zqDruvCore.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#pragma GCC visibility push(default)

namespace zq::platform {
class IniFile;
}

class TDruvClientAliasZQ;

// ---- Enumerations of the client side --------------------------------------------------------------

/// The client enumerations, with Qt metadata so the form streaming can name them.
namespace zqDruvClientEnums {
Q_NAMESPACE

enum TDruvConnectionTypeZQ { ctApplicationServerZQ, ctMessageServerZQ, ctGatewayZQ };
Q_ENUM_NS(TDruvConnectionTypeZQ)
enum TDruvAliasPasswordModeZQ { pmNotSaveZQ, pmSaveZQ, pmSaveEncryptedZQ };
Q_ENUM_NS(TDruvAliasPasswordModeZQ)
enum TDruvUseSapGUIZQ { usgOffZQ, usgInvisibleZQ, usgOnZQ };
Q_ENUM_NS(TDruvUseSapGUIZQ)
enum TDruvSncQopZQ { qopInvalidZQ, qopOpenZQ, qopIntegrityZQ, qopPrivacyZQ, qopDefaultZQ, qopMaxSecurityZQ };
Q_ENUM_NS(TDruvSncQopZQ)
enum TDruvCharConversionErrorModeZQ { cceErrorMessageZQ, cceCompatibleCharZQ, cceConversionFaultIndicatorZQ };
Q_ENUM_NS(TDruvCharConversionErrorModeZQ)

} // namespace zqDruvClientEnums

using zqDruvClientEnums::TDruvAliasPasswordModeZQ;
using zqDruvClientEnums::TDruvCharConversionErrorModeZQ;
using zqDruvClientEnums::TDruvConnectionTypeZQ;
using zqDruvClientEnums::TDruvSncQopZQ;
using zqDruvClientEnums::TDruvUseSapGUIZQ;
using enum zqDruvClientEnums::TDruvConnectionTypeZQ;
using enum zqDruvClientEnums::TDruvAliasPasswordModeZQ;
using enum zqDruvClientEnums::TDruvUseSapGUIZQ;
using enum zqDruvClientEnums::TDruvSncQopZQ;
using enum zqDruvClientEnums::TDruvCharConversionErrorModeZQ;

struct TDruvConnectionTypeHelperZQ
{
    /// "Application server", "Load balancing", "External server".
    [[nodiscard]] static QString ToString(TDruvConnectionTypeZQ value);
};

struct TDruvAliasPasswordModeHelperZQ
{
    /// "Not Save", "Save as Plain Text", "Save as Encrypted Text"; raises EDruvExceptionZQ
    /// "Unexpected value (%d)." for a value outside the enumeration.
    [[nodiscard]] static QString ToString(TDruvAliasPasswordModeZQ value);
};

struct TDruvUseSapGUIHelperZQ
{
    /// "Off", "Invisible", "On".
    [[nodiscard]] static QString ToString(TDruvUseSapGUIZQ value);
    /// "0", "2", "1": the RFC library's code for invisible is 2, for visible 1.
    [[nodiscard]] static QString ToSAPCode(TDruvUseSapGUIZQ value);
};

struct TDruvSncQopHelperZQ
{
    /// "None", "Sign", "Sign+Encrypt", "Sign+Encryption+Authenticate", "Defined By Backend System",
    /// "Maximum Support Security".
    [[nodiscard]] static QString ToString(TDruvSncQopZQ value);
    /// "0", "1", "2", "3", "8", "9".
    [[nodiscard]] static QString ToSAPCode(TDruvSncQopZQ value);
    /// 1, 2, 3, 8 and 9 give their level; every other number gives qopInvalidZQ.
    [[nodiscard]] static TDruvSncQopZQ FromInteger(int value);
};

struct TDruvCharConversionErrorModeHelperZQ
{
    /// "0", "1", "2"; "Unknown" for a value outside the enumeration.
    [[nodiscard]] static QString ToString(TDruvCharConversionErrorModeZQ value);
    /// A text that is the integer 0, 1 or 2 gives its mode; otherwise false and mode is untouched.
    static bool TryFromString(const QString& text, TDruvCharConversionErrorModeZQ& mode);
};

// ---- Password encoder -----------------------------------------------------------------------------

/// Encrypts and decrypts the passwords of alias files; the application supplies one (the library
/// has no built-in key). Each method rewrites the password in place and may raise.
class IDruvClientPasswordEncoderZQ
{
public:
    virtual ~IDruvClientPasswordEncoderZQ() = default;
    virtual void EncodePassword(QString& password, TDruvClientAliasZQ* alias) = 0;
    virtual void DecodePassword(QString& password, TDruvClientAliasZQ* alias) = 0;
};

// ---- The client alias -----------------------------------------------------------------------------

/// A named set of logon parameters with a password mode and a data format. Every logon parameter
/// lives only in an ordered list of name=value lines (names without regard to case, one line per
/// non-empty value); the typed properties are views over text codes, and storing a type's default
/// removes the line. The alias owns its data format and the last connection-parameter list.
/// Thread rule: an alias belongs to one thread at a time; the class-wide encoder slot is locked.
class TDruvClientAliasZQ : public TObject
{
    Q_GADGET
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(TDruvConnectionParamsZQ* ConnectionParameters READ GetConnectionParameters STORED false)
    Q_PROPERTY(zqDruvClientEnums::TDruvAliasPasswordModeZQ PasswordMode READ PasswordMode WRITE SetPasswordMode)
    Q_CLASSINFO("PasswordMode.Default", "pmNotSaveZQ")
    Q_PROPERTY(TDruvDataFormatZQ* DataFormat READ DataFormat WRITE SetDataFormat)
    // The logon parameters stream as the nested value of a connection component's Params; the
    // password never does: a form file is no place for a secret (the login or the alias supplies it).
    Q_PROPERTY(QString DEST READ DEST WRITE SetDEST)
    Q_PROPERTY(QString CLIENT READ CLIENT WRITE SetCLIENT)
    Q_PROPERTY(QString USER READ USER WRITE SetUSER)
    Q_PROPERTY(QString PASSWD READ PASSWD WRITE SetPASSWD STORED false)
    Q_PROPERTY(QString LANG READ LANG WRITE SetLANG)
    Q_PROPERTY(QString CODEPAGE READ CODEPAGE WRITE SetCODEPAGE)
    Q_PROPERTY(QString R3NAME READ R3NAME WRITE SetR3NAME)
    Q_PROPERTY(QString MSHOST READ MSHOST WRITE SetMSHOST)
    Q_PROPERTY(QString MSSERV READ MSSERV WRITE SetMSSERV)
    Q_PROPERTY(QString GROUP READ GROUP WRITE SetGROUP)
    Q_PROPERTY(QString ASHOST READ ASHOST WRITE SetASHOST)
    Q_PROPERTY(QString SYSNR READ SYSNR WRITE SetSYSNR)
    Q_PROPERTY(QString GWHOST READ GWHOST WRITE SetGWHOST)
    Q_PROPERTY(QString GWSERV READ GWSERV WRITE SetGWSERV)
    Q_PROPERTY(QString TPNAME READ TPNAME WRITE SetTPNAME)
    Q_PROPERTY(bool SNC_MODE READ SNC_MODE WRITE SetSNC_MODE)
    Q_CLASSINFO("SNC_MODE.Default", "False")
    Q_PROPERTY(zqDruvClientEnums::TDruvSncQopZQ SNC_QOP READ SNC_QOP WRITE SetSNC_QOP)
    Q_CLASSINFO("SNC_QOP.Default", "qopDefaultZQ")
    Q_PROPERTY(QString SNC_MYNAME READ SNC_MYNAME WRITE SetSNC_MYNAME)
    Q_PROPERTY(QString SNC_PARTNERNAME READ SNC_PARTNERNAME WRITE SetSNC_PARTNERNAME)
    Q_PROPERTY(QString SNC_LIB READ SNC_LIB WRITE SetSNC_LIB)
    Q_PROPERTY(bool SNC_SSO READ SNC_SSO WRITE SetSNC_SSO)
    Q_CLASSINFO("SNC_SSO.Default", "False")
    Q_PROPERTY(TStreamedTrace TRACE READ StreamedTRACE WRITE SetStreamedTRACE)
    Q_CLASSINFO("TRACE.Default", "stNoTraceZQ")
    Q_PROPERTY(bool ABAP_DEBUG READ ABAP_DEBUG WRITE SetABAP_DEBUG)
    Q_CLASSINFO("ABAP_DEBUG.Default", "False")
    Q_PROPERTY(zqDruvClientEnums::TDruvUseSapGUIZQ USE_SAPGUI READ USE_SAPGUI WRITE SetUSE_SAPGUI)
    Q_CLASSINFO("USE_SAPGUI.Default", "usgOffZQ")
    Q_PROPERTY(bool NO_COMPRESSION READ NO_COMPRESSION WRITE SetNO_COMPRESSION)
    Q_CLASSINFO("NO_COMPRESSION.Default", "False")
    Q_PROPERTY(zqDruvClientEnums::TDruvCharConversionErrorModeZQ ON_CCE READ ON_CCE WRITE SetON_CCE)
    Q_CLASSINFO("ON_CCE.Default", "cceErrorMessageZQ")
    Q_PROPERTY(QString PCS READ PCS WRITE SetPCS)
    Q_PROPERTY(bool LCHECK READ LCHECK WRITE SetLCHECK)
    Q_CLASSINFO("LCHECK.Default", "True")
    Q_PROPERTY(QString SAPROUTER READ SAPROUTER WRITE SetSAPROUTER)

public:
    /// The data format is created over the provider (may be null: the alias lists pass none). A
    /// connection that owns the alias may pass a non-owning reference to itself.
    explicit TDruvClientAliasZQ(TDruvDataFormatProviderRefZQ dataFormatProvider = {});
    ~TDruvClientAliasZQ() override;
    TDruvClientAliasZQ(const TDruvClientAliasZQ&) = delete;
    TDruvClientAliasZQ& operator=(const TDruvClientAliasZQ&) = delete;

    // -- the password encoder of the process (none by default)
    [[nodiscard]] static std::shared_ptr<IDruvClientPasswordEncoderZQ> PasswordEncoder();
    static void SetPasswordEncoder(std::shared_ptr<IDruvClientPasswordEncoderZQ> encoder);

    /// False without LANG and DEST; with SNC on, whether SNC_PARTNERNAME is set; else whether
    /// CLIENT, USER and PASSWD are all set, or else DEST.
    [[nodiscard]] bool IsLoginPossible() const;
    /// Password mode pmNotSaveZQ, no parameters, data format defaults; Name and OriginalName stay.
    void Clear();
    /// A null source clears; another alias is copied (password mode, parameter lines in order,
    /// assigned data-format values; not Name and OriginalName); any other class raises
    /// zq::EConvertError "Cannot assign a %s to a %s" and leaves the alias unchanged.
    void Assign(const TObject* source);
    /// Every non-empty parameter of the other alias and its assigned data-format values win; a
    /// parameter the other lacks or has empty stays. Nothing for a null alias.
    void OverrideBy(const TDruvClientAliasZQ* alias);
    /// The RFC library's parameter list rebuilt now, in the fixed order of logon parameters, each
    /// value trimmed and otherwise as it stands (never quoted); owned by the alias and valid until
    /// the next request or the alias's destruction.
    TDruvConnectionParamsZQ* GetConnectionParameters();
    TDruvConnectionParamsZQ* ConnectionParameters() { return GetConnectionParameters(); }

    [[nodiscard]] const QString& Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    /// The section name under which the alias was last read or stored; empty when never stored.
    [[nodiscard]] const QString& OriginalName() const { return FOriginalName; }
    void SetOriginalName(const QString& value) { FOriginalName = value; }
    [[nodiscard]] TDruvAliasPasswordModeZQ PasswordMode() const { return FPasswordMode; }
    void SetPasswordMode(TDruvAliasPasswordModeZQ value) { FPasswordMode = value; }
    [[nodiscard]] TDruvDataFormatZQ* DataFormat() const { return FDataFormat.get(); }
    /// Assigns the given format's values into the alias's own format.
    void SetDataFormat(const TDruvDataFormatZQ* value);

    /// Fired before and after every change of the parameter list (sender: the alias) and of a
    /// data-format value (sender: the format). Setting installs the handler on both.
    [[nodiscard]] const TNotifyEvent& OnChanging() const { return FOnChanging; }
    void SetOnChanging(TNotifyEvent handler);
    [[nodiscard]] const TNotifyEvent& OnChanged() const { return FOnChanged; }
    void SetOnChanged(TNotifyEvent handler);

    // -- text parameters: the line's value, empty when absent
    [[nodiscard]] QString DEST() const { return Parameter(QStringLiteral("DEST")); }
    void SetDEST(const QString& value) { SetParameter(QStringLiteral("DEST"), value); }
    [[nodiscard]] QString CLIENT() const { return Parameter(QStringLiteral("CLIENT")); }
    void SetCLIENT(const QString& value) { SetParameter(QStringLiteral("CLIENT"), value); }
    [[nodiscard]] QString USER() const { return Parameter(QStringLiteral("USER")); }
    void SetUSER(const QString& value) { SetParameter(QStringLiteral("USER"), value); }
    [[nodiscard]] QString PASSWD() const { return Parameter(QStringLiteral("PASSWD")); }
    void SetPASSWD(const QString& value) { SetParameter(QStringLiteral("PASSWD"), value); }
    [[nodiscard]] QString LANG() const { return Parameter(QStringLiteral("LANG")); }
    void SetLANG(const QString& value) { SetParameter(QStringLiteral("LANG"), value); }
    [[nodiscard]] QString CODEPAGE() const { return Parameter(QStringLiteral("CODEPAGE")); }
    void SetCODEPAGE(const QString& value) { SetParameter(QStringLiteral("CODEPAGE"), value); }
    [[nodiscard]] QString R3NAME() const { return Parameter(QStringLiteral("R3NAME")); }
    void SetR3NAME(const QString& value) { SetParameter(QStringLiteral("R3NAME"), value); }
    [[nodiscard]] QString MSHOST() const { return Parameter(QStringLiteral("MSHOST")); }
    void SetMSHOST(const QString& value) { SetParameter(QStringLiteral("MSHOST"), value); }
    [[nodiscard]] QString MSSERV() const { return Parameter(QStringLiteral("MSSERV")); }
    void SetMSSERV(const QString& value) { SetParameter(QStringLiteral("MSSERV"), value); }
    [[nodiscard]] QString GROUP() const { return Parameter(QStringLiteral("GROUP")); }
    void SetGROUP(const QString& value) { SetParameter(QStringLiteral("GROUP"), value); }
    [[nodiscard]] QString ASHOST() const { return Parameter(QStringLiteral("ASHOST")); }
    void SetASHOST(const QString& value) { SetParameter(QStringLiteral("ASHOST"), value); }
    [[nodiscard]] QString SYSNR() const { return Parameter(QStringLiteral("SYSNR")); }
    void SetSYSNR(const QString& value) { SetParameter(QStringLiteral("SYSNR"), value); }
    [[nodiscard]] QString GWHOST() const { return Parameter(QStringLiteral("GWHOST")); }
    void SetGWHOST(const QString& value) { SetParameter(QStringLiteral("GWHOST"), value); }
    [[nodiscard]] QString GWSERV() const { return Parameter(QStringLiteral("GWSERV")); }
    void SetGWSERV(const QString& value) { SetParameter(QStringLiteral("GWSERV"), value); }
    [[nodiscard]] QString TPNAME() const { return Parameter(QStringLiteral("TPNAME")); }
    void SetTPNAME(const QString& value) { SetParameter(QStringLiteral("TPNAME"), value); }
    [[nodiscard]] QString SNC_MYNAME() const { return Parameter(QStringLiteral("SNC_MYNAME")); }
    void SetSNC_MYNAME(const QString& value) { SetParameter(QStringLiteral("SNC_MYNAME"), value); }
    [[nodiscard]] QString SNC_PARTNERNAME() const { return Parameter(QStringLiteral("SNC_PARTNERNAME")); }
    void SetSNC_PARTNERNAME(const QString& value) { SetParameter(QStringLiteral("SNC_PARTNERNAME"), value); }
    [[nodiscard]] QString SNC_LIB() const { return Parameter(QStringLiteral("SNC_LIB")); }
    void SetSNC_LIB(const QString& value) { SetParameter(QStringLiteral("SNC_LIB"), value); }
    [[nodiscard]] QString PCS() const { return Parameter(QStringLiteral("PCS")); }
    void SetPCS(const QString& value) { SetParameter(QStringLiteral("PCS"), value); }
    [[nodiscard]] QString SAPROUTER() const { return Parameter(QStringLiteral("SAPROUTER")); }
    void SetSAPROUTER(const QString& value) { SetParameter(QStringLiteral("SAPROUTER"), value); }

    // -- typed parameters, stored as text codes
    /// "1" when true; false removes the line. Read: true when the number's lowest byte is non-zero.
    [[nodiscard]] bool SNC_MODE() const;
    void SetSNC_MODE(bool value);
    [[nodiscard]] bool SNC_SSO() const;
    void SetSNC_SSO(bool value);
    [[nodiscard]] bool ABAP_DEBUG() const;
    void SetABAP_DEBUG(bool value);
    [[nodiscard]] bool NO_COMPRESSION() const;
    void SetNO_COMPRESSION(bool value);
    /// True (no line, or a number whose lowest byte is non-zero) by default; false stores "0".
    [[nodiscard]] bool LCHECK() const;
    void SetLCHECK(bool value);
    /// qopDefaultZQ when absent or no number; storing qopDefaultZQ removes the line.
    [[nodiscard]] TDruvSncQopZQ SNC_QOP() const;
    void SetSNC_QOP(TDruvSncQopZQ value);
    /// stNoTraceZQ removes the line; the others store "1" to "3".
    [[nodiscard]] TDruvSapTraceZQ TRACE() const;
    void SetTRACE(TDruvSapTraceZQ value);
    /// usgOffZQ removes the line; invisible stores "2", on "1".
    [[nodiscard]] TDruvUseSapGUIZQ USE_SAPGUI() const;
    void SetUSE_SAPGUI(TDruvUseSapGUIZQ value);
    /// cceErrorMessageZQ is the absent line (so the RFC library's own default applies); the other
    /// modes store "1" and "2". An unparsable line reads as cceErrorMessageZQ.
    [[nodiscard]] TDruvCharConversionErrorModeZQ ON_CCE() const;
    void SetON_CCE(TDruvCharConversionErrorModeZQ value);
    /// TRACE under names that a form can hold.
    enum class TStreamedTrace { stNoTraceZQ, stBriefZQ, stVerboseZQ, stFullTraceZQ };
    Q_ENUM(TStreamedTrace)
    [[nodiscard]] TStreamedTrace StreamedTRACE() const { return TStreamedTrace(TRACE()); }
    void SetStreamedTRACE(TStreamedTrace value) { SetTRACE(TDruvSapTraceZQ(value)); }

    // -- the alias file (one section named Name)
    /// Reads every key of the section; a key absent from the file removes its parameter. A
    /// PASSWD marked PASSWD_CRYPT is decoded by the encoder; without one it is kept as stored
    /// (mode pmSaveEncryptedZQ, PASSWD empty) so that WriteTo can put it back unchanged. An absent
    /// ON_CCE key reads as "2", as alias files have always been read.
    void ReadFrom(zq::platform::IniFile& iniFile);
    /// Writes the non-empty keys in the file's order; never deletes a key (the caller erases the
    /// section first). ON_CCE is written as "0" or "1", and left out for the fault indicator, so
    /// every mode reads back unchanged; when no other key is written, the fault indicator's "2"
    /// is, so that the section exists. Checks everything before writing: raises EDruvExceptionZQ
    /// for a name or value the file cannot hold and for a new password to encrypt without an
    /// encoder.
    void WriteTo(zq::platform::IniFile& iniFile);
    /// The legacy key TYPE: its first character picks a connection type whose unused parameters
    /// are removed; any other first character leaves the parameters as read.
    void ReadOldSapType(zq::platform::IniFile& iniFile);

private:
    friend struct TDruvClientAliasHelperZQ;
    friend class TDruvClientCustomAliasListZQ;

    struct TParamLine
    {
        QString Name;
        QString Value;
    };

    [[nodiscard]] int IndexOfParameter(const QString& name) const;
    [[nodiscard]] QString Parameter(const QString& name) const;
    /// The one change-detecting setter: an absent name with an empty value adds nothing, a new
    /// name is appended, an equal value fires no event, an empty value removes the line.
    void SetParameter(const QString& name, const QString& value);
    void SetFlag(const QString& name, bool value);
    [[nodiscard]] int IntegerParameter(const QString& name, int defaultValue) const;
    /// Raises EDruvExceptionZQ when WriteTo would refuse the alias: a name or value that would
    /// break the file's sections and keys, a new password to encrypt without an encoder.
    void CheckStorable() const;
    void ReadPassword(zq::platform::IniFile& iniFile);
    void Changing();
    void Changed();

    std::vector<TParamLine> FAliasParameters;
    std::unique_ptr<TDruvConnectionParamsZQ> FConnectionParameters;
    QString FName;
    TDruvAliasPasswordModeZQ FPasswordMode = pmNotSaveZQ;
    std::unique_ptr<TDruvDataFormatZQ> FDataFormat;
    QString FOriginalName;
    /// An encrypted password read without an encoder, exactly as stored; written back while
    /// PASSWD stays empty, so a file is never stripped of a password it could not decode.
    QString FStoredEncryptedPassword;
    TNotifyEvent FOnChanging;
    TNotifyEvent FOnChanged;
};

// ---- Alias lists ----------------------------------------------------------------------------------

class TDruvClientCustomAliasListZQ;
/// The class of an alias list: a factory of new, inactive lists.
using TDruvCustomAliasListClassZQ = std::function<std::unique_ptr<TDruvClientCustomAliasListZQ>()>;

/// The aliases stored in one file: the section names sorted at Open, each alias loaded on first
/// access and owned by the list (callers go through Delete or Cancel, never free one). Every
/// storage operation works on a storage object made for it and saved at its end, so a failed
/// operation leaves the file as it was. Alias names are unique without regard to case, as the
/// sections of the file are. Thread rule: a list belongs to one thread at a time.
class TDruvClientCustomAliasListZQ : public TObject
{
public:
    /// Empty and inactive; FileName from the configured default alias file.
    TDruvClientCustomAliasListZQ();
    ~TDruvClientCustomAliasListZQ() override;
    TDruvClientCustomAliasListZQ(const TDruvClientCustomAliasListZQ&) = delete;
    TDruvClientCustomAliasListZQ& operator=(const TDruvClientCustomAliasListZQ&) = delete;

    [[nodiscard]] const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& value) { FFileName = value; }
    [[nodiscard]] bool Active() const { return FActive; }
    void SetActive(bool value);
    /// Reads and sorts the section names (a missing file is an empty list); nothing when active.
    void Open();
    /// Discards every loaded alias and every entry, also added ones never stored.
    void Close();

    [[nodiscard]] int GetCount() const { return int(FList.size()); }
    [[nodiscard]] int Count() const { return GetCount(); }
    /// The entry's stored section name (empty for an alias added and not yet stored).
    [[nodiscard]] QString GetOriginalNames(int index) const;
    /// The loaded alias's current Name, else the stored text; never loads the alias.
    [[nodiscard]] QString GetName(int index) const;
    /// The entry's alias, loaded from its section on first access.
    [[nodiscard]] TDruvClientAliasZQ* GetAlias(int index);

    /// A new empty alias at the end of the list; nothing is stored.
    TDruvClientAliasZQ* Add();
    /// Stores the alias under its Name (erasing the section it was stored under before). Raises
    /// "Alias name '%s' is not unique." when another entry has the name, as its current or its
    /// stored name, in any letter case, and the alias's storability errors, before anything is
    /// written.
    void Modify(TDruvClientAliasZQ* alias);
    /// Erases the alias's stored section, frees it and sets the reference to null; nothing for an
    /// alias the list does not hold.
    void Delete(TDruvClientAliasZQ*& alias);
    /// A stored alias gets back its stored name and values; an added one is freed (reference null).
    void Cancel(TDruvClientAliasZQ*& alias);
    /// The first entry whose name equals the given one without regard to case, loaded; or null.
    [[nodiscard]] TDruvClientAliasZQ* FindAlias(const QString& name);
    /// FindAlias, or raises EDruvExceptionZQ "Alias name '%s' was not found.".
    [[nodiscard]] TDruvClientAliasZQ* AliasByName(const QString& name);

protected:
    /// A new storage object over FileName, owned by the caller.
    [[nodiscard]] virtual std::unique_ptr<zq::platform::IniFile> CreateRegIni() const = 0;

private:
    struct TEntry
    {
        QString Text;
        std::unique_ptr<TDruvClientAliasZQ> Alias;
    };

    [[nodiscard]] const TEntry& Entry(int index) const;
    [[nodiscard]] int IndexOfAlias(const TDruvClientAliasZQ* alias) const;
    /// Writes the storage's changes to its file; a file created here is readable by its owner only.
    static void Save(zq::platform::IniFile& storage);

    std::vector<TEntry> FList;
    QString FFileName;
    bool FActive = false;
};

/// The alias list over an INI file. A file the list creates is readable by its owner only (it
/// may hold passwords); a file that exists keeps the permissions its owner gave it.
class TDruvClientFileAliasListZQ : public TDruvClientCustomAliasListZQ
{
protected:
    [[nodiscard]] std::unique_ptr<zq::platform::IniFile> CreateRegIni() const override;
};

#pragma GCC visibility pop
