#pragma once
// The registration parameters of one server connection, each of which a switch of the process
// command line can override.

#include "zqDruvCore.h"

#include <QStringList>

#include <memory>
#include <optional>

#pragma GCC visibility push(default)

/// Either a destination of the RFC library's configuration file (IniDest) or gateway host,
/// gateway service and program id, plus trace level and SNC settings. Setting IniDest clears the
/// three gateway values and setting one of those clears IniDest. The connection parameters are
/// built on first request and kept until a value changes.
///
/// Switches: "-D" DEST, "-g" GWHOST, "-x" GWSERV, "-a" PROGRAM_ID, "-t" TRACE, "-L" SNC_LIB,
/// "-S" SNC_MYNAME. An argument matches a switch when it equals it (the value is "1") or starts
/// with it (case-sensitive), the rest being the value ("-aZ_SRV"; no blank in between); the first
/// matching argument wins. The standard options of Qt's GUI applications are never switches:
/// an argument equal to such an option ("-geometry", "-title", "-style", ...) or the option
/// followed by "=" ("-style=fusion") is skipped, and so is the value argument that follows an
/// option given without "=" when the option takes a value ("-title -aX" sets nothing).
/// With a switch the value replaces the property's; without one the property's value is sent
/// when not empty; a DEST (from either) suppresses GWHOST, GWSERV and PROGRAM_ID.
class TDruvServerCommandLineZQ : public TObject
{
public:
    TDruvServerCommandLineZQ();
    ~TDruvServerCommandLineZQ() override;

    [[nodiscard]] const QString& IniDest() const { return FIniDest; }
    void SetIniDest(const QString& value);
    [[nodiscard]] const QString& PROGID() const { return FPROGID; }
    void SetPROGID(const QString& value);
    [[nodiscard]] const QString& GWHOST() const { return FGWHOST; }
    void SetGWHOST(const QString& value);
    [[nodiscard]] const QString& GWSERV() const { return FGWSERV; }
    void SetGWSERV(const QString& value);
    [[nodiscard]] TDruvSapTraceZQ TRACE() const { return FTRACE; }
    void SetTRACE(TDruvSapTraceZQ value);
    [[nodiscard]] const QString& SNC_LIB() const { return FSNC_LIB; }
    void SetSNC_LIB(const QString& value);
    [[nodiscard]] const QString& SNC_MYNAME() const { return FSNC_MYNAME; }
    void SetSNC_MYNAME(const QString& value);

    /// Copies the seven values (without the clearing rules of the setters).
    void Assign(const TDruvServerCommandLineZQ& source);
    /// Reader of the streamed property "RFC_TRACE" of older forms: true is full trace, false none.
    void ReadRfcTrace(bool value);

    /// The parameters for RfcRegisterServer, owned by this object; valid until a value changes.
    [[nodiscard]] TDruvConnectionParamsZQ* ConnectionParameters();

    /// The arguments scanned for switches, without the program name: the process's own unless
    /// set here.
    [[nodiscard]] QStringList Arguments() const;
    void SetArguments(std::optional<QStringList> arguments);

private:
    /// Drops the cached parameters.
    void Changed();
    /// The value of the first argument that matches the switch; none without a match.
    [[nodiscard]] std::optional<QString> SwitchValue(const QStringList& arguments, const QString& name) const;

    QString FIniDest;
    QString FPROGID;
    QString FGWHOST;
    QString FGWSERV;
    TDruvSapTraceZQ FTRACE = stNoTraceZQ;
    QString FSNC_MYNAME;
    QString FSNC_LIB;
    std::unique_ptr<TDruvConnectionParamsZQ> FConnectionParams;
    std::optional<QStringList> FArguments;
};

#pragma GCC visibility pop
