// Client aliases: the enumeration helpers, the parameter list with its typed views, the
// connection-parameter list, the alias file, and the alias lists.
#include "zqDruvClientAliases.h"
#include "zqDruvClientConnectionInternal.h"
#include "zqDruvClientUtils.h"

#include "inifile/zqIniFile.h"

#include <QCollator>

#include <algorithm>
#include <mutex>

namespace {

// Looks up the text for an enumeration value in a fixed table of N entries, indexed by the value's
// position. A negative value or one at or past N throws DruvConvertEnumError naming the type; for
// example, value 3 against a three-entry table throws.
template <std::size_t N>
QString EnumText(int value, const char* const (&texts)[N], const char* typeName)
{
    if (value < 0 || std::size_t(value) >= N)
        throw DruvConvertEnumError(QString::fromLatin1(typeName));
    return QString::fromLatin1(texts[value]);
}

// Parses in base 10 and assigns only on success. A failed parse, such as "12x", leaves value as
// the caller set it, so callers preset their default before calling.
bool TryToInt(const QString& text, int& value)
{
    bool ok = false;
    const int parsed = text.toInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

// Blanks and control characters at both ends, as the RFC library's parameters are trimmed.
QString TrimLowChars(const QString& text)
{
    // Every character with a code up to and including the blank counts as low: tabs, line breaks
    // and NUL as well as blanks. For example, " \t100\n" gives "100". A text made only of such
    // characters gives an empty string, because begin reaches end.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= u' ')
        --end;
    return text.mid(begin, end - begin);
}

bool HasLineBreak(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

// Only blank and tab count here, unlike TrimLowChars; it is used to check the first and last
// characters of an alias name.
bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// One rule for alias names everywhere: the sections of an INI file are found without regard to
// case, so two aliases whose names differ only in case would share one section.
bool SameAliasName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Names shared by the alias parameters and the INI keys, so reading, writing and the setters use
// the same spelling.
const QString kPasswd = QStringLiteral("PASSWD");
const QString kPasswdCrypt = QStringLiteral("PASSWD_CRYPT");
const QString kOnCce = QStringLiteral("ON_CCE");

// The lock and the slot are function-local statics, created on first use. Together they hold one
// encoder shared by every alias, and both are touched only under this lock.
std::mutex& EncoderLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<IDruvClientPasswordEncoderZQ>& EncoderSlot()
{
    static std::shared_ptr<IDruvClientPasswordEncoderZQ> encoder;
    return encoder;
}

} // namespace

// ---- Enumeration helpers -------------------------------------------------------------------------

QString TDruvConnectionTypeHelperZQ::ToString(TDruvConnectionTypeZQ value)
{
    // The text at position i belongs to the enumeration value i, so this order must follow the
    // enumeration's declaration.
    static const char* const texts[] = {"Application server", "Load balancing", "External server"};
    return EnumText(int(value), texts, "TDruvConnectionTypeZQ");
}

QString TDruvAliasPasswordModeHelperZQ::ToString(TDruvAliasPasswordModeZQ value)
{
    // Unlike EnumText, an out-of-range value throws a plain EDruvExceptionZQ that carries the
    // number instead of the type name.
    static const char* const texts[] = {"Not Save", "Save as Plain Text", "Save as Encrypted Text"};
    if (int(value) < 0 || std::size_t(value) >= std::size(texts))
        throw EDruvExceptionZQ(QStringLiteral("Unexpected value (%1).").arg(int(value)));
    return QString::fromLatin1(texts[value]);
}

QString TDruvUseSapGUIHelperZQ::ToString(TDruvUseSapGUIZQ value)
{
    static const char* const texts[] = {"Off", "Invisible", "On"};
    return EnumText(int(value), texts, "TDruvUseSapGUIZQ");
}

QString TDruvUseSapGUIHelperZQ::ToSAPCode(TDruvUseSapGUIZQ value)
{
    // The enumeration order Off, Invisible, On maps to the SAP codes 0, 2, 1. For example, usgOnZQ
    // at position 2 gives "1", which USE_SAPGUI() reads back as usgOnZQ.
    static const char* const codes[] = {"0", "2", "1"};
    return EnumText(int(value), codes, "TDruvUseSapGUIZQ");
}

QString TDruvSncQopHelperZQ::ToString(TDruvSncQopZQ value)
{
    static const char* const texts[] = {"None", "Sign", "Sign+Encrypt", "Sign+Encryption+Authenticate",
                                        "Defined By Backend System", "Maximum Support Security"};
    return EnumText(int(value), texts, "TDruvSncQopZQ");
}

QString TDruvSncQopHelperZQ::ToSAPCode(TDruvSncQopZQ value)
{
    // The SAP code of each value by position; the fifth and sixth values give "8" and "9", the
    // codes FromInteger recognises.
    static const char* const codes[] = {"0", "1", "2", "3", "8", "9"};
    return EnumText(int(value), codes, "TDruvSncQopZQ");
}

TDruvSncQopZQ TDruvSncQopHelperZQ::FromInteger(int value)
{
    // Maps the SAP codes 1, 2, 3, 8 and 9 to their values; every other number gives qopInvalidZQ.
    switch (value) {
    case 1:
        return qopOpenZQ;
    case 2:
        return qopIntegrityZQ;
    case 3:
        return qopPrivacyZQ;
    case 8:
        return qopDefaultZQ;
    case 9:
        return qopMaxSecurityZQ;
    default:
        return qopInvalidZQ;
    }
}

QString TDruvCharConversionErrorModeHelperZQ::ToString(TDruvCharConversionErrorModeZQ value)
{
    // The texts are the SAP codes themselves. A value outside 0..2 gives "Unknown" instead of
    // throwing.
    static const char* const codes[] = {"0", "1", "2"};
    if (int(value) < 0 || std::size_t(value) >= std::size(codes))
        return QStringLiteral("Unknown");
    return QString::fromLatin1(codes[value]);
}

// Accepts only the numbers 0, 1 and 2. On failure mode is left unchanged, so a default the caller
// preset stays.
bool TDruvCharConversionErrorModeHelperZQ::TryFromString(const QString& text, TDruvCharConversionErrorModeZQ& mode)
{
    int value = 0;
    if (!TryToInt(text, value) || value < 0 || value > 2)
        return false;
    mode = TDruvCharConversionErrorModeZQ(value);
    return true;
}

// ---- The client alias ----------------------------------------------------------------------------

TDruvClientAliasZQ::TDruvClientAliasZQ(TDruvDataFormatProviderRefZQ dataFormatProvider)
    : FDataFormat(std::make_unique<TDruvDataFormatZQ>(std::move(dataFormatProvider)))
{
}

TDruvClientAliasZQ::~TDruvClientAliasZQ() = default;

// Returns a copy of the shared pointer taken under the lock, so the caller keeps the encoder alive
// even if SetPasswordEncoder replaces it meanwhile.
std::shared_ptr<IDruvClientPasswordEncoderZQ> TDruvClientAliasZQ::PasswordEncoder()
{
    std::lock_guard guard(EncoderLock());
    return EncoderSlot();
}

// Replaces the encoder for all aliases; a null pointer removes it. Without an encoder,
// ReadPassword keeps encrypted passwords undecoded, and CheckStorable refuses to save a password
// in encrypted mode.
void TDruvClientAliasZQ::SetPasswordEncoder(std::shared_ptr<IDruvClientPasswordEncoderZQ> encoder)
{
    std::lock_guard guard(EncoderLock());
    EncoderSlot() = std::move(encoder);
}

// Changing and Changed call their handlers only when one is set; SetParameter calls them around
// each change it makes.
void TDruvClientAliasZQ::Changing()
{
    if (FOnChanging)
        FOnChanging(this);
}

void TDruvClientAliasZQ::Changed()
{
    if (FOnChanged)
        FOnChanged(this);
}

// The same handler goes to the owned data format, so changes to the format are reported through
// the alias's handlers as well.
void TDruvClientAliasZQ::SetOnChanging(TNotifyEvent handler)
{
    FOnChanging = handler;
    FDataFormat->SetOnChanging(std::move(handler));
}

void TDruvClientAliasZQ::SetOnChanged(TNotifyEvent handler)
{
    FOnChanged = handler;
    FDataFormat->SetOnChanged(std::move(handler));
}

// Searches linearly and ignores case; gives the index of the first match, or -1 when no name
// matches.
int TDruvClientAliasZQ::IndexOfParameter(const QString& name) const
{
    for (std::size_t i = 0; i < FAliasParameters.size(); ++i) {
        if (FAliasParameters[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QString TDruvClientAliasZQ::Parameter(const QString& name) const
{
    // An absent parameter answers an empty text. The list never holds an empty value, because
    // SetParameter erases a line when it is set empty.
    const int index = IndexOfParameter(name);
    return index < 0 ? QString() : FAliasParameters[std::size_t(index)].Value;
}

// Keeps the rule that no line has an empty value: empty erases the line, and a new line is added
// only for a non-empty value. When nothing would change it returns before any event fires. A new
// line takes the caller's spelling of the name; an update keeps the spelling already stored.
void TDruvClientAliasZQ::SetParameter(const QString& name, const QString& value)
{
    const int index = IndexOfParameter(name);
    if (index < 0 && value.isEmpty())
        return;
    if (index >= 0 && FAliasParameters[std::size_t(index)].Value == value)
        return;
    // A password set anew replaces one that could not be decoded.
    if (name.compare(kPasswd, Qt::CaseInsensitive) == 0)
        FStoredEncryptedPassword.clear();
    // Changing fires before the list is modified and Changed after, so handlers see both the old
    // and the new state.
    Changing();
    if (index < 0)
        FAliasParameters.push_back({name, value});
    else if (value.isEmpty())
        FAliasParameters.erase(FAliasParameters.begin() + index);
    else
        FAliasParameters[std::size_t(index)].Value = value;
    Changed();
}

int TDruvClientAliasZQ::IntegerParameter(const QString& name, int defaultValue) const
{
    // Answers defaultValue when the parameter is absent or not a decimal number; for example,
    // "abc" gives the default.
    int value = defaultValue;
    TryToInt(Parameter(name), value);
    return value;
}

void TDruvClientAliasZQ::SetFlag(const QString& name, bool value)
{
    // On is stored as "1" and off as no line at all.
    SetParameter(name, value ? QStringLiteral("1") : QString());
}

bool TDruvClientAliasZQ::SNC_MODE() const
{
    // Only the low byte counts: "1" reads as on, while "256" reads as off, since 256 & 0xFF is 0.
    return (IntegerParameter(QStringLiteral("SNC_MODE"), 0) & 0xFF) != 0;
}

void TDruvClientAliasZQ::SetSNC_MODE(bool value)
{
    SetFlag(QStringLiteral("SNC_MODE"), value);
}

bool TDruvClientAliasZQ::SNC_SSO() const
{
    return (IntegerParameter(QStringLiteral("SNC_SSO"), 0) & 0xFF) != 0;
}

void TDruvClientAliasZQ::SetSNC_SSO(bool value)
{
    SetFlag(QStringLiteral("SNC_SSO"), value);
}

bool TDruvClientAliasZQ::ABAP_DEBUG() const
{
    return (IntegerParameter(QStringLiteral("ABAP_DEBUG"), 0) & 0xFF) != 0;
}

void TDruvClientAliasZQ::SetABAP_DEBUG(bool value)
{
    SetFlag(QStringLiteral("ABAP_DEBUG"), value);
}

bool TDruvClientAliasZQ::NO_COMPRESSION() const
{
    return (IntegerParameter(QStringLiteral("NO_COMPRESSION"), 0) & 0xFF) != 0;
}

void TDruvClientAliasZQ::SetNO_COMPRESSION(bool value)
{
    SetFlag(QStringLiteral("NO_COMPRESSION"), value);
}

bool TDruvClientAliasZQ::LCHECK() const
{
    // Unlike the other flags, LCHECK defaults to on. An absent line reads as 1, and the setter
    // stores "0" for off and removes the line for on.
    return (IntegerParameter(QStringLiteral("LCHECK"), 1) & 0xFF) != 0;
}

void TDruvClientAliasZQ::SetLCHECK(bool value)
{
    SetParameter(QStringLiteral("LCHECK"), value ? QString() : QStringLiteral("0"));
}

TDruvSncQopZQ TDruvClientAliasZQ::SNC_QOP() const
{
    // An absent or non-numeric value reads as qopDefaultZQ; a number outside 1, 2, 3, 8 and 9
    // reads as qopInvalidZQ.
    int value = 0;
    return TryToInt(Parameter(QStringLiteral("SNC_QOP")), value) ? TDruvSncQopHelperZQ::FromInteger(value)
                                                                  : qopDefaultZQ;
}

void TDruvClientAliasZQ::SetSNC_QOP(TDruvSncQopZQ value)
{
    // The default is stored as no line, so it reads back as qopDefaultZQ through the non-numeric
    // case.
    SetParameter(QStringLiteral("SNC_QOP"), value == qopDefaultZQ ? QString() : TDruvSncQopHelperZQ::ToSAPCode(value));
}

TDruvSapTraceZQ TDruvClientAliasZQ::TRACE() const
{
    return TDruvSapTraceHelperZQ::FromSapCode(Parameter(QStringLiteral("TRACE")));
}

void TDruvClientAliasZQ::SetTRACE(TDruvSapTraceZQ value)
{
    // The no-trace value is stored as no line; every other value is stored as the helper's SAP
    // code.
    SetParameter(QStringLiteral("TRACE"), value == stNoTraceZQ ? QString() : TDruvSapTraceHelperZQ::ToSapCode(value));
}

TDruvUseSapGUIZQ TDruvClientAliasZQ::USE_SAPGUI() const
{
    // Only the codes "2" and "1" are recognised. Any other text, "0" included, reads as off.
    const QString code = Parameter(QStringLiteral("USE_SAPGUI"));
    if (code == u"2")
        return usgInvisibleZQ;
    if (code == u"1")
        return usgOnZQ;
    return usgOffZQ;
}

void TDruvClientAliasZQ::SetUSE_SAPGUI(TDruvUseSapGUIZQ value)
{
    SetParameter(QStringLiteral("USE_SAPGUI"),
                 value == usgOffZQ ? QString() : TDruvUseSapGUIHelperZQ::ToSAPCode(value));
}

TDruvCharConversionErrorModeZQ TDruvClientAliasZQ::ON_CCE() const
{
    // The mode is the error-message mode unless the stored text is one of 0, 1 or 2.
    TDruvCharConversionErrorModeZQ mode = cceErrorMessageZQ;
    TDruvCharConversionErrorModeHelperZQ::TryFromString(Parameter(kOnCce), mode);
    return mode;
}

void TDruvClientAliasZQ::SetON_CCE(TDruvCharConversionErrorModeZQ value)
{
    // In the alias the error-message mode is no line. The file uses other conventions, which
    // ReadFrom and WriteTo translate.
    SetParameter(kOnCce,
                 value == cceErrorMessageZQ ? QString() : TDruvCharConversionErrorModeHelperZQ::ToString(value));
}

// Needs LANG or DEST first. With SNC on, only a partner name is then needed. Otherwise client,
// user and password together suffice, or else a DEST. For example, LANG "EN", CLIENT "100" and a
// USER with no password and no DEST answers false.
bool TDruvClientAliasZQ::IsLoginPossible() const
{
    if (LANG().isEmpty() && DEST().isEmpty())
        return false;
    if (SNC_MODE())
        return !SNC_PARTNERNAME().isEmpty();
    if (!CLIENT().isEmpty() && !USER().isEmpty() && !PASSWD().isEmpty())
        return true;
    return !DEST().isEmpty();
}

void TDruvClientAliasZQ::Clear()
{
    // Password mode and the kept encrypted text are reset without events. Parameter events fire
    // only when there were lines to remove, and the formats return to their defaults.
    FPasswordMode = pmNotSaveZQ;
    FStoredEncryptedPassword.clear();
    if (!FAliasParameters.empty()) {
        Changing();
        FAliasParameters.clear();
        Changed();
    }
    FDataFormat->RestoreDefaults();
}

void TDruvClientAliasZQ::Assign(const TObject* source)
{
    // Assigning an alias to itself would clear it before copying.
    if (source == this)
        return;
    // A null source is accepted: the alias is cleared and stays empty. A source of another class
    // throws before anything is cleared.
    const auto* alias = dynamic_cast<const TDruvClientAliasZQ*>(source);
    if (source && !alias)
        throw zq::EConvertError(QStringLiteral("Cannot assign a %1 to a %2").arg(source->ClassName(), ClassName()));
    Clear();
    if (!alias)
        return;
    // The password mode and the kept encrypted text are copied too, so an undecoded password
    // survives the copy.
    FPasswordMode = alias->FPasswordMode;
    if (!alias->FAliasParameters.empty()) {
        Changing();
        FAliasParameters = alias->FAliasParameters;
        Changed();
    }
    FStoredEncryptedPassword = alias->FStoredEncryptedPassword;
    FDataFormat->Assign(alias->FDataFormat.get());
}

// Only non-empty values of the other alias override; lines it lacks stay as they are. Each
// override goes through SetParameter with its own events, and the password mode is not touched.
void TDruvClientAliasZQ::OverrideBy(const TDruvClientAliasZQ* alias)
{
    if (!alias || alias == this)
        return;
    for (const TParamLine& line : alias->FAliasParameters) {
        if (!line.Value.isEmpty())
            SetParameter(line.Name, line.Value);
    }
    FDataFormat->OverrideBy(alias->FDataFormat.get());
}

void TDruvClientAliasZQ::SetDataFormat(const TDruvDataFormatZQ* value)
{
    // Copies the values into the owned format; the pointer is not kept.
    FDataFormat->Assign(value);
}

TDruvConnectionParamsZQ* TDruvClientAliasZQ::GetConnectionParameters()
{
    // Each call builds a new list and releases the previous one first, so a pointer returned
    // earlier is valid only until the next call.
    FConnectionParameters.reset();
    auto params = std::make_unique<TDruvConnectionParamsZQ>();
    // Each value is trimmed of low characters, falls back to defaultValue when empty, and is
    // skipped when still empty.
    const auto add = [&](const QString& name, const QString& defaultValue = QString()) {
        QString value = TrimLowChars(Parameter(name));
        if (value.isEmpty())
            value = defaultValue;
        if (value.isEmpty())
            return;
        // The RFC library takes each value as it stands: quotes around a value with a blank
        // would become part of it (a password "pass word" would fail the logon).
        params->Add(name, value);
    };
    // This order fixes the order of the resulting list. SNC_MODE itself is passed whether on or
    // off.
    for (const char* name : {"DEST", "CLIENT", "USER", "PASSWD", "LANG", "CODEPAGE", "R3NAME", "MSHOST", "MSSERV",
                             "GROUP", "ASHOST", "SYSNR", "GWHOST", "GWSERV", "TPNAME", "SNC_MODE"})
        add(QString::fromLatin1(name));
    // The SNC details are passed only while SNC_MODE() reads as on.
    if (SNC_MODE()) {
        for (const char* name : {"SNC_QOP", "SNC_MYNAME", "SNC_PARTNERNAME", "SNC_LIB"})
            add(QString::fromLatin1(name));
        // SAP's default for SNC_SSO is on; the alias stores "off" as no line, so it is always passed.
        add(QStringLiteral("SNC_SSO"), QStringLiteral("0"));
    }
    for (const char* name :
         {"TRACE", "ABAP_DEBUG", "USE_SAPGUI", "NO_COMPRESSION", "ON_CCE", "PCS", "SAPROUTER", "LCHECK"})
        add(QString::fromLatin1(name));
    FConnectionParameters = std::move(params);
    return FConnectionParameters.get();
}

// ---- The alias file ------------------------------------------------------------------------------

void TDruvClientAliasZQ::ReadFrom(zq::platform::IniFile& iniFile)
{
    // Every key goes through SetParameter, so an empty result removes an existing line rather than
    // leaving an old value behind.
    const auto read = [&](const char* key) {
        const QString name = QString::fromLatin1(key);
        SetParameter(name, iniFile.readString(FName, name));
    };
    for (const char* key : {"DEST", "CLIENT", "USER"})
        read(key);
    // The password is read between USER and LANG, the same position at which WriteTo writes it.
    ReadPassword(iniFile);
    for (const char* key : {"LANG", "CODEPAGE", "MSHOST", "MSSERV", "R3NAME", "GROUP", "ASHOST", "SYSNR", "GWHOST",
                            "GWSERV", "TPNAME", "SNC_MODE", "SNC_QOP", "SNC_MYNAME", "SNC_PARTNERNAME", "SNC_LIB",
                            "SNC_SSO", "TRACE", "ABAP_DEBUG", "USE_SAPGUI", "NO_COMPRESSION"})
        read(key);
    // An absent ON_CCE key stands for "2", as files have always been read; WriteTo writes "0" for
    // the error-message mode, so every mode comes back unchanged.
    const QString cce = iniFile.readString(FName, kOnCce, QStringLiteral("2"));
    // A text 0..2 goes through SetON_CCE, which stores no line for the error-message mode. An
    // absent key gives "2", the conversion-fault-indicator mode that WriteTo leaves unwritten. Any
    // other text is stored verbatim, and ON_CCE() reads it as the error-message mode.
    TDruvCharConversionErrorModeZQ mode = cceErrorMessageZQ;
    if (TDruvCharConversionErrorModeHelperZQ::TryFromString(cce, mode))
        SetON_CCE(mode);
    else
        SetParameter(kOnCce, cce);
    for (const char* key : {"PCS", "LCHECK", "SAPROUTER"})
        read(key);

    // A number outside an enumeration (a damaged file) reads as auto-detect.
    const auto formatValue = [&](const char* key, int count) {
        // An absent key reads as 0. For example, IntType 5 is outside the three values and also
        // becomes 0.
        const int value = iniFile.readInteger(FName, QString::fromLatin1(key), 0);
        return value >= 0 && value < count ? value : 0;
    };
    FDataFormat->SetIntType(TDruvIntTypeZQ(formatValue("IntType", 3)));
    FDataFormat->SetFloatType(TDruvFloatTypeZQ(formatValue("FloatType", 3)));
    FDataFormat->SetBytesPerChar(TDruvBytesPerCharZQ(formatValue("BytesPerChar", 4)));
    // Runs after all parameters are read, so clearing for the old TYPE acts on the values just
    // read.
    ReadOldSapType(iniFile);
}

void TDruvClientAliasZQ::ReadPassword(zq::platform::IniFile& iniFile)
{
    // Password mode and kept text are reset first, so a section without PASSWD leaves the password
    // unsaved.
    FPasswordMode = pmNotSaveZQ;
    FStoredEncryptedPassword.clear();
    QString password = iniFile.readString(FName, kPasswd);
    if (password.isEmpty())
        return;
    // A PASSWD without any PASSWD_CRYPT value is a plain password; any non-empty PASSWD_CRYPT
    // marks it as encrypted.
    if (iniFile.readString(FName, kPasswdCrypt).isEmpty()) {
        SetParameter(kPasswd, password);
        FPasswordMode = pmSaveZQ;
        return;
    }
    // The encoder copy stays alive for the call; the text in password after DecodePassword becomes
    // PASSWD.
    if (const std::shared_ptr<IDruvClientPasswordEncoderZQ> encoder = PasswordEncoder()) {
        encoder->DecodePassword(password, this);
        SetParameter(kPasswd, password);
    } else {
        // Without an encoder the password cannot be used, but it must not be lost either: it is
        // kept as stored and written back unchanged while no new password is set.
        SetParameter(kPasswd, QString());
        // Assigned after SetParameter, which clears the kept text whenever it changes PASSWD; the
        // reverse order would lose it.
        FStoredEncryptedPassword = password;
    }
    FPasswordMode = pmSaveEncryptedZQ;
}

void TDruvClientAliasZQ::ReadOldSapType(zq::platform::IniFile& iniFile)
{
    // Only the first character of TYPE is examined; for example, "B" selects the message-server
    // type.
    const QString type = iniFile.readString(FName, QStringLiteral("TYPE"));
    if (type.isEmpty())
        return;
    TDruvConnectionTypeZQ connectionType;
    switch (type[0].unicode()) {
    case u'2':
    case u'3':
    case u'A':
        connectionType = ctApplicationServerZQ;
        break;
    case u'B':
        connectionType = ctMessageServerZQ;
        break;
    case u'E':
        connectionType = ctGatewayZQ;
        break;
    default:
        // No connection type is defined for it: the parameters stay as read.
        return;
    }
    TDruvClientAliasHelperZQ::ClearUnusedParameters(*this, connectionType);
}

void TDruvClientAliasZQ::CheckStorable() const
{
    // An INI section name is framed by brackets on one line, and IsBlank rejects a blank or tab at
    // either end. So a name with a bracket or a line break, or one with a blank or tab at either
    // end, could not be read back as the same section.
    const bool badName = FName.isEmpty() || FName.contains(u'[') || FName.contains(u']') || HasLineBreak(FName)
                         || IsBlank(FName.front()) || IsBlank(FName.back());
    if (badName)
        throw EDruvExceptionZQ(
            QStringLiteral("Alias name '%1' cannot be stored: a name must not be empty, begin or end with a blank, "
                           "or contain \"[\", \"]\" or a line break.")
                .arg(FName));
    for (const TParamLine& line : FAliasParameters) {
        if (HasLineBreak(line.Value))
            throw EDruvExceptionZQ(
                QStringLiteral("The value of %1 in alias '%2' cannot be stored: it contains a line break.")
                    .arg(line.Name, FName));
    }
    // Encrypted mode needs an encoder only when there is a PASSWD to encode. With PASSWD empty,
    // the kept text is written as it was read.
    if (FPasswordMode == pmSaveEncryptedZQ && !PASSWD().isEmpty() && !PasswordEncoder())
        throw EDruvExceptionZQ(
            QStringLiteral("The password of alias '%1' cannot be saved encrypted: no password encoder is set.")
                .arg(FName));
}

void TDruvClientAliasZQ::WriteTo(zq::platform::IniFile& iniFile)
{
    // All checks run before the first key is written, so a refused alias leaves the file's section
    // as it was.
    CheckStorable();
    // The password is encoded before the first key is written, so an encoder's failure or an
    // unstorable result leaves the section untouched.
    QString password;
    bool encrypted = false;
    switch (FPasswordMode) {
    case pmNotSaveZQ:
        break;
    case pmSaveZQ:
        password = PASSWD();
        break;
    case pmSaveEncryptedZQ:
        password = PASSWD();
        encrypted = true;
        // In encrypted mode an empty PASSWD means no new password was set, so the text kept by
        // ReadPassword is written back unchanged.
        if (password.isEmpty())
            password = FStoredEncryptedPassword;
        else
            PasswordEncoder()->EncodePassword(password, this);
        break;
    }
    // CheckStorable has already checked the parameter values; this catches the encoder's output
    // and the kept text.
    if (HasLineBreak(password))
        throw EDruvExceptionZQ(
            QStringLiteral("The password of alias '%1' cannot be stored: the encoded text contains a line break.")
                .arg(FName));

    bool written = false;
    // Empty values are skipped; written records whether any key reached the section.
    const auto write = [&](const QString& key, const QString& value) {
        if (value.isEmpty())
            return;
        iniFile.writeString(FName, key, value);
        written = true;
    };
    const auto writeStored = [&](std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            const QString name = QString::fromLatin1(key);
            write(name, Parameter(name));
        }
    };
    writeStored({"DEST", "CLIENT", "USER"});
    // PASSWD_CRYPT is written only together with a non-empty encrypted password, and ReadPassword
    // treats any non-empty PASSWD_CRYPT as encrypted.
    if (encrypted && !password.isEmpty())
        write(kPasswdCrypt, QStringLiteral("TRUE"));
    write(kPasswd, password);
    writeStored({"LANG", "CODEPAGE", "MSHOST", "MSSERV", "R3NAME", "GROUP", "ASHOST", "SYSNR", "GWHOST", "GWSERV",
                 "TPNAME"});
    // The SNC keys are written only while SNC is on. ReadFrom reads them regardless, so turning
    // SNC off drops them from the file on the next write.
    if (SNC_MODE())
        writeStored({"SNC_MODE", "SNC_QOP", "SNC_MYNAME", "SNC_PARTNERNAME", "SNC_LIB", "SNC_SSO"});
    writeStored({"TRACE", "ABAP_DEBUG", "USE_SAPGUI", "NO_COMPRESSION", "PCS", "LCHECK", "SAPROUTER"});
    // The file codes: "0" for the error-message mode, "1" for the compatible-character mode, and
    // no key for the conversion-fault-indicator mode, which ReadFrom reads back as "2".
    switch (ON_CCE()) {
    case cceErrorMessageZQ:
        write(kOnCce, QStringLiteral("0"));
        break;
    case cceCompatibleCharZQ:
        write(kOnCce, QStringLiteral("1"));
        break;
    case cceConversionFaultIndicatorZQ:
        break; // the absent key
    }
    const auto writeFormat = [&](const char* key, int value) {
        // Zero, the default that ReadFrom falls back to, is not written.
        if (value == 0)
            return;
        iniFile.writeInteger(FName, QString::fromLatin1(key), value);
        written = true;
    };
    writeFormat("IntType", int(FDataFormat->IntType()));
    writeFormat("FloatType", int(FDataFormat->FloatType()));
    writeFormat("BytesPerChar", int(FDataFormat->BytesPerChar()));
    // A section without keys is not written at all, and the alias would vanish from its file:
    // the key that an absent ON_CCE stands for keeps it.
    if (!written)
        iniFile.writeString(FName, kOnCce, QStringLiteral("2"));
}

// ---- Alias lists ---------------------------------------------------------------------------------

TDruvClientCustomAliasListZQ::TDruvClientCustomAliasListZQ()
    : FFileName(zqDruvClientInternal::ConfiguredAliasFileName())
{
}

TDruvClientCustomAliasListZQ::~TDruvClientCustomAliasListZQ() = default;

void TDruvClientCustomAliasListZQ::SetActive(bool value)
{
    // Opens or closes only on a real change of state.
    if (value == FActive)
        return;
    if (value)
        Open();
    else
        Close();
}

void TDruvClientCustomAliasListZQ::Open()
{
    if (FActive)
        return;
    // Only the section names are read; each entry gets its alias object later, from GetAlias.
    const QStringList names = CreateRegIni()->readSections();
    FList.clear();
    FList.reserve(std::size_t(names.size()));
    for (const QString& name : names)
        FList.push_back({name, nullptr});
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names are sorted ignoring case; the stable sort keeps the file's order for names the
    // collator ranks equal.
    std::stable_sort(FList.begin(), FList.end(),
                     [&](const TEntry& a, const TEntry& b) { return collator.compare(a.Text, b.Text) < 0; });
    FActive = true;
}

void TDruvClientCustomAliasListZQ::Close()
{
    if (!FActive)
        return;
    // Destroys every loaded alias, so pointers returned by GetAlias or Add become invalid.
    FList.clear();
    FActive = false;
}

const TDruvClientCustomAliasListZQ::TEntry& TDruvClientCustomAliasListZQ::Entry(int index) const
{
    // Throws EListError for a negative index or one at or past the entry count.
    if (index < 0 || std::size_t(index) >= FList.size())
        throw zq::EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FList[std::size_t(index)];
}

int TDruvClientCustomAliasListZQ::IndexOfAlias(const TDruvClientAliasZQ* alias) const
{
    // Matches by pointer identity only; a null alias never matches and answers -1.
    for (std::size_t i = 0; i < FList.size(); ++i) {
        if (alias && FList[i].Alias.get() == alias)
            return int(i);
    }
    return -1;
}

QString TDruvClientCustomAliasListZQ::GetOriginalNames(int index) const
{
    return Entry(index).Text;
}

QString TDruvClientCustomAliasListZQ::GetName(int index) const
{
    const TEntry& entry = Entry(index);
    // A loaded alias answers its current name, which may be a rename not yet stored; otherwise the
    // stored section name in Text.
    return entry.Alias ? entry.Alias->Name() : entry.Text;
}

TDruvClientAliasZQ* TDruvClientCustomAliasListZQ::GetAlias(int index)
{
    const TEntry& entry = Entry(index);
    if (entry.Alias)
        return entry.Alias.get();
    auto alias = std::make_unique<TDruvClientAliasZQ>();
    alias->SetName(entry.Text);
    alias->SetOriginalName(entry.Text);
    // A fresh IniFile is opened for each access; a missing section leaves an alias with only its
    // name set.
    const std::unique_ptr<zq::platform::IniFile> storage = CreateRegIni();
    if (storage->sectionExists(entry.Text))
        alias->ReadFrom(*storage);
    // Attached only once read: an alias whose reading failed is read again on the next access.
    FList[std::size_t(index)].Alias = std::move(alias);
    return FList[std::size_t(index)].Alias.get();
}

TDruvClientAliasZQ* TDruvClientCustomAliasListZQ::Add()
{
    // A new entry has no stored name and no section until Modify writes it; Cancel removes it
    // again.
    FList.push_back({QString(), std::make_unique<TDruvClientAliasZQ>()});
    return FList.back().Alias.get();
}

void TDruvClientCustomAliasListZQ::Modify(TDruvClientAliasZQ* alias)
{
    if (!alias)
        return;
    // Another entry's stored name counts as well as its current one: the section of an alias
    // renamed but not yet stored still holds its values, and storing the rename erases it.
    for (std::size_t i = 0; i < FList.size(); ++i) {
        const TEntry& entry = FList[i];
        if (entry.Alias.get() == alias)
            continue;
        if (SameAliasName(GetName(int(i)), alias->Name())
            || (!entry.Text.isEmpty() && SameAliasName(entry.Text, alias->Name())))
            throw EDruvExceptionZQ(QStringLiteral("Alias name '%1' is not unique.").arg(alias->Name()));
    }
    // The uniqueness check runs even for an alias not in this list, which is then neither written
    // nor changed.
    const int index = IndexOfAlias(alias);
    if (index < 0)
        return;
    alias->CheckStorable();
    // Erasing the old section and writing the new one are saved together, so a failure keeps
    // the alias as it was stored.
    const std::unique_ptr<zq::platform::IniFile> storage = CreateRegIni();
    // When the stored name equals the new one, the section is still erased and rewritten, so keys
    // the alias no longer holds disappear.
    if (!alias->OriginalName().isEmpty() && storage->sectionExists(alias->OriginalName()))
        storage->eraseSection(alias->OriginalName());
    alias->WriteTo(*storage);
    Save(*storage);
    // The names are updated only after Save succeeds, so after a failure OriginalName still names
    // the stored section.
    alias->SetOriginalName(alias->Name());
    FList[std::size_t(index)].Text = alias->Name();
}

void TDruvClientCustomAliasListZQ::Delete(TDruvClientAliasZQ*& alias)
{
    const int index = IndexOfAlias(alias);
    if (index < 0)
        return;
    // An alias never stored has no section to erase; erasing the entry destroys the alias, and the
    // caller's pointer is set null.
    if (const QString section = alias->OriginalName(); !section.isEmpty()) {
        const std::unique_ptr<zq::platform::IniFile> storage = CreateRegIni();
        if (storage->sectionExists(section)) {
            storage->eraseSection(section);
            Save(*storage);
        }
    }
    FList.erase(FList.begin() + index);
    alias = nullptr;
}

void TDruvClientCustomAliasListZQ::Cancel(TDruvClientAliasZQ*& alias)
{
    const int index = IndexOfAlias(alias);
    if (index < 0)
        return;
    // An alias never stored is discarded. A stored one takes its stored name again and is read
    // back from its section.
    if (alias->OriginalName().isEmpty()) {
        FList.erase(FList.begin() + index);
        alias = nullptr;
        return;
    }
    const QString section = FList[std::size_t(index)].Text;
    alias->SetName(section);
    alias->SetOriginalName(section);
    const std::unique_ptr<zq::platform::IniFile> storage = CreateRegIni();
    if (storage->sectionExists(section))
        alias->ReadFrom(*storage);
}

TDruvClientAliasZQ* TDruvClientCustomAliasListZQ::FindAlias(const QString& name)
{
    // Compares current names ignoring case and loads the matching alias when needed; answers null
    // when none matches.
    for (std::size_t i = 0; i < FList.size(); ++i) {
        if (SameAliasName(GetName(int(i)), name))
            return GetAlias(int(i));
    }
    return nullptr;
}

TDruvClientAliasZQ* TDruvClientCustomAliasListZQ::AliasByName(const QString& name)
{
    if (TDruvClientAliasZQ* alias = FindAlias(name))
        return alias;
    // Like FindAlias, but a missing name throws instead of answering null.
    throw EDruvExceptionZQ(QStringLiteral("Alias name '%1' was not found.").arg(name));
}

void TDruvClientCustomAliasListZQ::Save(zq::platform::IniFile& storage)
{
    // The file may hold passwords: a new one is owner-only.
    storage.setNewFileMode(zq::platform::NewFileMode::OwnerOnly);
    storage.updateFile();
}

std::unique_ptr<zq::platform::IniFile> TDruvClientFileAliasListZQ::CreateRegIni() const
{
    // Opens the alias file by name afresh on each call, so every operation sees the file as it
    // currently is on disk.
    return std::make_unique<zq::platform::IniFile>(FileName());
}
