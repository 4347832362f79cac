/*
 * Tests the component library with gtest: ownership and the order of frees, deferred frees inside
 * calls and across threads, free notification, naming rules, owner lists, root lookup, two-phase
 * construction, Assign, and reading and writing forms in text and binary. The fixture classes
 * below append what happens to them to one shared journal, in order. Each test compares the
 * journal, or a filtered part of it, with the sequence the library must produce. SetUp registers
 * the fixture classes so the form reader can create them by class name. form() and conn1With()
 * build CR LF form texts, and round trips are compared byte for byte.
 */
#include "components/zqComponent.h"
#include "components/zqComponentClasses.h"
#include "components/zqComponentStreaming.h"
#include "forms/zqFormBinary.h"
#include "forms/zqFormConvert.h"
#include "forms/zqFormText.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <ostream>
#include <typeindex>

using namespace Qt::StringLiterals;
using namespace zq::platform;

// Used by gtest to print QString values in failure messages as their text in double quotes.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// ---- Fixture components ----------------------------------------------------------------------------

// What the fixtures did, in order.
static QStringList& journal()
{
    // A function-local static, so every fixture and every test in the process shares one list.
    // SetUp clears it, and tests clear it again after their own setup so only the steps under test
    // are compared.
    static QStringList entries;
    return entries;
}

// Takes the name from the Qt meta-object, which is the most derived class that declares Q_OBJECT.
// Notification entries therefore name the fixture class, not TComponent.
static QString classOf(const TComponent* component)
{
    return QString::fromLatin1(component->metaObject()->className());
}

namespace fx {
// Gives namespace fx a meta-object, so the enum and flags below carry their keys. Properties of
// these types can then be read and written by name, such as mdFast or [opTrace, opCache].
Q_NAMESPACE

enum TMode : std::uint8_t { mdOff, mdSlow, mdFast };
// The keys are what the form text holds. An unknown key such as mdWarp makes reading fail with
// "Invalid property value".
Q_ENUM_NS(TMode)

enum TOption { opTrace = 0x1, opCompress = 0x2, opCache = 0x4 };
// A set of the values below, written in text as a list of keys: opTrace | opCache (0x5) is written
// [opTrace, opCache], and an empty set is written [].
Q_DECLARE_FLAGS(TOptions, TOption)
Q_FLAG_NS(TOptions)

} // namespace fx
// Lets fx::opTrace | fx::opCache produce an fx::TOptions, as the loading test compares.
Q_DECLARE_OPERATORS_FOR_FLAGS(fx::TOptions)

// A persistent value held by a component: a stored test, a default, a legacy name and a property
// written by code.
class TFixtureSettings : public TPersistent
{
    // A gadget, not a QObject, so its properties are reached through its static meta-object; SetUp
    // registers it with RegisterPersistentGadget. Mode.Stored names IsModeStored, which decides
    // whether Mode is written. Level.Default "3" equals m_level's start, so a Level of 3 is not
    // written. OldFlag and OldMode are accepted when read and never written.
    Q_GADGET
    Q_PROPERTY(fx::TMode Mode READ Mode WRITE SetMode)
    Q_PROPERTY(int Level READ Level WRITE SetLevel)
    Q_CLASSINFO("Mode.Stored", "IsModeStored")
    Q_CLASSINFO("Level.Default", "3")
    Q_CLASSINFO("ReadOnlyLegacyProperties", "OldFlag, OldMode")

public:
    [[nodiscard]] fx::TMode Mode() const { return m_mode; }
    // Also records that the mode was set, so IsModeStored has the writer save Mode even when it is
    // mdOff, the start value (fullForm keeps "Settings.Mode = mdOff"). An object whose mode was
    // never set writes no Mode line.
    void SetMode(fx::TMode value)
    {
        m_mode = value;
        m_modeSet = true;
    }
    [[nodiscard]] int Level() const { return m_level; }
    void SetLevel(int value) { m_level = value; }
    // Note has no Q_PROPERTY; it is streamed only through DefineProperties below.
    [[nodiscard]] const QString& Note() const { return m_note; }
    // Q_INVOKABLE so the meta-object can call it by the name given in Mode.Stored.
    Q_INVOKABLE [[nodiscard]] bool IsModeStored() const { return m_modeSet; }

    // Copies every field, m_modeSet included, so the copy saves the same lines as its source. Any
    // other source goes to TPersistent::Assign; a null source does too, because dynamic_cast of a
    // null pointer gives null. There it raises EConvertError, e.g. "Cannot assign a nil to a
    // TFixtureSettings".
    void Assign(const TPersistent* source) override
    {
        const auto* other = dynamic_cast<const TFixtureSettings*>(source);
        if (!other) {
            TPersistent::Assign(source);
            return;
        }
        m_mode = other->m_mode;
        m_modeSet = other->m_modeSet;
        m_level = other->m_level;
        m_note = other->m_note;
    }

    // Defines Note as an extra property with a reader lambda and a writer lambda. The last
    // argument makes it written only when non-empty. It appears in text as Settings.Note and is
    // matched without regard to case when read (Settings.NOTE in the legacy test).
    void DefineProperties(TFiler& filer) override
    {
        filer.DefineProperty(u"Note"_s, [this](TReader& reader) { m_note = reader.ReadString(); },
                             [this](TWriter& writer) { writer.WriteString(m_note); }, !m_note.isEmpty());
    }

private:
    // mdOff; together with m_modeSet it decides whether Mode is saved.
    fx::TMode m_mode = fx::mdOff;
    bool m_modeSet = false;
    // Equals the declared Level.Default of "3", so an untouched Level is not saved.
    int m_level = 3;
    QString m_note;
};

// A component with one property of each kind the streaming handles: string, integers, enumeration,
// flags, double, persistent sub-object, string list, byte array, a boolean applied after loading,
// and a read-only Status. Port and Mode declare defaults equal to their field starts, so a new
// connection saves neither. Retries and Options declare none, so they are always saved ("Retries =
// 0", "Options = []"). WaitCursor is read and dropped.
class TFixtureConnection : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Host READ Host WRITE SetHost)
    Q_PROPERTY(int Port READ Port WRITE SetPort)
    Q_PROPERTY(int Retries READ Retries WRITE SetRetries)
    Q_PROPERTY(fx::TMode Mode READ Mode WRITE SetMode)
    Q_PROPERTY(fx::TOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(double Ratio READ Ratio WRITE SetRatio)
    Q_PROPERTY(TFixtureSettings* Settings READ Settings WRITE SetSettings)
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
    Q_PROPERTY(QByteArray Blob READ Blob WRITE SetBlob)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(QString Status READ Status)
    Q_CLASSINFO("Port.Default", "3300")
    Q_CLASSINFO("Mode.Default", "mdSlow")
    Q_CLASSINFO("Active.Default", "False")
    Q_CLASSINFO("ReadOnlyLegacyProperties", "WaitCursor")

public:
    explicit TFixtureConnection(TComponent* owner) : TComponent(owner) {}

    [[nodiscard]] QString Host() const { return m_host; }
    void SetHost(const QString& value) { m_host = value; }
    [[nodiscard]] int Port() const { return m_port; }
    void SetPort(int value) { m_port = value; }
    [[nodiscard]] int Retries() const { return m_retries; }
    void SetRetries(int value) { m_retries = value; }
    [[nodiscard]] fx::TMode Mode() const { return m_mode; }
    void SetMode(fx::TMode value) { m_mode = value; }
    [[nodiscard]] fx::TOptions Options() const { return m_options; }
    void SetOptions(fx::TOptions value) { m_options = value; }
    [[nodiscard]] double Ratio() const { return m_ratio; }
    void SetRatio(double value) { m_ratio = value; }
    // Returns the object the connection owns; the reader and writer reach Settings.Mode,
    // Settings.Level and Settings.Note through it.
    [[nodiscard]] TFixtureSettings* Settings() const { return m_settings.get(); }
    // Copies through Assign instead of taking the pointer, so m_settings stays the connection's
    // own object and is never replaced.
    void SetSettings(const TFixtureSettings* value) { m_settings->Assign(value); }
    [[nodiscard]] QStringList Lines() const { return m_lines; }
    void SetLines(const QStringList& value) { m_lines = value; }
    [[nodiscard]] QByteArray Blob() const { return m_blob; }
    void SetBlob(const QByteArray& value) { m_blob = value; }
    [[nodiscard]] bool Active() const { return m_active; }
    // A form's value takes effect in Loaded, once every other property is in place.
    void SetActive(bool value)
    {
        // Outside loading the value takes effect at once. In the test where another component's
        // Loaded raises, Conn1 still ends active because its own Loaded still runs.
        if (ComponentState().testFlag(csLoading))
            m_streamedActive = value;
        else
            m_active = value;
    }
    // Has no WRITE, so a form line "Status = 'on'" fails with "Property Status is read-only", and
    // the writer never saves it.
    [[nodiscard]] QString Status() const { return m_active ? u"on"_s : u"off"_s; }

    // Calls the base first, then adds "Connected" with a reader only and false for writing. A
    // legacy "Connected = True" is read through SetActive and saved as "Active = True". A
    // non-boolean such as 1 fails with "Invalid property value".
    void DefineProperties(TFiler& filer) override
    {
        TComponent::DefineProperties(filer);
        filer.DefineProperty(u"Connected"_s, [this](TReader& reader) { SetActive(reader.ReadBoolean()); }, {},
                             false);
    }

protected:
    // Records the destruction with the name, so tests can check the order in which an owner frees
    // its components.
    ~TFixtureConnection() override { journal().append(u"~Connection "_s + Name()); }

    // Runs the base first. SetActive checks csLoading, so the parked value is assigned to m_active
    // only once the base Loaded has ended loading; called earlier, it would only be parked again.
    void Loaded() override
    {
        TComponent::Loaded();
        journal().append(u"Loaded "_s + Name());
        SetActive(m_streamedActive);
    }

private:
    QString m_host;
    // 3300, matching Port.Default, so an unchanged port is not saved.
    int m_port = 3300;
    int m_retries = 0;
    // mdSlow, matching Mode.Default.
    fx::TMode m_mode = fx::mdSlow;
    fx::TOptions m_options;
    double m_ratio = 0;
    // Made with each connection and never null, so SetSettings and the reader can always
    // dereference it.
    std::unique_ptr<TFixtureSettings> m_settings = std::make_unique<TFixtureSettings>();
    QStringList m_lines;
    QByteArray m_blob;
    bool m_active = false;
    // Holds a value read while loading until Loaded applies it.
    bool m_streamedActive = false;
};

// Uses a connection: a reference with free notification, and a state applied in Loaded.
class TFixtureClient : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(TFixtureConnection* Connection READ Connection WRITE SetConnection)
    Q_PROPERTY(bool Prepared READ Prepared WRITE SetPrepared)
    Q_CLASSINFO("Prepared.Default", "False")

public:
    explicit TFixtureClient(TComponent* owner) : TComponent(owner) {}

    [[nodiscard]] TFixtureConnection* Connection() const { return m_connection; }
    // Returns early for the same value, so setting it again adds no second link. It drops the free
    // link to the old connection and links the new one, so Notification can clear the pointer when
    // the connection goes. It records csReading: the reader assigns references while reading, and
    // fullForm's Client1 sees it set.
    void SetConnection(TFixtureConnection* value)
    {
        if (value == m_connection)
            return;
        if (m_connection)
            m_connection->RemoveFreeNotification(this);
        m_connection = value;
        m_connectedWhileReading = ComponentState().testFlag(csReading);
        if (value)
            value->FreeNotification(this);
    }
    [[nodiscard]] bool Prepared() const { return m_prepared; }
    // While loading the value is parked for Loaded. Otherwise Prepared can only become true while
    // a connection is set, so the parked value applied in Loaded holds once the reference has been
    // resolved.
    void SetPrepared(bool value)
    {
        if (ComponentState().testFlag(csLoading))
            m_streamedPrepared = value;
        else
            m_prepared = value && m_connection;
    }
    [[nodiscard]] bool ConnectedWhileReading() const { return m_connectedWhileReading; }

protected:
    ~TFixtureClient() override { journal().append(u"~Client "_s + Name()); }

    // The entry names the connection's Host when one is set. "Loaded Client1 sees sap.example"
    // shows that Conn1, later in the form, was already read and referenced before Client1's Loaded
    // ran.
    void Loaded() override
    {
        TComponent::Loaded();
        journal().append(u"Loaded "_s + Name() + (m_connection ? u" sees "_s + m_connection->Host() : QString()));
        SetPrepared(m_streamedPrepared);
    }

    // Calls the base first. When its connection is removed, it logs with the name and class, which
    // are still readable at that point, and nulls the pointer so it never dangles.
    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation == opRemove && component == m_connection) {
            journal().append(u"%1 drops %2 (%3)"_s.arg(Name(), component->Name(), classOf(component)));
            m_connection = nullptr;
        }
    }

private:
    TFixtureConnection* m_connection = nullptr;
    bool m_prepared = false;
    bool m_streamedPrepared = false;
    // True when SetConnection last ran while csReading was set.
    bool m_connectedWhileReading = false;
};

// The root of the fixtures. It logs Loaded, its destruction, and every opRemove it hears; as owner
// it hears each of its components go, e.g. "Form1 loses Conn1 (TFixtureConnection)".
class TFixtureForm : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER m_caption)

public:
    explicit TFixtureForm(TComponent* owner) : TComponent(owner) {}

protected:
    ~TFixtureForm() override { journal().append(u"~Form "_s + Name()); }

    void Loaded() override
    {
        TComponent::Loaded();
        journal().append(u"Loaded "_s + Name());
    }

    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation == opRemove)
            journal().append(u"%1 loses %2 (%3)"_s.arg(Name(), component->Name(), classOf(component)));
    }

private:
    QString m_caption;
};

// Raises from Loaded before the base clears the loading flag.
class TFixtureFailing : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Message MEMBER m_message)

public:
    explicit TFixtureFailing(TComponent* owner) : TComponent(owner) {}

protected:
    // Logs, then raises when Message is non-empty, so the base Loaded is never reached. The
    // loading test expects every other component's Loaded to run anyway, only the first message to
    // surface, and every loading flag to be cleared.
    void Loaded() override
    {
        journal().append(u"Loaded "_s + Name());
        if (!m_message.isEmpty())
            throw zq::Exception(m_message);
        TComponent::Loaded();
    }

private:
    // Empty by default, in which case Loaded goes on to the base normally.
    QString m_message;
};

// Counts its live instances per exact class, as the handler components of the library do.
class TFixtureCounted : public TComponent
{
    Q_OBJECT

public:
    explicit TFixtureCounted(TComponent* owner) : TComponent(owner) {}

    // One map for the whole process, keyed by the exact dynamic type of each instance, so a base
    // class and a class derived from it are counted apart.
    static std::map<std::type_index, int>& counts()
    {
        static std::map<std::type_index, int> live;
        return live;
    }

    // Runs after construction has finished, so typeid(*this) gives the most derived class, e.g.
    // TFixtureCountedToo; in a constructor it would give the class being constructed. The first
    // live instance of a class logs Initialize.
    void AfterConstruction() override
    {
        TComponent::AfterConstruction();
        int& count = counts()[typeid(*this)];
        if (count == 0)
            journal().append(u"Initialize "_s + ClassName());
        ++count;
    }

    // Runs before the destructors, so typeid(*this) still gives the most derived class. When the
    // last instance goes, its entry is erased and Finalize logged; a type without an entry is left
    // as it is.
    void BeforeDestruction() override
    {
        TComponent::BeforeDestruction();
        const auto found = counts().find(typeid(*this));
        if (found == counts().end())
            return;
        if (found->second == 1) {
            counts().erase(found);
            journal().append(u"Finalize "_s + ClassName());
        } else {
            --found->second;
        }
    }
};

// Counted under its own type, separately from TFixtureCounted.
class TFixtureCountedToo : public TFixtureCounted
{
    Q_OBJECT

public:
    explicit TFixtureCountedToo(TComponent* owner) : TFixtureCounted(owner) {}
};

// Its AfterConstruction raises without calling the base. The test expects it to leave its owner
// (the owner's entry shows an empty name) and be destroyed without BeforeDestruction running.
class TFixtureRefusing : public TComponent
{
    Q_OBJECT

public:
    explicit TFixtureRefusing(TComponent* owner) : TComponent(owner) {}

    void AfterConstruction() override { throw zq::Exception(u"refused"_s); }
    void BeforeDestruction() override
    {
        // Logged so that the test can see this step is skipped after a failed AfterConstruction.
        journal().append(u"BeforeDestruction refusing"_s);
        TComponent::BeforeDestruction();
    }

protected:
    ~TFixtureRefusing() override { journal().append(u"~Refusing"_s); }
};

// Frees the components named in Victims from its Loaded, as a component that replaces others may.
class TFixtureFreeing : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QStringList Victims MEMBER m_victims)

public:
    explicit TFixtureFreeing(TComponent* owner) : TComponent(owner) {}

protected:
    // Runs the base and logs first, then frees each named component its owner still has; names not
    // found are skipped. It uses Owner() without a check, so it must be owned. A freed component
    // that had not loaded yet gets no Loaded call.
    void Loaded() override
    {
        TComponent::Loaded();
        journal().append(u"Loaded "_s + Name());
        for (const QString& victim : m_victims) {
            if (TComponent* component = Owner()->FindComponent(victim))
                component->Free();
        }
    }

private:
    QStringList m_victims;
};

// Opens once the whole form is loaded, after the component it needs.
class TFixtureOpener : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(TFixtureOpener* Needs READ Needs WRITE SetNeeds)
    Q_PROPERTY(bool Active MEMBER m_streamedActive)

public:
    explicit TFixtureOpener(TComponent* owner) : TComponent(owner) {}

    [[nodiscard]] TFixtureOpener* Needs() const { return m_needs; }
    // Drops the free link to the old component and links the new one, so Notification can null
    // m_needs if the needed component is freed.
    void SetNeeds(TFixtureOpener* value)
    {
        if (m_needs)
            m_needs->RemoveFreeNotification(this);
        m_needs = value;
        if (value)
            value->FreeNotification(this);
    }

protected:
    void Loaded() override
    {
        TComponent::Loaded();
        journal().append(u"Loaded "_s + Name());
    }

    // Runs after every component's Loaded. It first has the needed component apply its open, so
    // that one opens before this one. Worked through the form: A needs C and C needs B, so A's
    // open applies C, which applies B. The log then reads Open B, Open C, Open A, Open D. Each
    // component's open runs once, since the later ApplyLoadedOpen adds nothing.
    void LoadedOpen() override
    {
        TComponent::LoadedOpen();
        if (m_needs)
            m_needs->ApplyLoadedOpen();
        if (m_streamedActive)
            journal().append(u"Open "_s + Name());
    }

    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation == opRemove && component == m_needs)
            m_needs = nullptr;
    }

private:
    TFixtureOpener* m_needs = nullptr;
    // Set straight from the form's Active line through MEMBER, with no setter.
    bool m_streamedActive = false;
};

namespace {

int countOf(const std::type_info& type)
{
    // Gives 0 for a type with no entry, as after its last instance is freed and BeforeDestruction
    // has erased the entry.
    const auto found = TFixtureCounted::counts().find(type);
    return found == TFixtureCounted::counts().end() ? 0 : found->second;
}

// Lines joined with CR LF, each ended by one, as the text form writes them.
QString form(std::initializer_list<const char*> lines)
{
    // Each line ends with CR LF, so texts compare byte for byte with what writeComponentText
    // produces.
    QString text;
    for (const char* line : lines)
        text += QString::fromUtf8(line) + u"\r\n"_s;
    return text;
}

// A form holding Conn1 with one property line (line 3).
QString conn1With(const char* propertyLine)
{
    return form({"object Form1: TFixtureForm", "  object Conn1: TFixtureConnection", propertyLine, "  end", "end"});
}

class ComponentTest : public testing::Test
{
protected:
    // Registers the fixture classes before each test, so the reader and FindClass can create them
    // by name. TFixtureRefusing is not registered; it is only made with CreateComponent. The
    // journal is cleared last, so registration leaves no entries in it.
    void SetUp() override
    {
        RegisterClass<TFixtureForm>();
        RegisterClass<TFixtureConnection>();
        RegisterClass<TFixtureClient>();
        RegisterClass<TFixtureFailing>();
        RegisterClass<TFixtureCounted>();
        RegisterClass<TFixtureCountedToo>();
        RegisterClass<TFixtureFreeing>();
        RegisterClass<TFixtureOpener>();
        RegisterPersistentGadget<TFixtureSettings>();
        journal().clear();
    }

    // A form named Form1 that the test owns.
    TComponentPtr<TFixtureForm> newForm()
    {
        // Owned by the returned pointer; resetting it frees the form and everything the form owns.
        TComponentPtr<TFixtureForm> root(CreateComponent<TFixtureForm>(nullptr));
        root->SetName(u"Form1"_s);
        return root;
    }

    template <class T>
    T* add(TComponent* owner, const QString& name)
    {
        // Created with its owner before it is named, so if SetName raises, the component stays
        // with the owner, which frees it later.
        T* component = CreateComponent<T>(owner);
        component->SetName(name);
        return component;
    }
};

// ---- The model without forms -------------------------------------------------------------------------

TEST_F(ComponentTest, OwnerFreesItsComponentsLastFirstAfterNotifyingWhileTheyAreWhole)
{
    auto root = newForm();
    auto* client = add<TFixtureClient>(root.get(), u"Client1"_s);
    auto* connection = add<TFixtureConnection>(root.get(), u"Conn1"_s);
    client->SetConnection(connection);
    journal().clear();

    // Freeing the root frees its components in the expected order.
    root.reset();

    // Conn1 was added after Client1 and is freed first. Each removal is told to the linked client
    // and to the owner before the destructor runs, and the form goes last.
    EXPECT_EQ(journal(), QStringList({
                             u"Client1 drops Conn1 (TFixtureConnection)"_s,
                             u"Form1 loses Conn1 (TFixtureConnection)"_s,
                             u"~Connection Conn1"_s,
                             u"Form1 loses Client1 (TFixtureClient)"_s,
                             u"~Client Client1"_s,
                             u"~Form Form1"_s,
                         }));
}

TEST_F(ComponentTest, AFreeRequestedInsideACallWaitsForTheLastCallAndThenForTheEventLoop)
{
    int argc = 1;
    char name[] = "test_components";
    char* argv[] = {name, nullptr};
    // Needed so the frees posted to the event loop can be run with sendPostedEvents.
    QCoreApplication application(argc, argv);

    auto root = newForm();
    auto* connection = add<TFixtureConnection>(root.get(), u"Conn1"_s);
    add<TFixtureClient>(root.get(), u"Client1"_s);
    const QPointer<TComponent> form(root.get());
    journal().clear();
    {
        // Two nested guards stand for a call that re-enters the connection. A Free inside must
        // wait until the outermost guard ends.
        const TComponentCallGuard outer(connection);
        {
            const TComponentCallGuard inner(connection);
            // The form owns the connection, so its free is held back as well.
            root.reset(); // a handler of the call closes the form
            connection->Free();
        }
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(journal().isEmpty()) << "freed while a call still ran";
        // The form still exists; its free is pending.
        EXPECT_TRUE(form->FreeDeferred());
    }
    EXPECT_TRUE(journal().isEmpty()) << "freed before the call's frames had unwound";
    // Running the posted events now carries out the deferred frees.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(form.isNull());
    // Filtered to destructor entries and sorted, so only each one's presence once is checked.
    QStringList destroyed = journal().filter(u"~"_s); // each once, in whichever order the frees ran
    destroyed.sort();
    EXPECT_EQ(destroyed, QStringList({u"~Client Client1"_s, u"~Connection Conn1"_s, u"~Form Form1"_s}));

    // Freed another way before the event loop comes round: once, and the posted free goes with it.
    auto other = newForm();
    auto* deferred = add<TFixtureConnection>(other.get(), u"Conn2"_s);
    {
        const TComponentCallGuard call(deferred);
        deferred->Free();
    }
    journal().clear();
    other.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(journal().filter(u"~"_s), QStringList({u"~Connection Conn2"_s, u"~Form Form1"_s}));
}

// Runs a job once the test lets it (a hand-over ThreadSanitizer sees), then the event loop.
class TJobThread : public QThread
{
public:
    // Go lets the test move the component to this thread before the job runs. Done is set before
    // exec, so the test can wait for the job while the event loop keeps running for frees posted
    // to this thread.
    explicit TJobThread(std::function<void()> job) : m_job(std::move(job)) {}
    std::promise<void> Go;
    std::promise<void> Done;

protected:
    void run() override
    {
        Go.get_future().wait();
        m_job();
        Done.set_value();
        exec();
    }

private:
    std::function<void()> m_job;
};

TEST_F(ComponentTest, AComponentMovedToAnotherThreadIsFreedAndCalledThereAsItsOwn)
{
    int argc = 1;
    char name[] = "test_components";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);

    auto root = newForm();
    TComponent* form = root.get();
    std::promise<QThread*> freedOn;
    // A functor connected without a context object runs directly in whichever thread destroys the
    // form, so it records that thread.
    QObject::connect(form, &QObject::destroyed, [&freedOn] { freedOn.set_value(QThread::currentThread()); });

    // On the new thread a call is the component's own: a free inside it waits for the call.
    bool freedInsideCall = true;
    TJobThread worker([&] {
        const QPointer<TComponent> alive(form);
        const TComponentCallGuard call(form);
        form->Free();
        // Stays false only when the form still exists and its free was deferred by the call
        // running on the worker.
        freedInsideCall = alive.isNull() || !form->FreeDeferred();
    });
    worker.start();
    // The component now belongs to the worker, so a call there is its own call, and a free posted
    // from there runs there too.
    form->moveToThread(&worker);
    (void)root.release();
    worker.Go.set_value();
    worker.Done.get_future().wait();
    EXPECT_FALSE(freedInsideCall);

    // The free it posted runs there, not on the thread that made the component.
    std::future<QThread*> freed = freedOn.get_future();
    // The 30 seconds guard against the test hanging if the free never runs.
    ASSERT_EQ(freed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(freed.get(), &worker);

    // A free requested on the old thread goes to the new one too.
    auto other = newForm();
    other->moveToThread(&worker);
    std::promise<QThread*> otherFreedOn;
    QObject::connect(other.get(), &QObject::destroyed,
                     [&otherFreedOn] { otherFreedOn.set_value(QThread::currentThread()); });
    TComponent* moved = other.release();
    // Called on the main thread for a component that lives on the worker; the destroyed signal
    // shows where the free actually ran.
    moved->Free();
    std::future<QThread*> otherFreed = otherFreedOn.get_future();
    ASSERT_EQ(otherFreed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(otherFreed.get(), &worker);

    // Ends the worker's event loop and joins it before the application object goes away.
    worker.quit();
    worker.wait();
}

TEST_F(ComponentTest, FreeNotificationNullsTheReferenceAndUnlinksBothWays)
{
    auto first = newForm();
    TComponentPtr<TFixtureForm> second(CreateComponent<TFixtureForm>(nullptr));
    auto* connection = add<TFixtureConnection>(first.get(), u"Conn1"_s);
    auto* client = add<TFixtureClient>(second.get(), u"Client1"_s);
    client->SetConnection(connection);
    // A second link to the same client; the client still gets only one drop entry.
    connection->FreeNotification(client); // a second link keeps one
    journal().clear();

    connection->Free();
    EXPECT_EQ(client->Connection(), nullptr);
    EXPECT_EQ(journal().filter(u"drops"_s), QStringList({u"Client1 drops Conn1 (TFixtureConnection)"_s}));

    // The other way round: the connection must not call into the freed client afterwards.
    auto* again = add<TFixtureConnection>(first.get(), u"Conn2"_s);
    client->SetConnection(again);
    // The client is freed first. Its links must be gone both ways, so freeing the connection
    // afterwards calls nothing on it.
    client->Free();
    journal().clear();
    again->Free();
    EXPECT_EQ(journal().filter(u"drops"_s), QStringList());

    // RemoveFreeNotification undoes the link.
    auto* third = add<TFixtureConnection>(first.get(), u"Conn3"_s);
    auto* watcher = add<TFixtureClient>(second.get(), u"Watcher"_s);
    watcher->SetConnection(third);
    // Setting null removes the free link, so freeing Conn3 notifies nobody.
    watcher->SetConnection(nullptr);
    journal().clear();
    third->Free();
    EXPECT_EQ(journal().filter(u"drops"_s), QStringList());
}

TEST_F(ComponentTest, NamesAreIdentifiersUniqueAmongTheOwnersComponentsWithoutRegardToCase)
{
    auto root = newForm();
    auto* component = add<TFixtureConnection>(root.get(), u"Conn1"_s);

    const struct
    {
        QString name;
        bool valid;
    } cases[] = {
        {u"Button1"_s, true}, {u"_x9"_s, true}, {u"Größe"_s, true}, {QString(), true},
        {u"1abc"_s, false},   {u"a b"_s, false}, {u"a.b"_s, false}, {u"a-b"_s, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name.toStdString());
        auto* probe = CreateComponent<TFixtureConnection>(root.get());
        if (row.valid) {
            EXPECT_NO_THROW(probe->SetName(row.name));
            EXPECT_EQ(probe->Name(), row.name);
        } else {
            try {
                probe->SetName(row.name);
                ADD_FAILURE() << "accepted";
            } catch (const zq::EComponentError& error) {
                EXPECT_EQ(error.message(), u"'%1' is not a valid component name"_s.arg(row.name));
            }
        }
        // Each probe is freed, which frees its name before the next row.
        probe->Free();
    }

    auto* other = add<TFixtureConnection>(root.get(), u"Other"_s);
    try {
        // Names clash without regard to case, and a rejected rename leaves the old name in place.
        other->SetName(u"CONN1"_s);
        ADD_FAILURE() << "duplicate accepted";
    } catch (const zq::EComponentError& error) {
        EXPECT_EQ(error.message(), u"A component named CONN1 already exists"_s);
    }
    EXPECT_EQ(other->Name(), u"Other"_s);
    // Lookup also ignores case.
    EXPECT_EQ(root->FindComponent(u"conn1"), component);

    component->SetName(u"Renamed"_s); // frees the old name
    other->SetName(u"conn1"_s);
    EXPECT_EQ(root->FindComponent(u"CONN1"), other);
    EXPECT_EQ(root->FindComponent(u"renamed"), component);
    EXPECT_EQ(root->FindComponent(u"Other"), nullptr);
    // The clash check skips the component itself, so changing only the case is allowed.
    component->SetName(u"RENAMED"_s); // a change of case only is no clash with itself
    EXPECT_EQ(root->FindComponent(u"renamed"), component);

    // Unnamed components do not clash; components without owner are free to share a name.
    add<TFixtureConnection>(root.get(), QString());
    add<TFixtureConnection>(root.get(), QString());
    // Components without an owner share no name list, so two may both be named Same.
    TComponentPtr<TComponent> loose1(add<TFixtureConnection>(nullptr, u"Same"_s));
    TComponentPtr<TComponent> loose2(add<TFixtureConnection>(nullptr, u"Same"_s));

    // Freeing a component frees its name.
    other->Free();
    EXPECT_EQ(root->FindComponent(u"conn1"), nullptr);
    EXPECT_NO_THROW(add<TFixtureConnection>(root.get(), u"Conn1"_s));
}

TEST_F(ComponentTest, ComponentsListInsertRemoveAndState)
{
    auto root = newForm();
    auto* a = add<TFixtureConnection>(root.get(), u"A"_s);
    auto* b = add<TFixtureConnection>(root.get(), u"B"_s);
    ASSERT_EQ(root->ComponentCount(), 2);
    EXPECT_EQ(root->Components(0), a);
    EXPECT_EQ(root->Components(1), b);
    // An index outside 0..count-1 raises EListError, for negative indexes too.
    EXPECT_THROW((void)root->Components(2), zq::EListError);
    EXPECT_THROW((void)root->Components(-1), zq::EListError);

    // Removing clears the owner and takes the name out of the owner's lookup.
    root->RemoveComponent(a);
    EXPECT_EQ(a->Owner(), nullptr);
    EXPECT_EQ(root->ComponentCount(), 1);
    EXPECT_EQ(root->FindComponent(u"A"), nullptr);

    auto other = newForm();
    auto* clash = add<TFixtureConnection>(other.get(), u"A"_s);
    // A new owner refuses a component whose name it already holds, and refuses one that is still
    // owned elsewhere.
    EXPECT_THROW(other->InsertComponent(a), zq::EComponentError); // name taken there
    clash->Free();
    other->InsertComponent(a);
    EXPECT_EQ(a->Owner(), other.get());
    EXPECT_THROW(root->InsertComponent(a), zq::EComponentError); // already owned

    // Designing reaches the owned components and components added later, but not A, which is now
    // owned by the other form.
    root->SetDesigning(true);
    EXPECT_TRUE(root->ComponentState().testFlag(csDesigning));
    EXPECT_TRUE(b->ComponentState().testFlag(csDesigning));
    EXPECT_FALSE(a->ComponentState().testFlag(csDesigning));
    EXPECT_TRUE(add<TFixtureConnection>(root.get(), u"C"_s)->ComponentState().testFlag(csDesigning));
}

TEST_F(ComponentTest, InsertComponentRefusesAnOwnerCycle)
{
    auto root = newForm();
    auto* a = add<TFixtureConnection>(root.get(), u"A"_s);
    auto* b = add<TFixtureConnection>(a, u"B"_s);
    // The root may be owned neither by itself nor by its child A nor its grandchild B. Each
    // refusal must leave every list unchanged.
    for (TComponent* owner : {static_cast<TComponent*>(root.get()), static_cast<TComponent*>(a),
                              static_cast<TComponent*>(b)}) {
        try {
            owner->InsertComponent(root.get());
            ADD_FAILURE() << "no exception for " << owner->Name().toStdString();
        } catch (const zq::EComponentError& error) {
            EXPECT_EQ(error.message(), u"Component Form1 cannot be owned by itself or by a component it owns"_s);
        }
    }
    EXPECT_EQ(root->Owner(), nullptr);
    EXPECT_EQ(root->ComponentCount(), 1);
    EXPECT_EQ(a->ComponentCount(), 1);
    EXPECT_EQ(b->ComponentCount(), 0);
}

TEST_F(ComponentTest, RootsAreFoundByNameWhileTheyHaveNoOwner)
{
    auto root = newForm();
    root->SetName(u"DataModule7"_s);
    // Lookup ignores case and follows renames.
    EXPECT_EQ(FindRootComponent(u"datamodule7"), root.get());
    root->SetName(u"DataModule8"_s);
    EXPECT_EQ(FindRootComponent(u"DataModule7"), nullptr);
    EXPECT_EQ(FindRootComponent(u"DataModule8"), root.get());

    auto owner = newForm();
    owner->InsertComponent(root.get());
    // Once the form is owned it is no longer a root, and removing it from the owner makes it one
    // again. A freed root is not found.
    EXPECT_EQ(FindRootComponent(u"DataModule8"), nullptr);
    owner->RemoveComponent(root.get());
    EXPECT_EQ(FindRootComponent(u"DataModule8"), root.get());
    root.reset();
    EXPECT_EQ(FindRootComponent(u"DataModule8"), nullptr);
}

TEST_F(ComponentTest, TwoPhaseCreationCountsInstancesPerExactClass)
{
    TComponentPtr<TComponent> a1(CreateComponent<TFixtureCounted>(nullptr));
    // Created through the class registry by a lower-case name.
    TComponentPtr<TComponent> a2(FindClass(u"tfixturecounted").Create(nullptr)); // through the registry
    auto root = newForm();
    CreateComponent<TFixtureCountedToo>(root.get());
    EXPECT_EQ(countOf(typeid(TFixtureCounted)), 2);
    EXPECT_EQ(countOf(typeid(TFixtureCountedToo)), 1);
    EXPECT_EQ(journal(), QStringList({u"Initialize TFixtureCounted"_s, u"Initialize TFixtureCountedToo"_s}));

    a1.reset();
    // Freeing the root frees the TFixtureCountedToo it owns.
    root.reset(); // the owner frees its component through the same two phases
    EXPECT_EQ(countOf(typeid(TFixtureCountedToo)), 0);
    EXPECT_EQ(countOf(typeid(TFixtureCounted)), 1);
    a2.reset();
    // Each class is finalized when its own last instance goes: TFixtureCountedToo with the root,
    // TFixtureCounted only with a2.
    EXPECT_EQ(journal().filter(u"Finalize"_s),
              QStringList({u"Finalize TFixtureCountedToo"_s, u"Finalize TFixtureCounted"_s}));
}

TEST_F(ComponentTest, FailedAfterConstructionDestroysWithoutBeforeDestruction)
{
    auto root = newForm();
    EXPECT_THROW(CreateComponent<TFixtureRefusing>(root.get()), zq::Exception);
    EXPECT_EQ(root->ComponentCount(), 0);
    // The owner hears of the removal, the destructor runs, and the refusing component's
    // BeforeDestruction entry is absent.
    EXPECT_EQ(journal(), QStringList({u"Form1 loses  (TFixtureRefusing)"_s, u"~Refusing"_s}));
}

TEST_F(ComponentTest, AssignCopiesKnownClassesAndRefusesOthers)
{
    TFixtureSettings source;
    source.SetMode(fx::mdFast);
    source.SetLevel(7);
    TFixtureSettings target;
    target.Assign(&source);
    EXPECT_EQ(target.Mode(), fx::mdFast);
    EXPECT_EQ(target.Level(), 7);

    const struct
    {
        TPersistent* target;
        const TPersistent* source;
        QString message;
    } refused[] = {
        {&target, nullptr, u"Cannot assign a nil to a TFixtureSettings"_s},
    };
    for (const auto& row : refused) {
        try {
            row.target->Assign(row.source);
            ADD_FAILURE() << "assigned";
        } catch (const zq::EConvertError& error) {
            EXPECT_EQ(error.message(), row.message);
        }
    }
    auto root = newForm();
    try {
        // A component refuses a settings source; the message names both classes.
        root->Assign(&source);
        ADD_FAILURE() << "assigned";
    } catch (const zq::EConvertError& error) {
        EXPECT_EQ(error.message(), u"Cannot assign a TFixtureSettings to a TFixtureForm"_s);
    }
}

// ---- Loading and saving --------------------------------------------------------------------------------

const QString fullForm = form({
    "object Form1: TFixtureForm",
    "  Caption = 'Main ''one'''#13#10'x'",
    "  object Client1: TFixtureClient",
    "    Connection = Conn1",
    "    Prepared = True",
    "  end",
    "  object Conn1: TFixtureConnection",
    "    Host = 'sap.example'",
    "    Port = 3301",
    "    Retries = 2",
    "    Mode = mdFast",
    "    Options = [opTrace, opCache]",
    "    Ratio = 0.500000000000000000",
    "    Settings.Mode = mdOff",
    "    Settings.Level = 5",
    "    Settings.Note = 'n'",
    "    Lines.Strings = (",
    "      'one'",
    "      'two')",
    "    Blob = {",
    "      0102FF}",
    "    Active = True",
    "  end",
    "end",
});

TEST_F(ComponentTest, TextToComponentsToTextIsTheSameByteForByte)
{
    // Reading parses escaped quotes, #13#10 character codes, sets, lists, a sub-object and hex
    // binary data. Writing back must give the same text.
    TComponentPtr<TComponent> root(createComponentFromText(fullForm, nullptr));
    ASSERT_EQ(root->ComponentCount(), 2);
    auto* connection = qobject_cast<TFixtureConnection*>(root->FindComponent(u"Conn1"));
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->Options(), fx::TOptions(fx::opTrace | fx::opCache));
    EXPECT_EQ(connection->Settings()->Note(), u"n"_s);
    EXPECT_EQ(connection->Blob(), QByteArray("\x01\x02\xFF", 3));

    EXPECT_EQ(writeComponentText(*root), fullForm);
}

TEST_F(ComponentTest, TextToBinaryToComponentsToTextIsTheSameByteForByte)
{
    // Written with the resource header. Reading the binary into components and writing them again
    // must give the same text and the same bytes.
    const QByteArray binary = textFormToBinary(fullForm, FormResourceHeader::Include);
    TComponentPtr<TComponent> root(createComponentFromForm(readBinaryForm(binary), nullptr));

    EXPECT_EQ(writeComponentText(*root), fullForm);
    EXPECT_EQ(writeBinaryForm(writeComponentForm(*root), FormResourceHeader::Include), binary);
}

TEST_F(ComponentTest, ComponentsMadeInCodeSaveOnlyWhatDiffersFromTheDefaults)
{
    auto root = newForm();
    add<TFixtureConnection>(root.get(), u"Conn1"_s);
    add<TFixtureClient>(root.get(), u"Client1"_s);
    const QString expected = form({
        "object Form1: TFixtureForm",
        "  object Conn1: TFixtureConnection",
        "    Retries = 0", // no default declared: integers are always saved
        "    Options = []",
        "  end",
        "  object Client1: TFixtureClient",
        "  end",
        "end",
    });
    EXPECT_EQ(writeComponentText(*root), expected);

    auto loaded = newForm();
    // Reading into an existing root named Form1 and writing again gives the same text.
    readComponentText(*loaded, expected);
    EXPECT_EQ(writeComponentText(*loaded), expected);
}

TEST_F(ComponentTest, ReferencesResolveAfterReadingAndLoadedRunsInCreationOrder)
{
    TComponentPtr<TComponent> root(createComponentFromText(fullForm, nullptr));
    auto* client = qobject_cast<TFixtureClient*>(root->FindComponent(u"Client1"));
    auto* connection = qobject_cast<TFixtureConnection*>(root->FindComponent(u"Conn1"));
    ASSERT_TRUE(client && connection);

    EXPECT_EQ(client->Connection(), connection); // named before the connection existed
    EXPECT_TRUE(client->ConnectedWhileReading());
    EXPECT_TRUE(client->Prepared()); // applied in Loaded, when the connection was there
    EXPECT_TRUE(connection->Active());
    // Loaded runs in creation order, root first. The connection's properties have been read and
    // the reference resolved before Client1's Loaded.
    EXPECT_EQ(journal(), QStringList({u"Loaded Form1"_s, u"Loaded Client1 sees sap.example"_s, u"Loaded Conn1"_s}));
    for (const TComponent* component : {root.get(), static_cast<TComponent*>(client), static_cast<TComponent*>(connection)})
        EXPECT_FALSE(component->ComponentState() & (csLoading | csReading));

    // The reference is an ordinary one afterwards: freeing the connection clears it.
    connection->Free();
    EXPECT_EQ(client->Connection(), nullptr);

    // A component of another root is saved with its owner's name.
    auto other = newForm();
    other->SetName(u"Form2"_s);
    client->SetConnection(add<TFixtureConnection>(other.get(), u"Remote"_s));
    // The component belongs to another root, so it is written as that root's name, a dot and the
    // component's name.
    EXPECT_TRUE(writeComponentText(*root).contains(u"\r\n    Connection = Form2.Remote\r\n"_s));
    client->SetConnection(nullptr);
}

TEST_F(ComponentTest, LoadedThatRaisesLetsTheOthersRunAndClearsEveryLoadingFlag)
{
    auto root = newForm();
    const QString text = form({
        "object Form1: TFixtureForm",
        "  object F1: TFixtureFailing",
        "    Message = 'first'",
        "  end",
        "  object Conn1: TFixtureConnection",
        "    Active = True",
        "  end",
        "  object F2: TFixtureFailing",
        "    Message = 'second'",
        "  end",
        "end",
    });
    try {
        readComponentText(*root, text);
        ADD_FAILURE() << "no exception";
    } catch (const zq::Exception& error) {
        // Only the first raised message surfaces; F2's is dropped.
        EXPECT_EQ(error.message(), u"first"_s);
    }
    // Every Loaded still ran after F1 raised.
    EXPECT_EQ(journal(), QStringList({u"Loaded Form1"_s, u"Loaded F1"_s, u"Loaded Conn1"_s, u"Loaded F2"_s}));
    ASSERT_EQ(root->ComponentCount(), 3);
    EXPECT_FALSE(root->ComponentState() & (csLoading | csReading));
    for (int i = 0; i < root->ComponentCount(); ++i)
        EXPECT_FALSE(root->Components(i)->ComponentState() & (csLoading | csReading)) << i;
    EXPECT_TRUE(qobject_cast<TFixtureConnection*>(root->FindComponent(u"Conn1"))->Active());
}

TEST_F(ComponentTest, ALoadedThatFreesOtherComponentsSkipsThem)
{
    auto root = newForm();
    readComponentText(*root, form({
                                 "object Form1: TFixtureForm",
                                 "  object Conn1: TFixtureConnection",
                                 "  end",
                                 "  object Freeing: TFixtureFreeing",
                                 "    Victims.Strings = ('Conn1' 'Conn2')",
                                 "  end",
                                 "  object Conn2: TFixtureConnection",
                                 "    Active = True",
                                 "  end",
                                 "  object Conn3: TFixtureConnection",
                                 "  end",
                                 "end",
                             }));
    // Conn1 was loaded before, Conn2 not yet: neither is reached after it is freed.
    EXPECT_EQ(journal(), QStringList({u"Loaded Form1"_s, u"Loaded Conn1"_s, u"Loaded Freeing"_s,
                                      u"Form1 loses Conn1 (TFixtureConnection)"_s, u"~Connection Conn1"_s,
                                      u"Form1 loses Conn2 (TFixtureConnection)"_s, u"~Connection Conn2"_s,
                                      u"Loaded Conn3"_s}));
    // Freeing and Conn3 remain.
    ASSERT_EQ(root->ComponentCount(), 2);
    for (int i = 0; i < root->ComponentCount(); ++i)
        EXPECT_FALSE(root->Components(i)->ComponentState() & (csLoading | csReading)) << i;
}

TEST_F(ComponentTest, OpensRunOnceEveryComponentIsLoadedInFormOrderAfterWhatTheyNeed)
{
    auto root = newForm();
    readComponentText(*root, form({
                                 "object Form1: TFixtureForm",
                                 "  object A: TFixtureOpener",
                                 "    Needs = C",
                                 "    Active = True",
                                 "  end",
                                 "  object B: TFixtureOpener",
                                 "    Active = True",
                                 "  end",
                                 "  object C: TFixtureOpener",
                                 "    Needs = B",
                                 "    Active = True",
                                 "  end",
                                 "  object D: TFixtureOpener",
                                 "    Active = True",
                                 "  end",
                                 "end",
                             }));
    EXPECT_EQ(journal(), QStringList({u"Loaded Form1"_s, u"Loaded A"_s, u"Loaded B"_s, u"Loaded C"_s, u"Loaded D"_s,
                                      u"Open B"_s, u"Open C"_s, u"Open A"_s, u"Open D"_s}));
    // The load owes nothing afterwards.
    root->FindComponent(u"B")->ApplyLoadedOpen();
    // Applying B's open again adds no entry: each open ran once during the load.
    EXPECT_EQ(journal().size(), 9);
}

TEST_F(ComponentTest, AReferenceToAComponentOfAnotherFormResolvesWhileThatFormLives)
{
    const QString text = form({
        "object Form1: TFixtureForm",
        "  object Client1: TFixtureClient",
        "    Connection = DataModule1.Conn1",
        "  end",
        "end",
    });
    // Loads into a fresh root each time and returns the read error, or an empty string if reading
    // succeeds.
    const auto loadError = [&text] {
        auto root = TComponentPtr<TFixtureForm>(CreateComponent<TFixtureForm>(nullptr));
        try {
            readComponentText(*root, text);
        } catch (const zq::EReadError& error) {
            return error.message();
        }
        return QString();
    };
    // No root named DataModule1 exists yet, so the message says which part is missing.
    EXPECT_EQ(loadError(), u"Error reading Client1.Connection at line 3: Component DataModule1.Conn1 not found: "
                           u"no form named DataModule1 exists"_s);

    auto dataModule = newForm();
    dataModule->SetName(u"DataModule1"_s);
    // The form now exists but has no Conn1.
    EXPECT_EQ(loadError(), u"Error reading Client1.Connection at line 3: Component DataModule1.Conn1 not found"_s);

    auto* remote = add<TFixtureConnection>(dataModule.get(), u"Conn1"_s);
    auto root = newForm();
    readComponentText(*root, text);
    auto* client = qobject_cast<TFixtureClient*>(root->FindComponent(u"Client1"));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->Connection(), remote);
    // The reference is written back in the same owner-qualified form.
    EXPECT_EQ(writeComponentText(*root), text);

    dataModule.reset();
    // Freeing the other form frees Conn1, which clears the client's reference through free
    // notification.
    EXPECT_EQ(client->Connection(), nullptr);
}

TEST_F(ComponentTest, LegacyPropertiesAreReadByTheirReadersOrDroppedAndNeverWritten)
{
    auto root = newForm();
    readComponentText(*root, form({
                                 "object Form1: TFixtureForm",
                                 "  object Conn1: TFixtureConnection",
                                 "    Connected = True",
                                 "    waitcursor = -11",
                                 "    Settings.OldFlag = True",
                                 "    Settings.NOTE = 'legacy'",
                                 "  end",
                                 "end",
                             }));
    auto* connection = qobject_cast<TFixtureConnection*>(root->FindComponent(u"Conn1"));
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(connection->Active());
    EXPECT_EQ(connection->Settings()->Note(), u"legacy"_s);
    // The legacy lines are not written back. Connected comes out as Active, and Note under its
    // defined spelling.
    EXPECT_EQ(writeComponentText(*root), form({
                                             "object Form1: TFixtureForm",
                                             "  object Conn1: TFixtureConnection",
                                             "    Retries = 0",
                                             "    Options = []",
                                             "    Settings.Note = 'legacy'",
                                             "    Active = True",
                                             "  end",
                                             "end",
                                         }));
}

TEST_F(ComponentTest, ReadErrorsNameTheCulpritAndTheLineAndFreeWhatWasCreated)
{
    const struct
    {
        const char* what;
        QString text;
        int line;
        QString message;
    } cases[] = {
        {"unknown class",
         form({"object Form1: TFixtureForm", "  object Conn1: TFixtureConnection", "  end", "  object X: TNope",
               "  end", "end"}),
         4, u"Error reading X at line 4: Class TNope not found"_s},
        {"unknown property", conn1With("    Bogus = 1"), 3,
         u"Error reading Conn1.Bogus at line 3: Property Bogus does not exist"_s},
        {"unknown property of a sub-object", conn1With("    Settings.Bogus = 1"), 3,
         u"Error reading Conn1.Settings.Bogus at line 3: Property Bogus does not exist"_s},
        {"unknown property after values over several lines",
         form({"object Form1: TFixtureForm", "  object Conn1: TFixtureConnection", "    Lines.Strings = (",
               "      'end'", "      'object')", "    Caption = 'x' +", "      'y'", "  end", "end"}),
         6, u"Error reading Conn1.Caption at line 6: Property Caption does not exist"_s},
        {"unknown property of an unnamed object with a child position",
         form({"object Form1: TFixtureForm", "  object TFixtureConnection [0]", "    Host = 'h'", "    Bogus = 1",
               "  end", "end"}),
         4, u"Error reading TFixtureConnection.Bogus at line 4: Property Bogus does not exist"_s},
        {"string for an integer", conn1With("    Port = 'x'"), 3,
         u"Error reading Conn1.Port at line 3: Invalid property value"_s},
        {"integer beyond the type", conn1With("    Port = 4294967296"), 3,
         u"Error reading Conn1.Port at line 3: Invalid property value"_s},
        {"unknown enumeration key", conn1With("    Mode = mdWarp"), 3,
         u"Error reading Conn1.Mode at line 3: Invalid property value"_s},
        {"legacy reader given another kind", conn1With("    Connected = 1"), 3,
         u"Error reading Conn1.Connected at line 3: Invalid property value"_s},
        {"read-only property", conn1With("    Status = 'on'"), 3,
         u"Error reading Conn1.Status at line 3: Property Status is read-only"_s},
        {"unresolved reference",
         form({"object Form1: TFixtureForm", "  object Client1: TFixtureClient", "    Prepared = True",
               "    Connection = Missing", "  end", "end"}),
         4, u"Error reading Client1.Connection at line 4: Component Missing not found"_s},
        {"reference to a component of another class",
         form({"object Form1: TFixtureForm", "  object Client1: TFixtureClient", "    Connection = Form1", "  end",
               "end"}),
         3, u"Error reading Client1.Connection at line 3: Invalid property value"_s},
        {"duplicate name",
         form({"object Form1: TFixtureForm", "  object Conn1: TFixtureConnection", "  end",
               "  object conn1: TFixtureConnection", "  end", "end"}),
         4, u"Error reading conn1 at line 4: A component named conn1 already exists"_s},
        {"inherited object",
         form({"object Form1: TFixtureForm", "  inherited Conn1: TFixtureConnection", "  end", "end"}), 2,
         u"Error reading Conn1 at line 2: Inherited objects are not supported"_s},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        auto root = newForm();
        journal().clear();
        try {
            readComponentText(*root, row.text);
            ADD_FAILURE() << "no exception";
        } catch (const zq::EReadError& error) {
            EXPECT_EQ(error.message(), row.message);
            EXPECT_EQ(error.line(), row.line);
        }
        EXPECT_EQ(root->ComponentCount(), 0);
        EXPECT_FALSE(root->ComponentState() & (csLoading | csReading));
        EXPECT_EQ(journal().filter(u"Loaded"_s), QStringList());
    }
}

TEST_F(ComponentTest, ReadErrorsOfFormsNotReadFromTextHaveNoLine)
{
    // A tree parsed from text carries no line numbers into readComponentForm, so the message has
    // no "at line" and line() is 0.
    const FormObject tree = readTextForm(conn1With("    Bogus = 1"));
    auto root = newForm();
    try {
        readComponentForm(*root, tree);
        ADD_FAILURE() << "no exception";
    } catch (const zq::EReadError& error) {
        EXPECT_EQ(error.message(), u"Error reading Conn1.Bogus: Property Bogus does not exist"_s);
        EXPECT_EQ(error.line(), 0);
    }

    try {
        (void)createComponentFromText(form({"object Form1: TNope", "end"}), nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const zq::EReadError& error) {
        EXPECT_EQ(error.message(), u"Error reading Form1 at line 1: Class TNope not found"_s);
    }
}

} // namespace

#include "test_components.moc"
