// The catch-all guard: every structured exception in a guarded body ends in
// the guard with its code, also a fault in code the compiler inlined into
// the body, and no body runs while there is no binding to call through.
#include <windows.h>
#include <rpc.h>

#include <gtest/gtest.h>

#include <string.h>

#include "transport/remote_guard.h"
#include "debug_output.h"

// Stands in for the binding that the driver's start-up sets.
extern "C" handle_t ServerBinding = nullptr;

namespace {

handle_t SomeBinding() { return reinterpret_cast<handle_t>(static_cast<uintptr_t>(0x1000)); }

class GuardTest : public testing::Test {
protected:
    void SetUp() override {
        ServerBinding = SomeBinding();
        ClearDebugOutput();
    }
    void TearDown() override { ServerBinding = nullptr; }
};

}  // namespace

TEST_F(GuardTest, ANormalBodyRunsToItsEnd) {
    int steps = 0;
    EXPECT_TRUE(CallReported([&] { steps = 2; }));
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(TakeDebugOutput().empty());
}

TEST_F(GuardTest, EveryExceptionEndsInTheReportWithItsCode) {
    const struct {
        DWORD code;
        const char* report;
    } cases[] = {
        {RPC_S_SERVER_UNAVAILABLE, "\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6ba = 1722\n"},
        {RPC_X_NULL_REF_POINTER, "\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6f4 = 1780\n"},
        {0xC0000005, "\n *** QelOdbcDriver: \n *** Runtime reported exception 0xc0000005 = -1073741819\n"},
    };
    for (const auto& c : cases) {
        bool after = false;
        EXPECT_FALSE(CallReported([&] {
            RaiseException(c.code, 0, 0, nullptr);
            after = true;
        }));
        EXPECT_FALSE(after) << "the rest of the guarded section must be skipped";
        EXPECT_EQ(TakeDebugOutput(), (std::vector<std::string>{c.report}));
    }
}

TEST_F(GuardTest, AFaultInInlinedCodeIsCaught) {
    // The access fault happens in the body itself, not in a called function.
    volatile char* unmapped = reinterpret_cast<volatile char*>(static_cast<uintptr_t>(0x10));
    EXPECT_FALSE(CallGuarded([&] { *unmapped = 1; }));
    char* alsoUnmapped = reinterpret_cast<char*>(static_cast<uintptr_t>(0x20));
    EXPECT_FALSE(CallGuarded([&] { memset(alsoUnmapped, 0, 16); }));
    EXPECT_TRUE(TakeDebugOutput().empty()) << "the silent guard writes no report";
}

TEST_F(GuardTest, WithoutABindingNothingRunsAndTheFailureIsAnInvalidBinding) {
    ServerBinding = nullptr;
    bool ran = false;
    EXPECT_FALSE(CallReported([&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(TakeDebugOutput(),
              (std::vector<std::string>{"\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6a6 = 1702\n"}));
    EXPECT_FALSE(CallGuarded([&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(TakeDebugOutput().empty());
}
