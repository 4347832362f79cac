#pragma once
// SAP GUI's landscape file (SAPUILandscape.xml) read into its connection entries ("services"),
// message servers and routers, for the explorer's import of connection aliases.
//
// Reading. The file is read with QXmlStreamReader: no DTD is fetched, no external entity is
// resolved and nothing goes to the network. Under the top-level element Landscape, the children
// of the first Services, Messageservers and Routers elements are read by their attributes (an
// absent attribute reads as empty text); a document with another top-level element gives empty
// lists. Services keep file order; only those of type "SAPGUI" whose mode is not "2" are read.
//
// Bad entries. An entry with a malformed GUID, and a message server or router whose uuid repeats
// an earlier one, is skipped; the rest of the file is read and Problems() names every skipped
// entry, one line each. A message server or router without uuid is not kept: the empty GUID
// names no entry (a service with an empty msid uses its own server and system number).
//
// Threads: one configuration belongs to one thread (the UI thread). DefaultFileName() may be
// called from any thread.

#include "host/zqHostExceptions.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <QXmlStreamAttributes>

#include <map>
#include <memory>
#include <vector>

/// The reader's own error: a landscape file that exists but cannot be parsed.
class EDruvSapGuiConfigException : public zq::Exception
{
public:
    using zq::Exception::Exception;
};

/// What every entry of the file has: its GUID (attribute uuid) and its name.
/// A GUID attribute holds the 36 characters of a GUID without braces; empty text is the empty
/// GUID, anything else raises zq::EConvertError naming the attribute.
class TDruvSapGuiConfigItemBase
{
public:
    [[nodiscard]] const QUuid& Uid() const { return FUid; }
    [[nodiscard]] const QString& Name() const { return FName; }

protected:
    explicit TDruvSapGuiConfigItemBase(const QXmlStreamAttributes& node);
    ~TDruvSapGuiConfigItemBase() = default;
    TDruvSapGuiConfigItemBase(const TDruvSapGuiConfigItemBase&) = default;
    TDruvSapGuiConfigItemBase& operator=(const TDruvSapGuiConfigItemBase&) = default;

    [[nodiscard]] static QString Attribute(const QXmlStreamAttributes& node, const QString& name);
    [[nodiscard]] static QUuid GuidAttribute(const QXmlStreamAttributes& node, const QString& name);

private:
    QUuid FUid;
    QString FName;
};

/// An element of Messageservers: host and port of a system's message server.
class TDruvSapGuiConfigMessageServer final : public TDruvSapGuiConfigItemBase
{
public:
    explicit TDruvSapGuiConfigMessageServer(const QXmlStreamAttributes& node);

    [[nodiscard]] const QString& Host() const { return FHost; }
    [[nodiscard]] const QString& Port() const { return FPort; }

private:
    QString FHost;
    QString FPort;
};

/// An element of Routers: a SAP router string.
class TDruvSapGuiConfigRouter final : public TDruvSapGuiConfigItemBase
{
public:
    explicit TDruvSapGuiConfigRouter(const QXmlStreamAttributes& node);

    [[nodiscard]] const QString& Router() const { return FRouter; }

private:
    QString FRouter;
};

/// An element of Services: one connection entry of SAP Logon.
///
/// The attribute server is split at its last ":" into host and port, and the system number is
/// taken from the port:
///   "host:3200"     -> Server "host", SysNr "00"   (dispatcher port 32NN)
///   "host:sapdp00"  -> Server "host", SysNr "00"   (dispatcher service name sapdpNN)
///   "host:3600"     -> Server "host", SysNr empty  (any other port)
///   "[fd00::1]:3201"-> Server "[fd00::1]", SysNr "01" (a bracketed IPv6 address)
///   "host", "[fd00::1]", "fd00::1", ":3200" -> kept whole, SysNr empty (no port, an unbracketed
///                      IPv6 address, no host)
/// For an entry that uses a message server, server holds the logon group and is kept whole.
///
/// SncOp is sncop as a decimal integer; an absent or non-numeric value is 0 (no SNC). SncName is
/// read only when SncOp is greater than 0.
class TDruvSapGuiConfigService final : public TDruvSapGuiConfigItemBase
{
public:
    explicit TDruvSapGuiConfigService(const QXmlStreamAttributes& node);

    [[nodiscard]] const QString& Server() const { return FServer; }
    [[nodiscard]] const QString& SysNr() const { return FSysNr; }
    [[nodiscard]] const QUuid& MessageServerUid() const { return FMessageServerUid; }
    [[nodiscard]] const QUuid& RouterUid() const { return FRouterUid; }
    [[nodiscard]] qint32 SncOp() const { return FSncOp; }
    [[nodiscard]] const QString& SncName() const { return FSncName; }
    [[nodiscard]] const QString& SystemId() const { return FSystemId; }
    [[nodiscard]] const QString& SapCodePage() const { return FSapCodePage; }
    [[nodiscard]] const QString& Locale() const { return FLocale; }

private:
    QString FServer;
    QString FSysNr;
    QUuid FMessageServerUid;
    QUuid FRouterUid;
    QString FSncName;
    qint32 FSncOp = 0;
    QString FSystemId;
    QString FSapCodePage;
    QString FLocale;
};

/// The entries of one landscape file. Created empty; SetFileName reads the file when the name
/// changes, Update reads it again. The configuration owns its entries; the pointers it hands out
/// stay valid until the next Update or its destruction.
class TDruvSapGuiConfiguration final
{
public:
    TDruvSapGuiConfiguration();
    ~TDruvSapGuiConfiguration();
    TDruvSapGuiConfiguration(const TDruvSapGuiConfiguration&) = delete;
    TDruvSapGuiConfiguration& operator=(const TDruvSapGuiConfiguration&) = delete;

    [[nodiscard]] const QString& FileName() const { return FFileName; }
    /// Stores a different name and calls Update; the same name does nothing.
    void SetFileName(const QString& value);

    /// Clears the entries and the problems, then reads the file. An empty name or a missing file
    /// leaves everything empty. A file that cannot be parsed raises EDruvSapGuiConfigException
    /// "Cannot load the SAP GUI landscape configuration file <name>." and leaves everything empty.
    void Update();

    /// One line per entry that the last Update skipped: element, name and reason.
    [[nodiscard]] const QStringList& Problems() const { return FProblems; }

    [[nodiscard]] int ServiceCount() const;
    /// The service at index in file order; an index outside the list raises zq::EListError.
    [[nodiscard]] const TDruvSapGuiConfigService* GetService(int index) const;
    /// The entry with that GUID; null when there is none (always for the empty GUID).
    [[nodiscard]] const TDruvSapGuiConfigMessageServer* FindMessageServer(const QUuid& uid) const;
    [[nodiscard]] const TDruvSapGuiConfigRouter* FindRouter(const QUuid& uid) const;

    /// GetDefaultFileName as it was at the first call; computed once per process.
    [[nodiscard]] static QString DefaultFileName();
    /// Where SAP Logon keeps the landscape file: the folder of the string value
    /// PathConfigFilesLocal under Software\SAP\SAPLogon\Options, in the current user's hive,
    /// else in the local machine's; without one, the folder SAP/Common in the user's
    /// configuration folder ($XDG_CONFIG_HOME, else ~/.config). Joined with "SAPUILandscape.xml".
    /// An empty value, a value of another type or an unreadable hive counts as no value.
    [[nodiscard]] static QString GetDefaultFileName();

private:
    std::vector<std::unique_ptr<TDruvSapGuiConfigService>> FServiceList;
    std::map<QUuid, std::unique_ptr<TDruvSapGuiConfigMessageServer>> FMessageServerList;
    std::map<QUuid, std::unique_ptr<TDruvSapGuiConfigRouter>> FRouterList;
    QStringList FProblems;
    QString FFileName;
};
