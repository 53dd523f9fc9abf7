// Writing a data source without a window against an installer with
// Windows' semantics, where registering the name again replaces the whole
// section: the exact installer calls, and what the section holds afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/dsn_attributes.h"
#include "setup/installer.h"
#include "windows_installer_double.h"

using Calls = std::vector<std::wstring>;

namespace {

const wchar_t Driver[] = L"Lumetra ODBC Driver";

// Each test fills an attribute set through Read and passes it to StoreDsnAttributes with a null
// window. The double records the installer calls and posted errors for the test to compare.
class StoreWithoutWindow : public testing::Test {
protected:
    void SetUp() override {
        // The double is a global object, so a fresh one keeps sections, recorded calls and a
        // failing key from reaching the next test.
        TheInstaller = InstallerDouble();
        set = MakeDsnAttributeSet();
        ASSERT_NE(set, nullptr);
        set->driver = Driver;
    }
    void TearDown() override { FreeDsnAttributeSet(set); }

    // As ConfigDSNW prepares the set for a request without a window.
    void Read(const std::wstring& list, bool adding) {
        ReadAttributeList(list.c_str(), set);
        // The name is copied after the list has been read, so the old and new names are equal and
        // the store does not look like a rename.
        wcscpy(set->previousDsn, set->slots[DsnSlot].value);
        set->adding = adding;
    }

    static void Stored(const std::wstring& name, std::initializer_list<std::pair<const wchar_t*, std::wstring>> keys) {
        InstallerWriteDsnToIni(name.c_str(), Driver);
        for (const auto& key : keys) InstallerWritePrivateProfileString(name.c_str(), key.first, key.second.c_str(), L"ODBC.INI");
        // The setup above goes through the same double, so its calls are dropped and the tests see
        // just what the store itself does.
        TheInstaller.calls.clear();
    }

    DsnAttributeSet* set = nullptr;
};

}  // namespace

TEST_F(StoreWithoutWindow, AReconfigurationKeepsTheKeysItDoesNotName) {
    Stored(L"a", {{L"DBQ", L"C:\\db.mdb"}, {L"Description", L"Sales"}, {L"LoadExt", L""}});
    // The list holds null characters between its entries, so they are appended one by one; inside
    // a literal they would end the text early. The other tests use semicolons instead.
    Read(std::wstring(L"DSN=a") + L'\0' + L"Timeout=5" + L'\0' + L'\0', false);
    EXPECT_TRUE(StoreDsnAttributes(nullptr, set));
    EXPECT_EQ(L"5", DoubleValue(L"a", L"Timeout"));
    EXPECT_EQ(L"C:\\db.mdb", DoubleValue(L"a", L"DBQ"));
    EXPECT_EQ(L"Sales", DoubleValue(L"a", L"Description"));
    EXPECT_EQ(L"", DoubleValue(L"a", L"LoadExt"));
    EXPECT_EQ(L"<absent>", DoubleValue(L"a", L"StepAPI"));
    // The stored keys are read before the section is renewed, and only they
    // and the named key are written.
    Calls writes;
    // The size of the list stands for "not registered yet". A read is accepted while this value is
    // unchanged, and a write must have a higher index than the registration, so a write that comes
    // first fails as well.
    size_t registered = TheInstaller.calls.size();
    for (size_t i = 0; i < TheInstaller.calls.size(); ++i) {
        const std::wstring& call = TheInstaller.calls[i];
        if (call.compare(0, 9, L"register ") == 0) registered = i;
        if (call.compare(0, 6, L"write ") == 0) {
            EXPECT_GT(i, registered);
            writes.push_back(call);
        }
        if (call.compare(0, 4, L"get ") == 0) EXPECT_EQ(registered, TheInstaller.calls.size()) << "a read after registering";
    }
    // The keys are written in a fixed order, not in that of the request. LoadExt appears although
    // it is empty, because it was stored.
    EXPECT_EQ((Calls{L"write a Description=Sales", L"write a DBQ=C:\\db.mdb", L"write a Timeout=5", L"write a LoadExt="}),
              writes);
    EXPECT_EQ(L"register a Lumetra ODBC Driver", TheInstaller.calls[registered]);
}

TEST_F(StoreWithoutWindow, AnAdditionWritesOnlyTheNamedKeys) {
    Stored(L"a", {{L"DBQ", L"C:\\old.mdb"}});
    Read(std::wstring(L"DSN=a;Timeout=5;") + L'\0', true);
    EXPECT_TRUE(StoreDsnAttributes(nullptr, set));
    // Comparing the whole list also proves that an addition does not read the old section.
    // Registering replaces it, so the old DBQ is gone afterwards.
    EXPECT_EQ((Calls{L"register a Lumetra ODBC Driver", L"write a Timeout=5"}), TheInstaller.calls);
    EXPECT_EQ(L"<absent>", DoubleValue(L"a", L"DBQ"));
}

TEST_F(StoreWithoutWindow, ARejectedNameWritesAndRemovesNothing) {
    Stored(L"a", {{L"DBQ", L"C:\\a.mdb"}});
    Read(std::wstring(L"DSN=a[1];DBQ=x;") + L'\0', false);
    EXPECT_FALSE(StoreDsnAttributes(nullptr, set));
    for (const std::wstring& call : TheInstaller.calls) {
        EXPECT_NE(0, call.compare(0, 6, L"write ")) << call;
        EXPECT_NE(0, call.compare(0, 7, L"remove ")) << call;
    }
    EXPECT_EQ(L"C:\\a.mdb", DoubleValue(L"a", L"DBQ"));
    // The caller of the installer reads why (ODBC_ERROR_REQUEST_FAILED).
    EXPECT_EQ((Calls{L"11 a[1] cannot be used as a data source name."}), TheInstaller.posted);
}

TEST_F(StoreWithoutWindow, AnEmptyNameIsRefusedWhenAdding) {
    Read(std::wstring(L"DSN=") + L'\0' + L'\0', true);
    EXPECT_FALSE(StoreDsnAttributes(nullptr, set));
    // The empty name is refused before the installer is called at all, even for reading.
    EXPECT_TRUE(TheInstaller.calls.empty());
    EXPECT_EQ((Calls{L"8 The data source name is empty."}), TheInstaller.posted);
}

TEST_F(StoreWithoutWindow, AKeyThatCannotBeWrittenFailsTheStoreAfterTheOthers) {
    TheInstaller.failingKey = L"DBQ";
    Read(std::wstring(L"DSN=a;DBQ=C:\\a.mdb;Timeout=5;") + L'\0', true);
    EXPECT_FALSE(StoreDsnAttributes(nullptr, set));
    // The failed write is recorded too, and Timeout after it shows that the store goes on with the
    // remaining keys before it reports failure.
    EXPECT_EQ((Calls{L"register a Lumetra ODBC Driver", L"write a DBQ=C:\\a.mdb", L"write a Timeout=5"}),
              TheInstaller.calls);
    EXPECT_EQ((Calls{L"11 The key DBQ of the data source could not be written."}), TheInstaller.posted);

    // Written whole, nothing is posted.
    TheInstaller = InstallerDouble();
    EXPECT_TRUE(StoreDsnAttributes(nullptr, set));
    EXPECT_TRUE(TheInstaller.posted.empty());
}
