/*
 * Loads the SAP Logon landscape XML file into lists of services, message servers and routers.
 * SetFileName triggers Update. Update empties everything, parses the file into a LandscapeContent
 * and moves it into the members only when the whole document is well-formed. A missing file leaves
 * the lists empty, while an unreadable or malformed one throws. Entries with malformed GUID
 * attributes, and message servers or routers with duplicate ids, are skipped and described in the
 * problem list.
 */
#include "zqDruvSapGuiConfiguration.h"

#include "registry/zqRegistryStore.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <functional>

namespace {

// Answers true for empty text too, so callers must check the length first.
bool isAsciiDigits(QStringView text)
{
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Accepts only the 36-character dashed hexadecimal form without braces, with hyphens at indexes 8,
// 13, 18 and 23. Braced or undashed text fails.
bool isGuidText(QStringView text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

// The system number a dispatcher port names: 32NN or the service name sapdpNN.
QString sysNrOfPort(QStringView port)
{
    // Example: "3200" and "sapdp00" both give "00". "32000", "sapdp1x" and "3600" give an empty
    // number.
    for (const QStringView prefix : {QStringView(u"32"), QStringView(u"sapdp")}) {
        if (port.size() == prefix.size() + 2 && port.startsWith(prefix) && isAsciiDigits(port.last(2)))
            return port.last(2).toString();
    }
    return {};
}

struct ServerAddress
{
    QString server;
    QString sysNr;
};

// Examples: "app1:3201" gives app1 and 01, and "[fe80::1]:3202" gives [fe80::1] and 02. "fe80::1"
// and "app1" stay whole with no number. "app1:8080" still cuts the host to app1 but gives an empty
// number.
ServerAddress splitServer(const QString& text)
{
    qsizetype colon = -1;
    if (text.startsWith(u'[')) {
        // [IPv6]:port; the colons inside the brackets belong to the address.
        const qsizetype close = text.indexOf(u']');
        // No closing bracket, nothing after it, or a character other than a colon after it: the
        // whole text is the server.
        if (close < 0 || close + 1 >= text.size() || text.at(close + 1) != u':')
            return {text, {}};
        colon = close + 1;
    } else {
        // No colon, no host before it, or an unbracketed IPv6 address: no port to split off.
        colon = text.lastIndexOf(u':');
        if (colon <= 0 || text.indexOf(u':') != colon)
            return {text, {}};
    }
    // The host keeps its brackets. An empty port after the colon yields an empty number.
    return {text.left(colon), sysNrOfPort(QStringView(text).sliced(colon + 1))};
}

QString joinPath(const QString& folder, const QString& name)
{
    // Avoids a double slash when the folder already ends in one.
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// The folder SAP Logon names in one hive; empty when the key or a string value is not there.
QString sapLogonFolder(zq::platform::RegistryHive hive)
{
    using namespace zq::platform;
    const QString valueName = QStringLiteral("PathConfigFilesLocal");
    try {
        Registry registry(hive, RegistryAccess::ReadOnly);
        if (!registry.openKeyReadOnly(QStringLiteral("Software\\SAP\\SAPLogon\\Options")))
            return {};
        // Only string and expandable string values are read; any other type gives an empty folder.
        const RegistryDataType type = registry.dataType(valueName);
        if (type != RegistryDataType::String && type != RegistryDataType::ExpandString)
            return {};
        return registry.readString(valueName);
    } catch (const RegistryError&) {
        // A damaged hive only costs the default its SAP Logon folder.
        return {};
    }
}

// Example: element "Item", name "Dev" and reason "bad uuid" give: Item "Dev" skipped: bad uuid.
QString problemText(const QString& element, const QString& name, const QString& reason)
{
    return QStringLiteral("%1 \"%2\" skipped: %3.").arg(element, name, reason);
}

} // namespace

// ---- Entries --------------------------------------------------------------------------------------

TDruvSapGuiConfigItemBase::TDruvSapGuiConfigItemBase(const QXmlStreamAttributes& node)
    : FUid(GuidAttribute(node, QStringLiteral("uuid"))), FName(Attribute(node, QStringLiteral("name")))
{
}

// An absent attribute yields an empty string.
QString TDruvSapGuiConfigItemBase::Attribute(const QXmlStreamAttributes& node, const QString& name)
{
    return node.value(name).toString();
}

// An empty or absent attribute gives a null QUuid. Any other text that fails isGuidText throws
// EConvertError, which the readers turn into a problem line.
QUuid TDruvSapGuiConfigItemBase::GuidAttribute(const QXmlStreamAttributes& node, const QString& name)
{
    const QString text = Attribute(node, name);
    if (text.isEmpty())
        return {};
    if (!isGuidText(text))
        throw zq::EConvertError(QStringLiteral("\"%1\" in attribute %2 is not a valid GUID").arg(text, name));
    return QUuid::fromString(text);
}

TDruvSapGuiConfigMessageServer::TDruvSapGuiConfigMessageServer(const QXmlStreamAttributes& node)
    : TDruvSapGuiConfigItemBase(node), FHost(Attribute(node, QStringLiteral("host"))),
      FPort(Attribute(node, QStringLiteral("port")))
{
}

TDruvSapGuiConfigRouter::TDruvSapGuiConfigRouter(const QXmlStreamAttributes& node)
    : TDruvSapGuiConfigItemBase(node), FRouter(Attribute(node, QStringLiteral("router")))
{
}

TDruvSapGuiConfigService::TDruvSapGuiConfigService(const QXmlStreamAttributes& node)
    : TDruvSapGuiConfigItemBase(node)
{
    // The server attribute is split into a host and a system number.
    ServerAddress address = splitServer(Attribute(node, QStringLiteral("server")));
    FServer = std::move(address.server);
    FSysNr = std::move(address.sysNr);
    FMessageServerUid = GuidAttribute(node, QStringLiteral("msid"));
    FRouterUid = GuidAttribute(node, QStringLiteral("routerid"));
    // SAP Logon leaves sncop out for entries without SNC.
    bool ok = false;
    // Example: sncop "9" reads sncname. A missing, blank or non-numeric sncop becomes 0, and any
    // value of 0 or below leaves sncname empty.
    FSncOp = Attribute(node, QStringLiteral("sncop")).trimmed().toInt(&ok, 10);
    if (!ok)
        FSncOp = 0;
    if (FSncOp > 0)
        FSncName = Attribute(node, QStringLiteral("sncname"));
    FSapCodePage = Attribute(node, QStringLiteral("sapcpg"));
    FLocale = Attribute(node, QStringLiteral("clocale"));
    FSystemId = Attribute(node, QStringLiteral("systemid"));
}

// ---- Configuration --------------------------------------------------------------------------------

namespace {

using ServiceList = std::vector<std::unique_ptr<TDruvSapGuiConfigService>>;
template <class T>
using ItemDictionary = std::map<QUuid, std::unique_ptr<T>>;

// What one read of the file gathers; handed over to the configuration only when the whole file
// parsed.
struct LandscapeContent
{
    // Services are kept in file order, and duplicate uids are allowed here.
    ServiceList services;
    ItemDictionary<TDruvSapGuiConfigMessageServer> messageServers;
    ItemDictionary<TDruvSapGuiConfigRouter> routers;
    // One line per entry that was skipped, in file order.
    QStringList problems;

    // Keeps only SAPGUI entries that are not mode 2. A GUID error becomes a problem line instead
    // of failing the read.
    void addService(const QString& element, const QXmlStreamAttributes& node)
    {
        if (node.value(QLatin1String("type")) != u"SAPGUI" || node.value(QLatin1String("mode")) == u"2")
            return;
        try {
            services.push_back(std::make_unique<TDruvSapGuiConfigService>(node));
        } catch (const zq::EConvertError& error) {
            problems.append(problemText(element, node.value(QLatin1String("name")).toString(), error.message()));
        }
    }

    template <class T>
    void addItem(ItemDictionary<T>& dictionary, const QString& element, const QXmlStreamAttributes& node)
    {
        std::unique_ptr<T> item;
        try {
            item = std::make_unique<T>(node);
        } catch (const zq::EConvertError& error) {
            problems.append(problemText(element, node.value(QLatin1String("name")).toString(), error.message()));
            return;
        }
        // An entry without a uuid cannot be referenced by a service, so it is dropped without a
        // problem line.
        if (item->Uid().isNull())
            return;
        // try_emplace leaves an empty slot for a new uid, which is filled just below. For a
        // duplicate uid the first entry stays, and the newcomer is reported and dropped.
        const auto [position, inserted] = dictionary.try_emplace(item->Uid());
        if (inserted) {
            position->second = std::move(item);
        } else {
            problems.append(problemText(element, item->Name(),
                                        QStringLiteral("uuid %1 is already used by \"%2\"")
                                            .arg(item->Uid().toString(QUuid::WithoutBraces), position->second->Name())));
        }
    }
};

using EntryReader = std::function<void(const QString& element, const QXmlStreamAttributes& node)>;

// Reads the children of the current element, each by its attributes; their content is skipped.
void readEntries(QXmlStreamReader& xml, const EntryReader& read)
{
    // readNextStartElement answers false at the parent's end element, so the loop stops at the end
    // of the section.
    while (xml.readNextStartElement()) {
        const QString element = xml.qualifiedName().toString();
        // The attributes are copied before the skip, because skipping moves the reader past the
        // element and its children.
        const QXmlStreamAttributes node = xml.attributes();
        xml.skipCurrentElement();
        read(element, node);
    }
}

// False when the file cannot be opened or is not well-formed XML, wherever the fault lies.
bool readLandscape(const QString& fileName, LandscapeContent& content)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // QXmlStreamReader fetches no DTD and resolves no external entity; an entity reference it
    // cannot expand stays an unresolved token, and internal expansion is bounded by its limit.
    QXmlStreamReader xml(&file);
    // An empty document, or one whose root is not Landscape, gives no entries; its well-formedness
    // still decides the result.
    if (xml.readNextStartElement()) {
        if (xml.qualifiedName() == u"Landscape") {
            bool servicesRead = false;
            bool messageServersRead = false;
            bool routersRead = false;
            // Only the first section of each name is read.
            while (xml.readNextStartElement()) {
                // Sections may come in any order, and sections with other names are skipped whole.
                const QStringView section = xml.qualifiedName();
                if (section == u"Services" && !servicesRead) {
                    servicesRead = true;
                    readEntries(xml, [&](const QString& element, const QXmlStreamAttributes& node) {
                        content.addService(element, node);
                    });
                } else if (section == u"Messageservers" && !messageServersRead) {
                    messageServersRead = true;
                    readEntries(xml, [&](const QString& element, const QXmlStreamAttributes& node) {
                        content.addItem(content.messageServers, element, node);
                    });
                } else if (section == u"Routers" && !routersRead) {
                    routersRead = true;
                    readEntries(xml, [&](const QString& element, const QXmlStreamAttributes& node) {
                        content.addItem(content.routers, element, node);
                    });
                } else {
                    xml.skipCurrentElement();
                }
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    // The rest of the document must be well-formed too.
    while (!xml.atEnd())
        xml.readNext();
    // Any XML error, including a premature end, fails the whole read; Update then discards what
    // was gathered.
    return !xml.hasError();
}

} // namespace

TDruvSapGuiConfiguration::TDruvSapGuiConfiguration() = default;

TDruvSapGuiConfiguration::~TDruvSapGuiConfiguration() = default;

void TDruvSapGuiConfiguration::SetFileName(const QString& value)
{
    // Setting the same name again does not reload; call Update to re-read a changed file.
    if (value == FFileName)
        return;
    FFileName = value;
    Update();
}

void TDruvSapGuiConfiguration::Update()
{
    // Cleared first, so a failed or skipped load leaves empty lists rather than the previous
    // file's entries.
    FServiceList.clear();
    FMessageServerList.clear();
    FRouterList.clear();
    FProblems.clear();
    // No name, or a path that is not a regular file, is not an error: the configuration is simply
    // empty.
    if (FFileName.isEmpty() || !QFileInfo(FFileName).isFile())
        return;
    LandscapeContent content;
    if (!readLandscape(FFileName, content))
        throw EDruvSapGuiConfigException(
            QStringLiteral("Cannot load the SAP GUI landscape configuration file %1.").arg(FFileName));
    FServiceList = std::move(content.services);
    FMessageServerList = std::move(content.messageServers);
    FRouterList = std::move(content.routers);
    FProblems = std::move(content.problems);
}

int TDruvSapGuiConfiguration::ServiceCount() const
{
    return int(FServiceList.size());
}

const TDruvSapGuiConfigService* TDruvSapGuiConfiguration::GetService(int index) const
{
    // Indexes are zero-based; anything outside 0 to ServiceCount()-1 throws EListError.
    if (index < 0 || index >= ServiceCount())
        throw zq::EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FServiceList[std::size_t(index)].get();
}

const TDruvSapGuiConfigMessageServer* TDruvSapGuiConfiguration::FindMessageServer(const QUuid& uid) const
{
    // A null uid never matches, because entries without a uuid are never stored.
    const auto position = FMessageServerList.find(uid);
    return position == FMessageServerList.end() ? nullptr : position->second.get();
}

const TDruvSapGuiConfigRouter* TDruvSapGuiConfiguration::FindRouter(const QUuid& uid) const
{
    const auto position = FRouterList.find(uid);
    return position == FRouterList.end() ? nullptr : position->second.get();
}

QString TDruvSapGuiConfiguration::DefaultFileName()
{
    // Computed once, on the first call, and then reused for the rest of the process.
    static const QString name = GetDefaultFileName();
    return name;
}

QString TDruvSapGuiConfiguration::GetDefaultFileName()
{
    using zq::platform::RegistryHive;
    // The current user's setting is tried before the machine-wide one.
    QString folder = sapLogonFolder(RegistryHive::CurrentUser);
    if (folder.isEmpty())
        folder = sapLogonFolder(RegistryHive::LocalMachine);
    // SAP Logon's own default lies in the roaming profile; its Linux counterpart is the user's
    // configuration folder.
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/SAP/Common");
    // The file name is appended to whichever folder was found, with exactly one slash between
    // them.
    return joinPath(folder, QStringLiteral("SAPUILandscape.xml"));
}
