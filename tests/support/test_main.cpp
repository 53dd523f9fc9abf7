// Entry point of the test programs: the debugger-output capture is in place
// before any test loads the driver, and GoogleTest's own messages stay off
// the channel it captures.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "debug_output.h"

namespace {

// GoogleTest's printer, with its debugger output left out of the capture.
// On Windows the printer also writes every failure message with
// OutputDebugStringA, which the capture would take for the driver's output:
// one failure would then spoil every later comparison of that output.  The
// message is told apart by who writes it, since under Wine the driver's wide
// text arrives as the same narrow exception.
class PrinterOffTheDebugChannel : public testing::TestEventListener {
public:
    explicit PrinterOffTheDebugChannel(testing::TestEventListener* printer) : printer_(printer) {}

    void OnTestPartResult(const testing::TestPartResult& result) override {
        PauseDebugOutputCapture pause;
        printer_->OnTestPartResult(result);
    }

    void OnTestProgramStart(const testing::UnitTest& u) override { printer_->OnTestProgramStart(u); }
    void OnTestIterationStart(const testing::UnitTest& u, int i) override { printer_->OnTestIterationStart(u, i); }
    void OnEnvironmentsSetUpStart(const testing::UnitTest& u) override { printer_->OnEnvironmentsSetUpStart(u); }
    void OnEnvironmentsSetUpEnd(const testing::UnitTest& u) override { printer_->OnEnvironmentsSetUpEnd(u); }
    void OnTestSuiteStart(const testing::TestSuite& s) override { printer_->OnTestSuiteStart(s); }
    void OnTestStart(const testing::TestInfo& t) override { printer_->OnTestStart(t); }
    void OnTestEnd(const testing::TestInfo& t) override { printer_->OnTestEnd(t); }
    void OnTestSuiteEnd(const testing::TestSuite& s) override { printer_->OnTestSuiteEnd(s); }
    void OnEnvironmentsTearDownStart(const testing::UnitTest& u) override { printer_->OnEnvironmentsTearDownStart(u); }
    void OnEnvironmentsTearDownEnd(const testing::UnitTest& u) override { printer_->OnEnvironmentsTearDownEnd(u); }
    void OnTestIterationEnd(const testing::UnitTest& u, int i) override { printer_->OnTestIterationEnd(u, i); }
    void OnTestProgramEnd(const testing::UnitTest& u) override { printer_->OnTestProgramEnd(u); }

private:
    std::unique_ptr<testing::TestEventListener> printer_;
};

}  // namespace

int main(int argc, char** argv) {
    InstallDebugOutputCapture();
    // Keep the RPC run time loaded for the whole program.  Tests load and
    // unload the driver many times; under Wine 8.0 an rpcrt4.dll unloaded with
    // the last driver and loaded again hangs in its first call.
    LoadLibraryW(L"rpcrt4.dll");
    testing::InitGoogleTest(&argc, argv);
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    listeners.Append(new PrinterOffTheDebugChannel(listeners.Release(listeners.default_result_printer())));
    return RUN_ALL_TESTS();
}
