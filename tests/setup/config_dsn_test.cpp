// ConfigDSNW without a window, as a program meets it through Wine's real
// installer library: SQLConfigDataSourceW loads the registered setup module
// (this build) and calls its ConfigDSNW; what ODBC.INI holds afterwards is
// read back through the installer.  The cases that need an exact list form
// call the export directly.
#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include <string>

#include "setup_fixture.h"

namespace {

// The pointer must carry INSTAPI: on 32-bit x86 that is __stdcall, where the callee clears the
// arguments, so a direct call through another convention would leave the stack wrong.
typedef BOOL(INSTAPI* ConfigDsnFunction)(HWND, WORD, LPCWSTR, LPCWSTR);

// Stands for a key that is missing from the section. It has to differ from L"", because several
// tests tell a key stored empty from one that was never written.
const std::wstring Absent = L"<absent>";

// The driver folder and the export pointer are shared by the whole suite, and nothing here clears
// the data sources between tests. Each test therefore works on names of its own, and a new test
// should do the same.
class ConfigDsnWithoutWindow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new DriverFolder(PrepareDriverFolder("config-dsn"));
        // Registration has to come before any Configure call, since the installer finds the setup
        // module through the registered driver name.
        RegisterSetupDriver(*folder);
        configDsn = DriverExport<ConfigDsnFunction>(*folder, "ConfigDSNW");
    }

    static void TearDownTestSuite() {
        // UnloadDriver still reads the folder object, so it must run before the delete. configDsn
        // must not be called after this.
        UnloadDriver(*folder);
        delete folder;
        folder = nullptr;
    }

    // A fatal failure in SetUp makes googletest skip the test body, so no test calls through a
    // null pointer when the export was not found.
    void SetUp() override { ASSERT_NE(configDsn, nullptr); }

    // Takes the list as a std::wstring because it holds embedded NULs; the length survives in the
    // string, while the callee reads on until it meets the empty string that ends the list.
    static BOOL Configure(WORD request, const std::wstring& list) {
        return SQLConfigDataSourceW(nullptr, request, SetupTestDriver, list.c_str());
    }

    // Static because SetUpTestSuite runs once, before any fixture object exists.
    static DriverFolder* folder;
    static ConfigDsnFunction configDsn;
};

DriverFolder* ConfigDsnWithoutWindow::folder = nullptr;
ConfigDsnFunction ConfigDsnWithoutWindow::configDsn = nullptr;

}  // namespace

TEST_F(ConfigDsnWithoutWindow, AddConfigureRemoveThroughTheInstaller) {
    // ASSERT rather than EXPECT: the checks below mean nothing if the data source was not added.
    ASSERT_TRUE(Configure(ODBC_ADD_DSN, AttributeList({L"DSN=Setup Added", L"DBQ=C:\\data\\a.mdb",
                                                       L"DESC=First words", L"StepAPI=yes"})));
    EXPECT_EQ(SetupTestDriver, RegisteredDriver(L"Setup Added"));
    EXPECT_EQ(L"C:\\data\\a.mdb", StoredValue(L"Setup Added", L"DBQ"));
    // The list said DESC, but the value is stored under Description; the loop below checks that no
    // DESC key appears beside it.
    EXPECT_EQ(L"First words", StoredValue(L"Setup Added", L"Description"));
    EXPECT_EQ(L"yes", StoredValue(L"Setup Added", L"StepAPI"));
    // Only what the list named: no defaults are written.
    for (const wchar_t* key : {L"DESC", L"Timeout", L"SyncPragma", L"NoTXN", L"ShortNames", L"LongNames",
                               L"NoCreat", L"NoWCHAR", L"LoadExt"}) {
        EXPECT_EQ(Absent, StoredValue(L"Setup Added", key)) << static_cast<const void*>(key);
    }

    // A reconfiguration writes the key it names and keeps the others.  (Wine's
    // installer keeps them anyway; Windows' renews the whole section when the
    // name is registered again: tests/setup/dsn_store_test.cpp.)
    ASSERT_TRUE(Configure(ODBC_CONFIG_DSN, AttributeList({L"DSN=Setup Added", L"Timeout=5", L"NoTXN="})));
    EXPECT_EQ(L"5", StoredValue(L"Setup Added", L"Timeout"));
    // "NoTXN=" counts as supplied with an empty value, so the key is written empty rather than
    // left out or ignored.
    EXPECT_EQ(L"", StoredValue(L"Setup Added", L"NoTXN"));
    EXPECT_EQ(L"C:\\data\\a.mdb", StoredValue(L"Setup Added", L"DBQ"));
    EXPECT_EQ(L"First words", StoredValue(L"Setup Added", L"Description"));
    EXPECT_EQ(L"yes", StoredValue(L"Setup Added", L"StepAPI"));
    // SyncPragma was named in neither request, so reconfiguring must not bring in a default for
    // it.
    EXPECT_EQ(Absent, StoredValue(L"Setup Added", L"SyncPragma"));
    EXPECT_EQ(SetupTestDriver, RegisteredDriver(L"Setup Added"));

    ASSERT_TRUE(Configure(ODBC_REMOVE_DSN, AttributeList({L"DSN=Setup Added"})));
    EXPECT_EQ(L"", RegisteredDriver(L"Setup Added"));
}

// The system requests take the same path as the user ones above. LoadExt is stored empty at first
// and is not named again, so it must come back as L"" and not as Absent.
TEST_F(ConfigDsnWithoutWindow, ReconfiguringASystemDataSourceKeepsItsOtherKeys) {
    ASSERT_TRUE(Configure(ODBC_ADD_SYS_DSN, AttributeList({L"DSN=Setup System Keys", L"DBQ=C:\\k.mdb",
                                                           L"Description=Kept", L"LoadExt="})));
    ASSERT_TRUE(Configure(ODBC_CONFIG_SYS_DSN, AttributeList({L"DSN=Setup System Keys", L"Timeout=7"})));
    EXPECT_EQ(L"7", StoredValue(L"Setup System Keys", L"Timeout"));
    EXPECT_EQ(L"C:\\k.mdb", StoredValue(L"Setup System Keys", L"DBQ"));
    EXPECT_EQ(L"Kept", StoredValue(L"Setup System Keys", L"Description"));
    EXPECT_EQ(L"", StoredValue(L"Setup System Keys", L"LoadExt"));
    EXPECT_EQ(Absent, StoredValue(L"Setup System Keys", L"StepAPI"));
    ASSERT_TRUE(Configure(ODBC_REMOVE_SYS_DSN, AttributeList({L"DSN=Setup System Keys"})));
    EXPECT_EQ(L"", RegisteredDriver(L"Setup System Keys"));
}

TEST_F(ConfigDsnWithoutWindow, AnEmptyStoredKeyIsKeptAsEmpty) {
    MakeDataSource(L"Setup Empty Key", {{L"DBQ", L"C:\\e.mdb"}, {L"LoadExt", L""}});
    // The list names only DBQ, so the empty LoadExt has to survive from the store, while Timeout,
    // which was never stored, must stay absent. Empty and missing remain two different states.
    ASSERT_TRUE(Configure(ODBC_CONFIG_DSN, AttributeList({L"DSN=Setup Empty Key", L"DBQ=C:\\f.mdb"})));
    EXPECT_EQ(L"C:\\f.mdb", StoredValue(L"Setup Empty Key", L"DBQ"));
    EXPECT_EQ(L"", StoredValue(L"Setup Empty Key", L"LoadExt"));
    EXPECT_EQ(Absent, StoredValue(L"Setup Empty Key", L"Timeout"));
}

TEST_F(ConfigDsnWithoutWindow, SystemDataSourcesAndTheDefaultDataSource) {
    ASSERT_TRUE(Configure(ODBC_ADD_SYS_DSN, AttributeList({L"DSN=Setup System", L"DBQ=C:\\s.mdb"})));
    EXPECT_EQ(SetupTestDriver, RegisteredDriver(L"Setup System"));
    EXPECT_EQ(L"C:\\s.mdb", StoredValue(L"Setup System", L"DBQ"));
    ASSERT_TRUE(Configure(ODBC_REMOVE_SYS_DSN, AttributeList({L"DSN=Setup System"})));
    EXPECT_EQ(L"", RegisteredDriver(L"Setup System"));

    // Without a window the default data source is written like any other.
    ASSERT_TRUE(Configure(ODBC_ADD_DSN, AttributeList({L"DSN=Default", L"DBQ=C:\\default.mdb"})));
    EXPECT_EQ(SetupTestDriver, RegisteredDriver(L"Default"));
    EXPECT_EQ(L"C:\\default.mdb", StoredValue(L"Default", L"DBQ"));
    // The name is given in lower case on purpose: the data source was added as "Default", and
    // removal has to find it whatever the case.
    ASSERT_TRUE(Configure(ODBC_REMOVE_DSN, AttributeList({L"DSN=default"})));
    EXPECT_EQ(L"", RegisteredDriver(L"Default"));
}

TEST_F(ConfigDsnWithoutWindow, ARejectedNameWritesNothingAndShowsNothing) {
    // A message box without a window would block this call until the time-out.
    EXPECT_FALSE(Configure(ODBC_ADD_DSN, AttributeList({L"DSN=Setup[Rejected]", L"DBQ=C:\\r.mdb"})));
    // Both places are checked: the list of registered names and the section with the keys. A
    // rejected name must leave no trace in either.
    EXPECT_EQ(L"", RegisteredDriver(L"Setup[Rejected]"));
    EXPECT_EQ(Absent, StoredValue(L"Setup[Rejected]", L"DBQ"));

    // A name longer than the installer allows, beginning like a stored one.
    std::wstring stored(32, L'N');
    MakeDataSource(stored, {{L"DBQ", L"C:\\kept.mdb"}});
    EXPECT_FALSE(Configure(ODBC_CONFIG_DSN, AttributeList({L"DSN=" + stored + L"more", L"DBQ=C:\\other.mdb"})));
    EXPECT_EQ(L"C:\\kept.mdb", StoredValue(stored, L"DBQ"));
    EXPECT_EQ(SetupTestDriver, RegisteredDriver(stored));
}

TEST_F(ConfigDsnWithoutWindow, RequestsTheExportAnswersDirectly) {
    const wchar_t* driver = SetupTestDriver;
    // A data source that no case names. The requests without a name or a list must fail without
    // changing or removing it, which the last two checks confirm.
    MakeDataSource(L"Setup Bystander", {{L"DBQ", L"C:\\b.mdb"}});
    struct Case {
        const char* what;
        WORD request;
        const wchar_t* list;  // null: no list
        BOOL result;
    };
    // The added L'\0' and the terminator from c_str() together make the double NUL that ends a
    // list, so the whole text is one string with ';' between its entries.
    const std::wstring semicolonList = std::wstring(L"DSN=Setup Semicolon;DBQ=c:\\db.mdb;") + L'\0';
    // These lists are named variables because the cases keep only the pointers from c_str(); a
    // temporary would be gone before the loop runs.
    const std::wstring emptyName = AttributeList({L"DSN="});
    const std::wstring noName = AttributeList({L"DBQ=C:\\x.mdb"});
    const std::wstring driverKeyword = AttributeList({L"DSN=Setup Driver Keyword", L"Driver=x"});
    const Case cases[] = {
        {"add, one ';' string", ODBC_ADD_DSN, semicolonList.c_str(), TRUE},
        {"add with an empty name", ODBC_ADD_DSN, emptyName.c_str(), FALSE},
        {"add without a name", ODBC_ADD_DSN, noName.c_str(), FALSE},
        {"configure without a name", ODBC_CONFIG_DSN, noName.c_str(), FALSE},
        {"configure without a list", ODBC_CONFIG_DSN, nullptr, FALSE},
        {"remove without a name", ODBC_REMOVE_DSN, noName.c_str(), FALSE},
        {"remove without a list", ODBC_REMOVE_DSN, nullptr, FALSE},
        {"Driver= has no effect", ODBC_ADD_DSN, driverKeyword.c_str(), TRUE},
    };
    // EXPECT lets the remaining cases run after a failure, and c.what tells which one failed.
    for (const Case& c : cases) EXPECT_EQ(c.result, configDsn(nullptr, c.request, driver, c.list)) << c.what;

    EXPECT_EQ(SetupTestDriver, RegisteredDriver(L"Setup Semicolon"));
    EXPECT_EQ(L"c:\\db.mdb", StoredValue(L"Setup Semicolon", L"DBQ"));
    EXPECT_EQ(SetupTestDriver, RegisteredDriver(L"Setup Driver Keyword"));
    // The request succeeds, yet x must not be stored: in ODBC the Driver value of a data source's
    // section says which driver library to load.
    EXPECT_NE(L"x", StoredValue(L"Setup Driver Keyword", L"Driver"));
    EXPECT_EQ(L"C:\\b.mdb", StoredValue(L"Setup Bystander", L"DBQ"));
    EXPECT_EQ(SetupTestDriver, RegisteredDriver(L"Setup Bystander"));
}

// The other tests pass no window, so silence is expected there. This one passes a real parent,
// with which a dialog could be shown, and removal must still finish without asking.
TEST_F(ConfigDsnWithoutWindow, RemovalWithAWindowShowsNothing) {
    MakeDataSource(L"Setup Remove Quietly", {{L"DBQ", L"C:\\q.mdb"}});
    // STATIC is a predefined window class, so none has to be registered, and without WS_VISIBLE
    // the parent stays hidden.
    HWND parent = CreateWindowW(L"STATIC", L"setup test parent", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
    // With a null parent the call would only repeat the windowless case and prove nothing.
    ASSERT_NE(parent, nullptr);
    // A dialog would be modal here and the call would not return.
    EXPECT_TRUE(configDsn(parent, ODBC_REMOVE_DSN, SetupTestDriver,
                          AttributeList({L"DSN=Setup Remove Quietly"}).c_str()));
    EXPECT_EQ(L"", RegisteredDriver(L"Setup Remove Quietly"));
    DestroyWindow(parent);
}
