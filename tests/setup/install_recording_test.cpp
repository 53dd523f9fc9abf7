// install and uninstall against a recording installer with Windows'
// semantics (recording_installer.cpp): the exact sequence of installer
// calls, the messages with their captions and flags, the files copied and
// deleted, and what Wine's installer cannot produce (usage counts above 1,
// each installer call failing, error records).
//
// The entry points are called as rundll32 calls them, in this process, from
// a driver folder beside the server double; the real message boxes appear
// and are answered from another thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_folder.h"
#include "install_support.h"

namespace {

typedef int(WINAPI* EntryFunction)(HWND, HINSTANCE, LPSTR, int);
typedef void (*RecordingStartFunction)(const char*);
typedef const char* (*RecordingCallsFunction)();
typedef DWORD (*RecordingUsageCountFunction)();

const char ModuleName[] = "LumetraOdbcDriver.dll";

// Set once by the fixture's suite setup, or by the last test when that runs alone, and then shared
// by all tests and helpers here.
HMODULE Installer = nullptr;

// Hands the installer its script, settings separated by semicolons such as "count=3;target=C:\t".
// The expected lists below hold the calls of one run, so they rely on a new start dropping what an
// earlier run recorded.
void StartRecording(const std::string& script) {
    auto start = reinterpret_cast<RecordingStartFunction>(
        reinterpret_cast<void*>(GetProcAddress(Installer, "RecordingStart")));
    start(script.c_str());
}

// Splits the recorded text into one string per call, without the newlines, so that it compares
// directly with a list of the helper strings below. An empty text gives an empty list, which is
// how a run that never asked the installer appears.
std::vector<std::string> RecordedCalls() {
    auto calls = reinterpret_cast<RecordingCallsFunction>(
        reinterpret_cast<void*>(GetProcAddress(Installer, "RecordingCalls")));
    std::string text = calls();
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        // With "ab\ncd\n" the first pass takes 2 characters from 0 and moves to 3, the second
        // takes 2 from 3 and moves to 6, the size, which ends the loop.
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The registrations the installer holds after a run. It starts from the script's count, so a test
// that expects the same number back proves that nothing was registered or removed.
DWORD UsageCount() {
    auto count = reinterpret_cast<RecordingUsageCountFunction>(
        reinterpret_cast<void*>(GetProcAddress(Installer, "RecordingUsageCount")));
    return count();
}

// The installer calls as the stand-in records them.
std::string Manager() { return "SQLInstallDriverManagerW capacity=1999 length=set"; }
// The inquiry names the files without a directory and passes no path, since the target directory
// is what the run wants to learn from it.
std::string Inquiry() {
    return "SQLInstallDriverExW driver=Lumetra ODBC Driver|Driver=LumetraOdbcDriver.dll|Setup=LumetraOdbcDriver.dll|"
           " pathIn=(null) capacity=1999 length=null request=1 count=set";
}
// The directory must come without a trailing separator, as one is added here. For C:\t the list
// reads "Lumetra ODBC Driver|Driver=C:\t\LumetraOdbcDriver.dll|Setup=C:\t\LumetraOdbcDriver.dll|".
// The directory stands in it twice, which is why a very long one cannot be registered.
std::string InstallList(const std::string& directory) {
    return "Lumetra ODBC Driver|Driver=" + directory + "\\" + ModuleName + "|Setup=" + directory + "\\" + ModuleName +
           "|";
}
// Differs from the inquiry in its request number, the full paths in its list and the directory
// passed as pathIn.
std::string Complete(const std::string& directory) {
    return "SQLInstallDriverExW driver=" + InstallList(directory) + " pathIn=" + directory +
           " capacity=1999 length=set request=2 count=set";
}
// The removal is expected with the same full list as the completing call, so a change to
// InstallList alters both expectations.
std::string Remove(const std::string& directory) {
    return "SQLRemoveDriverW driver=" + InstallList(directory) + " removeDataSources=1";
}
// Request 6 is the removal and request 4 below the addition; the driver and attributes are the
// same in both. An install removes first, so that the addition starts without an old entry.
std::string RemoveDataSource() {
    return "SQLConfigDataSourceW window=null request=6 driver=Lumetra ODBC Driver attributes=DSN=Lumetra ODBC "
           "Datasource|";
}
std::string AddDataSource() {
    return "SQLConfigDataSourceW window=null request=4 driver=Lumetra ODBC Driver attributes=DSN=Lumetra ODBC "
           "Datasource|";
}
// Records are counted from 1. The capacity of 300 includes the terminating null, so a shown record
// has at most 299 characters.
std::string ErrorRecord(int record) { return "SQLInstallerErrorW record=" + std::to_string(record) + " capacity=300"; }

// An expected message box. The owner is no field, because ExpectBoxes demands a null owner for
// each box.
struct Box {
    std::wstring caption;
    std::wstring text;
    UINT flags;
};

// Everything one run leaves to be checked. The result starts at -1, which is neither the 1 of
// success nor the 0 of failure, so an entry point that was not called cannot pass for either.
struct Outcome {
    int result = -1;
    std::vector<std::string> calls;
    std::vector<MessageBoxRecord> boxes;
    std::vector<WindowSeen> windows;
};

// Gives each test a driver folder with two directories in it: target_, which the scripts name as
// the place to install to, and prompt_, which is the current directory during the run. A test
// drives the driver through Run and compares the Outcome; the installer library is shared by the
// whole suite.
class InstallRecording : public testing::Test {
protected:
    // The library is placed once for the suite, as only its script and its recording change
    // between runs.
    static void SetUpTestSuite() {
        Installer = PlaceInstallerLibrary(L"LUMETRA_RECORDING_INSTALLER");
        ASSERT_NE(Installer, nullptr) << "the recording installer could not be placed";
    }

    void SetUp() override {
        // Stops the test here, before Run would look up exports through a null module handle.
        ASSERT_NE(Installer, nullptr);
        // The folder takes the name of the test, so files left by one test do not turn up in
        // another.
        folder_ = PrepareDriverFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
        target_ = folder_.path + L"\\target";
        CreateDirectoryW(target_.c_str(), nullptr);
        // An empty current directory: a module file there would change what
        // install does.
        prompt_ = folder_.path + L"\\prompt";
        CreateDirectoryW(prompt_.c_str(), nullptr);
        // Saved before the change, since TearDown has to return to it.
        GetCurrentDirectoryW(MAX_PATH, savedDirectory_);
        SetCurrentDirectoryW(prompt_.c_str());
        LoadDriver(folder_);
    }

    // Windows keeps the current directory of a process open, so staying in prompt_ would prevent
    // the folder from being deleted. Tests that change the directory themselves are covered as
    // well.
    void TearDown() override {
        UnloadDriver(folder_);
        SetCurrentDirectoryW(savedDirectory_);
    }

    // Calls one entry point under a fresh script and gathers what it did. The script has to be
    // started first, as it decides how the installer answers, and the calls are read last, when
    // the run is over.
    Outcome Run(const char* entry, const std::string& script, const std::string& commandText) {
        StartRecording(script);
        Outcome outcome;
        {
            // The log must exist before the entry point is called, because the boxes are real and
            // the call would otherwise wait for an answer. Its lists are copied out before the
            // block destroys it.
            MessageBoxLog log(folder_.module);
            auto function = DriverExport<EntryFunction>(folder_, entry);
            EXPECT_NE(function, nullptr);
            if (function == nullptr) return outcome;
            // The entry point takes a writable LPSTR, so the text is copied and ended with a null.
            // An empty command text becomes a single null, not a null pointer.
            std::vector<char> text(commandText.begin(), commandText.end());
            text.push_back('\0');
            outcome.result = function(nullptr, nullptr, text.data(), SW_SHOWNORMAL);
            outcome.boxes = log.Boxes();
            outcome.windows = log.Windows();
        }
        outcome.calls = RecordedCalls();
        return outcome;
    }

    // Narrow versions, because the scripts and the recorded calls are narrow text while the file
    // functions take wide paths.
    std::string Target() const { return Narrow(target_); }
    std::string ModulePath() const { return Narrow(folder_.path) + "\\" + ModuleName; }

    DriverFolder folder_;
    std::wstring target_;
    std::wstring prompt_;
    wchar_t savedDirectory_[MAX_PATH] = L"";
};

// Every box was owned by no window, had the expected caption, text and
// flags, and appeared as a real window showing the same.
void ExpectBoxes(const Outcome& outcome, const std::vector<Box>& expected) {
    // The sizes have to agree before the loop may index both lists. A failing ASSERT leaves only
    // this function, so the calling test goes on to its other checks.
    ASSERT_EQ(expected.size(), outcome.boxes.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(nullptr, outcome.boxes[i].owner);
        EXPECT_EQ(expected[i].caption, outcome.boxes[i].caption);
        EXPECT_EQ(expected[i].text, outcome.boxes[i].text);
        // The text is printed with a mismatch, since flags alone do not tell which box was wrong.
        EXPECT_EQ(expected[i].flags, outcome.boxes[i].flags) << Narrow(expected[i].text);
    }
    ASSERT_EQ(expected.size(), outcome.windows.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].caption, outcome.windows[i].caption);
        EXPECT_EQ(expected[i].text, outcome.windows[i].text);
    }
}

const Box Installed = {L"Info", L"Lumetra ODBC Driver installed.", InfoFlags};
// Expected in place of Installed when the driver is already registered and the current directory
// holds a new module.
const Box Replaced = {L"Info", L"Lumetra ODBC Driver replaced.", InfoFlags};
const Box Uninstalled = {L"Info", L"Lumetra ODBC Driver uninstalled.", InfoFlags};

TEST_F(InstallRecording, FreshInstallCopiesModuleAndServerRegistersOnceAndMakesTheDataSource) {
    // The installer names the directory with trailing separators; none of
    // them reaches the lists or the paths.
    Outcome outcome = Run("install", "count=0;target=" + Target() + "\\\\", "");
    EXPECT_EQ(1, outcome.result);
    // With a count of 0 there is nothing to remove, so the completing call follows the inquiry
    // directly. The data source is made last, when its driver is registered.
    std::vector<std::string> expected = {Manager(), Inquiry(), Complete(Target()), RemoveDataSource(), AddDataSource()};
    EXPECT_EQ(expected, outcome.calls);
    ExpectBoxes(outcome, {Installed});
    EXPECT_EQ(1u, UsageCount());
    // The contents are compared, not just the presence of a file, so an empty or partial copy
    // would be noticed.
    EXPECT_EQ(ReadFileText(folder_.path + L"\\LumetraOdbcDriver.dll"), ReadFileText(target_ + L"\\LumetraOdbcDriver.dll"));
    EXPECT_EQ(ReadFileText(BuildFile(L"LUMETRA_SERVER_DOUBLE")),
              ReadFileText(target_ + L"\\LumetraOdbcJetServer8x86.exe"));
}

TEST_F(InstallRecording, InstallWhileRegisteredDropsEveryRegistrationAndRegistersOnce) {
    // Three removals bring the count from 3 to 0 and the completing call brings it to 1. Without
    // the removals it would end at 4, and one uninstall step would not be enough.
    Outcome outcome = Run("install", "count=3;target=" + Target(), "quiet");
    EXPECT_EQ(1, outcome.result);
    std::vector<std::string> expected = {Manager(),        Inquiry(),         Remove(Target()),   Remove(Target()),
                                         Remove(Target()), Complete(Target()), RemoveDataSource(), AddDataSource()};
    EXPECT_EQ(expected, outcome.calls);
    ExpectBoxes(outcome, {});
    EXPECT_EQ(1u, UsageCount());
    EXPECT_TRUE(FileExists(target_ + L"\\LumetraOdbcDriver.dll"));
}

TEST_F(InstallRecording, InstallBesideANewBuildReplacesTheInstalledCopyAndItsServer) {
    // The server replaced is the one in the current directory, beside the
    // new module; without one there, the one beside the running module.
    const struct {
        const char* name;
        bool serverInPrompt;
        const char* expectedServer;  // null: the server double beside the module
    } cases[] = {
        {"both files in the current directory", true, "new server"},
        {"only the module in the current directory", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew in each pass, because the pass before replaced both files.
        WriteFileText(target_ + L"\\LumetraOdbcDriver.dll", "installed build");
        WriteFileText(target_ + L"\\LumetraOdbcJetServer8x86.exe", "installed server");
        WriteFileText(prompt_ + L"\\LumetraOdbcDriver.dll", "new build");
        // The first case leaves a server here that the second must not find. In the first pass
        // there is no file to delete and the failure does not matter.
        DeleteFileW((prompt_ + L"\\LumetraOdbcJetServer8x86.exe").c_str());
        if (c.serverInPrompt) WriteFileText(prompt_ + L"\\LumetraOdbcJetServer8x86.exe", "new server");
        Outcome outcome = Run("install", "count=1;target=" + Target(), "");
        EXPECT_EQ(1, outcome.result);
        // Replacing the files leaves the registration alone: neither a removal nor a completing
        // call is made, and the count stays at 1.
        EXPECT_EQ((std::vector<std::string>{Manager(), Inquiry()}), outcome.calls);
        ExpectBoxes(outcome, {Replaced});
        EXPECT_EQ("new build", ReadFileText(target_ + L"\\LumetraOdbcDriver.dll"));
        std::string server = ReadFileText(target_ + L"\\LumetraOdbcJetServer8x86.exe");
        if (c.expectedServer != nullptr) {
            EXPECT_EQ(c.expectedServer, server);
        } else {
            EXPECT_EQ(ReadFileText(BuildFile(L"LUMETRA_SERVER_DOUBLE")), server);
        }
        EXPECT_EQ(1u, UsageCount());
    }
}

TEST_F(InstallRecording, AServerThatCannotBeReplacedStopsTheRunBeforeTheDriverIsReplaced) {
    WriteFileText(target_ + L"\\LumetraOdbcDriver.dll", "installed build");
    WriteFileText(prompt_ + L"\\LumetraOdbcDriver.dll", "new build");
    WriteFileText(prompt_ + L"\\LumetraOdbcJetServer8x86.exe", "new server");
    // A folder where the installed server belongs: no file can be copied there.
    std::wstring serverDestination = target_ + L"\\LumetraOdbcJetServer8x86.exe";
    ASSERT_TRUE(CreateDirectoryW(serverDestination.c_str(), nullptr));
    Outcome outcome = Run("install", "count=1;target=" + Target(), "quiet");
    RemoveDirectoryW(serverDestination.c_str());
    EXPECT_EQ(0, outcome.result);
    EXPECT_EQ((std::vector<std::string>{Manager(), Inquiry()}), outcome.calls);
    // The command text asks for quiet, yet the box is expected: quiet hides information, not
    // errors. It names the server and not the module, which shows that the server is copied first.
    ExpectBoxes(outcome, {{L"CopyFile",
                           L"Copy " + prompt_ + L"\\LumetraOdbcJetServer8x86.exe to " + serverDestination + L" failed.",
                           ErrorFlags}});
    // The installed pair stays as it was, registration included.
    EXPECT_EQ("installed build", ReadFileText(target_ + L"\\LumetraOdbcDriver.dll"));
    EXPECT_EQ(1u, UsageCount());
}

TEST_F(InstallRecording, AnInstallFromTheDriverDirectoryCopiesNoServerOntoItself) {
    // The current directory is the driver directory: its server is the
    // installed one and stays untouched, the module cannot be copied onto
    // itself, and the run goes on to a full install, with no message.
    WriteFileText(target_ + L"\\LumetraOdbcDriver.dll", "installed build");
    WriteFileText(target_ + L"\\LumetraOdbcJetServer8x86.exe", "installed server");
    // Now the module found in the current directory is also the destination, so source and target
    // of the copy are one file.
    SetCurrentDirectoryW(target_.c_str());
    Outcome outcome = Run("install", "count=1;target=" + Target(), "quiet");
    SetCurrentDirectoryW(prompt_.c_str());
    EXPECT_EQ(1, outcome.result);
    ExpectBoxes(outcome, {});
    // The full install starts from a count of 1, hence exactly one removal before the driver is
    // registered again.
    std::vector<std::string> expected = {Manager(),          Inquiry(),          Remove(Target()),
                                         Complete(Target()), RemoveDataSource(), AddDataSource()};
    EXPECT_EQ(expected, outcome.calls);
}

TEST_F(InstallRecording, ANewBuildInTheCurrentDirectoryIsIgnoredWhenNotRegistered) {
    WriteFileText(prompt_ + L"\\LumetraOdbcDriver.dll", "new build");
    // The new build counts only for a registered driver. With a count of 0 the files come from the
    // folder of the running module, as the comparison at the end shows.
    Outcome outcome = Run("install", "count=0;target=" + Target(), "quiet");
    EXPECT_EQ(1, outcome.result);
    std::vector<std::string> expected = {Manager(), Inquiry(), Complete(Target()), RemoveDataSource(), AddDataSource()};
    EXPECT_EQ(expected, outcome.calls);
    EXPECT_EQ(ReadFileText(folder_.path + L"\\LumetraOdbcDriver.dll"), ReadFileText(target_ + L"\\LumetraOdbcDriver.dll"));
}

TEST_F(InstallRecording, InstallingTheInstalledCopyCopiesNothingAndRenewsTheRegistration) {
    // The installer names the folder the driver runs from, so the module's source and destination
    // are the same path.
    std::string own = Narrow(folder_.path);
    Outcome outcome = Run("install", "count=1;target=" + own, "");
    EXPECT_EQ(1, outcome.result);
    std::vector<std::string> expected = {Manager(), Inquiry(), Remove(own), Complete(own), RemoveDataSource(),
                                         AddDataSource()};
    EXPECT_EQ(expected, outcome.calls);
    // A copy onto itself would have failed with the "CopyFile" message.
    ExpectBoxes(outcome, {Installed});
}

TEST_F(InstallRecording, WithoutAServerBesideTheModuleOnlyTheModuleIsCopied) {
    // The running double's file is moved away (a running program can be
    // renamed), and back afterwards.
    std::wstring server = folder_.path + L"\\LumetraOdbcJetServer8x86.exe";
    ASSERT_TRUE(MoveFileW(server.c_str(), (folder_.path + L"\\away.exe").c_str()));
    Outcome outcome = Run("install", "count=0;target=" + Target(), "quiet");
    // Moved back before the first check, so the folder is whole again whatever the checks find.
    MoveFileW((folder_.path + L"\\away.exe").c_str(), server.c_str());
    EXPECT_EQ(1, outcome.result);
    // The five calls of a fresh install: manager, inquiry, completion, removal and addition of the
    // data source. The missing server changes none of them.
    EXPECT_EQ(5u, outcome.calls.size());
    EXPECT_TRUE(FileExists(target_ + L"\\LumetraOdbcDriver.dll"));
    EXPECT_FALSE(FileExists(target_ + L"\\LumetraOdbcJetServer8x86.exe"));
}

TEST_F(InstallRecording, UninstallWithUsageCountThreeRemovesEveryRegistrationAndTheCopies) {
    WriteFileText(target_ + L"\\LumetraOdbcDriver.dll", "installed build");
    WriteFileText(target_ + L"\\LumetraOdbcJetServer8x86.exe", "installed server");
    // A file of another driver in the same directory, to show that the uninstall deletes its own
    // two files and neither the rest nor the directory.
    WriteFileText(target_ + L"\\other.dll", "another driver");
    Outcome outcome = Run("uninstall", "count=3;target=" + Target() + "\\", "");
    EXPECT_EQ(1, outcome.result);
    // Two removals leave one registration, the last one is removed apart.
    std::vector<std::string> expected = {Manager(), Inquiry(), Remove(Target()), Remove(Target()), Remove(Target()),
                                         RemoveDataSource()};
    EXPECT_EQ(expected, outcome.calls);
    ExpectBoxes(outcome, {Uninstalled});
    EXPECT_EQ(0u, UsageCount());
    EXPECT_FALSE(FileExists(target_ + L"\\LumetraOdbcDriver.dll"));
    EXPECT_FALSE(FileExists(target_ + L"\\LumetraOdbcJetServer8x86.exe"));
    EXPECT_TRUE(FileExists(target_ + L"\\other.dll"));
}

TEST_F(InstallRecording, UninstallWhenNotRegisteredStillDeletesTheCopyAndHonoursQuiet) {
    struct Case {
        std::string commandText;
        bool quiet;
    };
    // A text too long to convert counts as no option at all.
    std::string tooLong = std::string(2100, 'x') + " quiet";
    // The option is found anywhere in the text and in lower case only: "quietly" and "x,quiet"
    // count, "QUIET" does not. The long text has 2106 characters and does contain the word, but is
    // still treated as no option.
    const Case cases[] = {{"quiet", true}, {"/quiet", true}, {"quietly", true}, {"x,quiet", true},
                          {"QUIET", false}, {"", false},     {tooLong, false}};
    for (const Case& c : cases) {
        // Cut to 40 characters, so that the long text does not flood the output of a failure.
        SCOPED_TRACE(c.commandText.substr(0, 40));
        // Each pass deletes the file, so the next one needs a new copy to prove the deletion
        // again.
        WriteFileText(target_ + L"\\LumetraOdbcDriver.dll", "installed build");
        Outcome outcome = Run("uninstall", "count=0;target=" + Target(), c.commandText);
        EXPECT_EQ(1, outcome.result);
        // The removal fails (no such driver); its error is not shown.
        std::vector<std::string> expected = {Manager(), Inquiry(), Remove(Target()), RemoveDataSource()};
        EXPECT_EQ(expected, outcome.calls);
        ExpectBoxes(outcome, c.quiet ? std::vector<Box>{} : std::vector<Box>{Uninstalled});
        EXPECT_FALSE(FileExists(target_ + L"\\LumetraOdbcDriver.dll"));
    }
}

TEST_F(InstallRecording, QuietHidesTheInfoOfEveryOutcome) {
    WriteFileText(prompt_ + L"\\LumetraOdbcDriver.dll", "new build");
    // A count of 1 and the new build in the current directory make both installs replacements. The
    // first run checks the result, the second that no box appeared.
    EXPECT_EQ(1, Run("install", "count=1;target=" + Target(), "/quiet").result);
    EXPECT_EQ(0u, Run("install", "count=1;target=" + Target(), "/quiet").boxes.size());
    Outcome uninstalled = Run("uninstall", "count=1;target=" + Target(), "/quiet");
    EXPECT_EQ(1, uninstalled.result);
    ExpectBoxes(uninstalled, {});
}

TEST_F(InstallRecording, EachFailingInstallerCallShowsItsErrorsUnderItsNameAndFails) {
    // One failure: the entry point, the script that causes it, and the exact calls, boxes and
    // result expected. The script also serves as the trace text, so it has to tell the cases
    // apart.
    struct Case {
        const char* entry;
        std::string script;
        std::vector<std::string> calls;
        std::vector<Box> boxes;
        int result;
    };
    std::string t = Target();
    // Builds the box for one error record. The caption is the function's name without the W; the
    // text is the recording installer's, which repeats the name from the script, suffix included,
    // as in "SQLInstallDriverExW/inquiry failed: record 1".
    auto failed = [](const wchar_t* caption, const wchar_t* function, int record) {
        return Box{caption, std::wstring(function) + L" failed: record " + std::to_wstring(record), ErrorFlags};
    };
    // One more record is asked for than is shown, as only the answer to the last request tells
    // that there are no more: errors=2 gives three requests and two boxes, and a script without it
    // two requests and one box. A suffix such as /add or /inquiry picks the kind of call that
    // fails; plain SQLInstallDriverExW fails the completing call and lets the inquiry pass.
    // Scripts without count= expect no removal, as for a driver that is not registered.
    const Case cases[] = {
        {"install", "fail=SQLInstallDriverManagerW;errors=2;target=" + t,
         {Manager(), ErrorRecord(1), ErrorRecord(2), ErrorRecord(3)},
         {failed(L"SQLInstallDriverManager", L"SQLInstallDriverManagerW", 1),
          failed(L"SQLInstallDriverManager", L"SQLInstallDriverManagerW", 2)},
         0},
        {"install", "fail=SQLInstallDriverExW;target=" + t,
         {Manager(), Inquiry(), Complete(t), ErrorRecord(1), ErrorRecord(2)},
         {failed(L"SQLInstallDriverEx", L"SQLInstallDriverExW", 1)},
         0},
        {"install", "fail=SQLConfigDataSourceW/add;target=" + t,
         {Manager(), Inquiry(), Complete(t), RemoveDataSource(), AddDataSource(), ErrorRecord(1), ErrorRecord(2)},
         {failed(L"SQLConfigDataSource", L"SQLConfigDataSourceW/add", 1)},
         0},
        {"uninstall", "fail=SQLRemoveDriverW;count=1;target=" + t,
         {Manager(), Inquiry(), Remove(t), ErrorRecord(1), ErrorRecord(2)},
         {failed(L"SQLRemoveDriver", L"SQLRemoveDriverW", 1)},
         0},
        // The removals of the data source are not examined.
        {"install", "fail=SQLConfigDataSourceW/remove;target=" + t,
         {Manager(), Inquiry(), Complete(t), RemoveDataSource(), AddDataSource()},
         {Installed},
         1},
        {"uninstall", "fail=SQLConfigDataSourceW/remove;count=1;target=" + t,
         {Manager(), Inquiry(), Remove(t), RemoveDataSource()},
         {Uninstalled},
         1},
        // A failed inquiry names no directory: the run stops there.
        {"install", "fail=SQLInstallDriverExW/inquiry;count=0;target=" + t,
         {Manager(), Inquiry(), ErrorRecord(1), ErrorRecord(2)},
         {failed(L"SQLInstallDriverEx", L"SQLInstallDriverExW/inquiry", 1)},
         0},
        {"uninstall", "fail=SQLInstallDriverExW/inquiry;count=1;target=" + t,
         {Manager(), Inquiry(), ErrorRecord(1), ErrorRecord(2)},
         {failed(L"SQLInstallDriverEx", L"SQLInstallDriverExW/inquiry", 1)},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Outcome outcome = Run(c.entry, c.script, "");
        EXPECT_EQ(c.result, outcome.result);
        EXPECT_EQ(c.calls, outcome.calls);
        ExpectBoxes(outcome, c.boxes);
    }
}

// An inquiry that succeeds without a directory would make every path
// "\LumetraOdbcDriver.dll", the root of the current drive: nothing is
// copied, deleted or registered.
TEST_F(InstallRecording, AnInquiryWithoutADirectoryStopsTheRunBeforeAnyFile) {
    // A path with a leading separator and no drive is taken from the root of the current drive.
    const std::wstring root = L"\\LumetraOdbcDriver.dll";
    const Box noDirectory = {L"SQLInstallDriverEx", L"The ODBC installer named no directory for Lumetra ODBC Driver.",
                             ErrorFlags};
    for (const char* entry : {"install", "uninstall"}) {
        // The second target is two separators. They are trimmed as trailing ones, which leaves the
        // same empty directory as the first.
        for (const char* target : {"target=", "target=\\\\"}) {
            SCOPED_TRACE(std::string(entry) + " " + target);
            Outcome outcome = Run(entry, std::string("count=1;") + target, "quiet");
            EXPECT_EQ(0, outcome.result);
            EXPECT_EQ((std::vector<std::string>{Manager(), Inquiry()}), outcome.calls);
            ExpectBoxes(outcome, {noDirectory});
            EXPECT_EQ(1u, UsageCount());
            EXPECT_FALSE(FileExists(root));
            // Clears the root for the next pass, so that one failure is not reported again by the
            // passes after it.
            DeleteFileW(root.c_str());
        }
    }
}

TEST_F(InstallRecording, ErrorRecordsAreShownWhateverTheirNumberAndLength) {
    const wchar_t caption[] = L"SQLInstallDriverManager";
    // Ends also when the installer answers SQL_ERROR instead of SQL_NO_DATA.
    Outcome ended = Run("install", "fail=SQLInstallDriverManagerW;errors=2;errors-end=error", "");
    EXPECT_EQ(0, ended.result);
    // Two records are shown and the third request meets the error, which ends the listing without
    // a box of its own.
    EXPECT_EQ((std::vector<std::string>{Manager(), ErrorRecord(1), ErrorRecord(2), ErrorRecord(3)}), ended.calls);
    EXPECT_EQ(2u, ended.boxes.size());

    // A record longer than the message buffer is shown cut to it.
    Outcome cut = Run("install", "fail=SQLInstallDriverManagerW;error-length=400", "");
    // The text has 41 characters, so 359 times x fill it up to 400. The buffer of 300 keeps one
    // place for the null, which leaves the first 299 to be shown.
    std::wstring full = L"SQLInstallDriverManagerW failed: record 1";
    full.append(400 - full.size(), L'x');
    ExpectBoxes(cut, {{caption, full.substr(0, 299), ErrorFlags}});

    // The installer keeps at most eight records; no more are asked for.
    Outcome many = Run("install", "fail=SQLInstallDriverManagerW;errors=10", "");
    // The manager call and eight requests, although the script offers ten records. There is no
    // ninth request to learn that the list has ended, because the limit ends it.
    ASSERT_EQ(9u, many.calls.size());
    EXPECT_EQ(ErrorRecord(8), many.calls.back());
    EXPECT_EQ(8u, many.boxes.size());
}

TEST_F(InstallRecording, AFailedCopyIsReportedAndNothingIsRegistered) {
    // This directory is never created, so the copy has no place to go and fails.
    std::string missing = Target() + "\\missing";
    Outcome outcome = Run("install", "count=0;target=" + missing, "quiet");
    EXPECT_EQ(0, outcome.result);
    // The copy comes before the completing call, so a failure leaves no registration that points
    // to a missing file.
    EXPECT_EQ((std::vector<std::string>{Manager(), Inquiry()}), outcome.calls);
    ExpectBoxes(outcome, {{L"CopyFile", Widen("Copy " + ModulePath() + " to " + missing + "\\" + ModuleName + " failed."),
                           ErrorFlags}});
    EXPECT_EQ(0u, UsageCount());
}

TEST_F(InstallRecording, LongPathsCutTheCopyMessageAndStopTextsThatCannotBeComposed) {
    // A destination that fits its buffer but not the message: the message is
    // cut to its 512 characters.
    std::string deep = Target() + "\\" + std::string(800, 'd');
    Outcome cut = Run("install", "count=0;target=" + deep, "");
    EXPECT_EQ(0, cut.result);
    ASSERT_EQ(1u, cut.boxes.size());
    std::string text = "Copy " + ModulePath() + " to " + deep + "\\" + ModuleName + " failed.";
    // A buffer of 512 characters holds 511 and the null. The end of the message, with the word
    // "failed", is lost, but the caption still tells what went wrong.
    EXPECT_EQ(Widen(text.substr(0, 511)), cut.boxes[0].text);
    EXPECT_EQ(L"CopyFile", cut.boxes[0].caption);

    // A directory so long that the install list cannot hold it twice: no
    // list is used cut short, the run stops before any change.
    std::string deeper = Target() + "\\" + std::string(1900, 'd');
    WriteFileText(target_ + L"\\LumetraOdbcDriver.dll", "installed build");
    for (const char* entry : {"install", "uninstall"}) {
        SCOPED_TRACE(entry);
        Outcome stopped = Run(entry, "count=2;target=" + deeper, "quiet");
        EXPECT_EQ(0, stopped.result);
        EXPECT_EQ((std::vector<std::string>{Manager(), Inquiry()}), stopped.calls);
        ASSERT_EQ(1u, stopped.boxes.size());
        EXPECT_EQ(L"Error", stopped.boxes[0].caption);
        EXPECT_EQ(static_cast<UINT>(MB_OK), stopped.boxes[0].flags);
        // Only the fixed start of the message is compared, as the system's words after it depend
        // on the language of Windows. The next check makes sure that some text follows.
        EXPECT_EQ(0u, stopped.boxes[0].text.find(L"failed with error 206: ")) << Narrow(stopped.boxes[0].text);
        EXPECT_GT(stopped.boxes[0].text.size(), wcslen(L"failed with error 206: "));
        // The uninstall stops as well before its first removal, so both registrations are still
        // there.
        EXPECT_EQ(2u, UsageCount());
    }
}

TEST_F(InstallRecording, AModuleFileThatIsGoneIsReportedWithTheSystemText) {
    // A loaded module can be renamed; its own path then names no file.
    std::wstring module = folder_.path + L"\\LumetraOdbcDriver.dll";
    ASSERT_TRUE(MoveFileW(module.c_str(), (folder_.path + L"\\moved.dll").c_str()));
    Outcome outcome = Run("install", "count=0;target=" + Target(), "quiet");
    // The module gets its name back before the checks, since the ASSERT below could leave the test
    // early.
    MoveFileW((folder_.path + L"\\moved.dll").c_str(), module.c_str());
    EXPECT_EQ(0, outcome.result);
    EXPECT_EQ((std::vector<std::string>{Manager(), Inquiry()}), outcome.calls);
    ASSERT_EQ(1u, outcome.boxes.size());
    EXPECT_EQ(L"Error", outcome.boxes[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_OK), outcome.boxes[0].flags);
    // The expected words are taken from Windows itself, so the test holds in any system language.
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function wants the address of this pointer, and the
    // buffer it allocates has to be released with LocalFree.
    wchar_t* systemText = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   ERROR_FILE_NOT_FOUND, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                   reinterpret_cast<wchar_t*>(&systemText), 0, nullptr);
    ASSERT_NE(systemText, nullptr);
    EXPECT_EQ(std::wstring(L"failed with error 2: ") + systemText, outcome.boxes[0].text);
    LocalFree(systemText);
    EXPECT_FALSE(FileExists(target_ + L"\\LumetraOdbcDriver.dll"));
}

}  // namespace

namespace {

// A module whose own path does not fit the 2000 characters it is read into
// is never used cut short: the run stops before the installer is asked.
TEST(InstallLongModulePath, AModulePathTooLongToReadStopsTheRun) {
    // This test does not use the fixture, so when it is run alone the library has not been placed
    // yet. After the other tests the loaded one is used again.
    if (Installer == nullptr) Installer = PlaceInstallerLibrary(L"LUMETRA_RECORDING_INSTALLER");
    ASSERT_NE(Installer, nullptr);
    DriverFolder folder = PrepareDriverFolder("long-module-path");
    std::wstring directory = L"\\\\?\\" + folder.path;
    // Nine levels of a separator and 240 letters add 2169 characters, which passes 2000 before the
    // file name is counted. Each single name stays below the 255 characters that NTFS allows.
    for (int level = 0; level < 9; ++level) {
        directory += L"\\" + std::wstring(240, static_cast<wchar_t>(L'a' + level));
        // Directories left by an earlier run are accepted.
        ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    std::wstring module = directory + L"\\LumetraOdbcDriver.dll";
    ASSERT_TRUE(CopyFileW((folder.path + L"\\LumetraOdbcDriver.dll").c_str(), module.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((folder.path + L"\\LumetraOdbcJetServer8x86.exe").c_str(),
                          (directory + L"\\LumetraOdbcJetServer8x86.exe").c_str(), FALSE));
    SetEnvironmentVariableW(L"LUMETRA_DOUBLE_DIR", folder.path.c_str());
    // Loaded directly from the deep directory, since the module in folder.path has a short path
    // and would not reach the limit.
    HMODULE loaded = LoadLibraryW(module.c_str());
    ASSERT_NE(loaded, nullptr) << GetLastError();
    wchar_t path[4096] = L"";
    // Makes sure that the path the system reports is really beyond 2000. The buffer here is
    // larger, so the reported length is not merely the size of a full buffer.
    ASSERT_GT(GetModuleFileNameW(loaded, path, 4096), 2000u);

    // No target is given, because the run must end before the installer could be asked for one.
    StartRecording("count=1");
    int result = -1;
    std::vector<MessageBoxRecord> boxes;
    {
        MessageBoxLog log(loaded);
        char commandText[] = "quiet";
        // Looked up in the module loaded here, not in the driver folder's, so that the function
        // reads the long path as its own.
        auto install = reinterpret_cast<EntryFunction>(reinterpret_cast<void*>(GetProcAddress(loaded, "install")));
        result = install(nullptr, nullptr, commandText, SW_SHOWNORMAL);
        boxes = log.Boxes();
    }
    FreeLibrary(loaded);
    EXPECT_EQ(0, result);
    // Not even the manager call is made, which places the check of the path ahead of all work with
    // the installer. The count of 1 from the script therefore stays as it was.
    EXPECT_TRUE(RecordedCalls().empty());
    EXPECT_EQ(1u, UsageCount());
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(L"Error", boxes[0].caption);
    EXPECT_EQ(0u, boxes[0].text.find(L"failed with error 206: ")) << Narrow(boxes[0].text);
}

}  // namespace
