// The binding registry and its growable array as plain units: order within a
// statement, chains, growth of the table and of the lists, refusals,
// replacement by number, removal, running out of memory, and several threads
// at once.  Records here point nowhere; the registry never dereferences them.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "api/binding_registry.h"
#include "scripted_storage.h"

namespace {

// Checks the registry by looking straight into its buckets, chains and lists as well as through
// its functions, and checks the array template below it in the same way. Record derives its
// addresses from the number, so that a mixed-up field or record shows in SameRecord: number 2
// gives 0x10020, 0x20020, 0x30020 and 0x40020, and number 0 still gives nonzero addresses. The
// Registry fixture works with two globals of the scripted storage, one that makes allocations fail
// after a set number and one that counts the blocks still held. Tests that set a limit must lift
// it again before they go on to calls that have to succeed.
BindingRecord Record(unsigned long long statement, unsigned short number, int length = 8) {
    BindingRecord record;
    record.statement = statement;
    record.clientValue = reinterpret_cast<void*>(static_cast<uintptr_t>(0x10000 + number * 16));
    record.serverValue = 0x20000 + number * 16;
    record.length = length;
    record.clientIndicator = reinterpret_cast<long long*>(static_cast<uintptr_t>(0x30000 + number * 16));
    record.serverIndicator = 0x40000 + number * 16;
    record.number = number;
    return record;
}

// Compares field by field, because a comparison of raw memory would also read the padding between
// the fields, whose content is not defined.
bool SameRecord(const BindingRecord& a, const BindingRecord& b) {
    return a.statement == b.statement && a.clientValue == b.clientValue && a.serverValue == b.serverValue &&
           a.length == b.length && a.clientIndicator == b.clientIndicator && a.serverIndicator == b.serverIndicator &&
           a.number == b.number;
}

// For tests that do not care which record was replaced; AddBinding still needs a place to put it.
int Add(BindingRegistry& registry, const BindingRecord& record) {
    BindingRecord displaced;
    return AddBinding(registry, record, &displaced);
}

// Returns the numbers in list order, so comparing the result checks order and content together. A
// statement without records gives an empty vector.
std::vector<unsigned short> Numbers(BindingRegistry& registry, unsigned long long statement) {
    std::vector<unsigned short> numbers;
    const BindingList& list = FindBindings(registry, statement);
    for (int i = 0; i < list.count; ++i) numbers.push_back(list.items[i].number);
    return numbers;
}

// The keys of the chain of one bucket, head first.
std::vector<unsigned long long> Chain(const BindingRegistry& registry, int bucket) {
    std::vector<unsigned long long> keys;
    for (BindingNode* node = registry.buckets.items[bucket]; node != nullptr; node = node->next) keys.push_back(node->key);
    return keys;
}

// Every node sits in the bucket of its key, and entryCount counts them.
void ExpectConsistent(const BindingRegistry& registry) {
    // Nodes are counted by walking the chains, independently of entryCount, so a node that was
    // lost or linked twice shows up as a difference. The last check holds the table to its load
    // limit of at most as many statements as buckets.
    int nodes = 0;
    for (int bucket = 0; bucket < registry.buckets.count; ++bucket) {
        for (BindingNode* node = registry.buckets.items[bucket]; node != nullptr; node = node->next) {
            EXPECT_EQ(node->key % static_cast<unsigned>(registry.buckets.count), static_cast<unsigned>(bucket));
            EXPECT_GT(node->bindings.count, 0) << "a node without records";
            ++nodes;
        }
    }
    EXPECT_EQ(nodes, registry.entryCount);
    EXPECT_LE(registry.entryCount, registry.buckets.count);
}

// A limit of -1 means that no allocation is made to fail. The limit is global, so it is reset on
// both sides of a test and one that stops early cannot pass it on. The block count is taken as a
// baseline, since blocks held from elsewhere must not count as leaks.
class Registry : public testing::Test {
protected:
    void SetUp() override {
        AllocationsBeforeFailure = -1;
        blocksBefore_ = OutstandingBlocks;
    }
    void TearDown() override { AllocationsBeforeFailure = -1; }
    long blocksBefore_ = 0;
};

}  // namespace

TEST_F(Registry, StartsWith53EmptyBucketsInStorageFor56) {
    BindingRegistry registry;
    EXPECT_EQ(registry.buckets.count, 53);
    // 56 is 53 rounded up to a multiple of eight. The loop below also reads the three spare slots
    // past count, which must be null too.
    EXPECT_EQ(registry.buckets.capacity, 56);
    EXPECT_EQ(registry.entryCount, 0);
    for (int bucket = 0; bucket < 56; ++bucket) EXPECT_EQ(registry.buckets.items[bucket], nullptr);
}

TEST_F(Registry, AStatementWithoutRecordsGetsTheEmptyList) {
    BindingRegistry registry;
    const BindingList& never = FindBindings(registry, 0x1234);
    EXPECT_EQ(never.count, 0);
    // The address is compared because a lookup that misses must hand out the one shared list and
    // not create a node for the statement.
    EXPECT_EQ(&never, &registry.emptyBindingList);
    ASSERT_EQ(Add(registry, Record(0x1234, 1)), BindingStored);
    // Removing the only record takes the node away as well, so the lookups after it fall back to
    // the empty list.
    EXPECT_EQ(RemoveBindings(registry, 0x1234), 1);
    EXPECT_EQ(FindBindings(registry, 0x1234).count, 0);
    EXPECT_EQ(CountBindings(registry, 0x1234), 0);
    EXPECT_EQ(registry.emptyBindingList.items, nullptr) << "nothing ever adds to the empty list";
}

// Each case spoils one field of an otherwise valid record. Number 0 is not among them, since the
// registry stores it like other numbers.
TEST_F(Registry, RefusesARecordWithAnyValueZeroOrALengthThatIsNoByteCount) {
    const struct {
        const char* what;
        void (*spoil)(BindingRecord&);
    } cases[] = {
        {"statement 0", [](BindingRecord& r) { r.statement = 0; }},
        {"null clientValue", [](BindingRecord& r) { r.clientValue = nullptr; }},
        {"serverValue 0", [](BindingRecord& r) { r.serverValue = 0; }},
        {"length 0", [](BindingRecord& r) { r.length = 0; }},
        {"negative length", [](BindingRecord& r) { r.length = -8; }},
        {"most negative length", [](BindingRecord& r) { r.length = INT_MIN; }},
        {"serverIndicator 0", [](BindingRecord& r) { r.serverIndicator = 0; }},
    };
    BindingRegistry registry;
    // One valid statement is stored first, so entryCount must stay at 1 through the refusals; a
    // node made before the check would raise it to 2.
    ASSERT_EQ(Add(registry, Record(0x99, 1)), BindingStored);
    for (const auto& c : cases) {
        BindingRecord record = Record(0x77, 1);
        c.spoil(record);
        EXPECT_EQ(Add(registry, record), BindingRefused) << c.what;
        EXPECT_EQ(registry.entryCount, 1) << c.what;
        EXPECT_EQ(FindBindings(registry, 0x77).count, 0) << c.what;
        // Also for a statement that has a record of that number already.
        record.statement = record.statement == 0 ? 0 : 0x99;
        // The output starts with a recognisable record, so finding a default one afterwards proves
        // that a refused call clears it too.
        BindingRecord displaced = Record(0x5, 5);
        EXPECT_EQ(AddBinding(registry, record, &displaced), BindingRefused) << c.what;
        EXPECT_TRUE(SameRecord(displaced, BindingRecord())) << c.what;
        EXPECT_TRUE(SameRecord(FindBindings(registry, 0x99).items[0], Record(0x99, 1))) << c.what;
    }
}

TEST_F(Registry, KeepsAStatementsRecordsInTheOrderTheyWereAdded) {
    BindingRegistry registry;
    for (unsigned short number : {3, 1, 2}) ASSERT_EQ(Add(registry, Record(0x500, number)), BindingStored);
    EXPECT_EQ(Numbers(registry, 0x500), (std::vector<unsigned short>{3, 1, 2}));
    BindingRecord copy;
    // The argument is a position, not a number. With three records the positions 0 to 2 are valid,
    // so 3 and -1 are both refused.
    ASSERT_TRUE(CopyBindingAt(registry, 0x500, 1, &copy));
    EXPECT_TRUE(SameRecord(copy, Record(0x500, 1)));
    EXPECT_FALSE(CopyBindingAt(registry, 0x500, 3, &copy));
    EXPECT_FALSE(CopyBindingAt(registry, 0x500, -1, &copy));
    EXPECT_EQ(CountBindings(registry, 0x500), 3);
}

TEST_F(Registry, ANumberBoundAgainReplacesItsRecordInItsPlace) {
    BindingRegistry registry;
    for (unsigned short number : {1, 2, 3}) ASSERT_EQ(Add(registry, Record(0x500, number)), BindingStored);
    // Only the two value addresses change, while statement and number, which select the record to
    // replace, stay the same.
    BindingRecord again = Record(0x500, 2);
    again.clientValue = reinterpret_cast<void*>(0xABC0);
    again.serverValue = 0xDEF0;
    BindingRecord displaced;
    ASSERT_EQ(AddBinding(registry, again, &displaced), BindingStored);
    EXPECT_TRUE(SameRecord(displaced, Record(0x500, 2)));
    EXPECT_EQ(Numbers(registry, 0x500), (std::vector<unsigned short>{1, 2, 3}));
    EXPECT_TRUE(SameRecord(FindBindings(registry, 0x500).items[1], again));
    // A new number is appended, and nothing is displaced.
    ASSERT_EQ(AddBinding(registry, Record(0x500, 0), &displaced), BindingStored);
    // The variable still held the old record 2 from the call before, so this shows that an append
    // resets it.
    EXPECT_TRUE(SameRecord(displaced, BindingRecord()));
    EXPECT_EQ(Numbers(registry, 0x500), (std::vector<unsigned short>{1, 2, 3, 0}));
}

TEST_F(Registry, RemovesOneRecordByNumberAndTheNodeWithTheLast) {
    BindingRegistry registry;
    for (unsigned short number : {1, 2}) ASSERT_EQ(Add(registry, Record(0x600, number)), BindingStored);
    BindingRecord removed;
    // The first miss has the right statement and a wrong number, the second a statement with no
    // node. Neither may disturb the two stored records.
    EXPECT_FALSE(RemoveBinding(registry, 0x600, 7, &removed));
    EXPECT_FALSE(RemoveBinding(registry, 0x601, 1, &removed));
    ASSERT_TRUE(RemoveBinding(registry, 0x600, 1, &removed));
    EXPECT_TRUE(SameRecord(removed, Record(0x600, 1)));
    EXPECT_EQ(Numbers(registry, 0x600), (std::vector<unsigned short>{2}));
    // This reads slot 1 of a list whose count is now 1. The slot exists because the second record
    // had raised the capacity to 8.
    EXPECT_EQ(FindBindings(registry, 0x600).items[1].number, 0) << "the freed slot holds a default record";
    ASSERT_TRUE(RemoveBinding(registry, 0x600, 2, &removed));
    // With its last record gone the statement's node must go too; ExpectConsistent treats a node
    // without records as an error.
    EXPECT_EQ(registry.entryCount, 0);
    EXPECT_EQ(FindBindings(registry, 0x600).count, 0);
    ExpectConsistent(registry);
}

// Taking the last record also removes the node, so the call after it finds nothing and returns
// false, which ends the loop.
TEST_F(Registry, TakesRecordsFromTheFrontUntilNoneIsLeft) {
    BindingRegistry registry;
    for (unsigned short number : {4, 5, 6}) ASSERT_EQ(Add(registry, Record(0x700, number)), BindingStored);
    std::vector<unsigned short> taken;
    BindingRecord record;
    while (TakeFirstBinding(registry, 0x700, &record)) taken.push_back(record.number);
    EXPECT_EQ(taken, (std::vector<unsigned short>{4, 5, 6}));
    EXPECT_EQ(registry.entryCount, 0);
    EXPECT_FALSE(TakeFirstBinding(registry, 0x700, &record));
}

// Past the first record the capacity is the count rounded up to a multiple of eight: 2 records
// give 8, 9 give 16, 17 give 24.
TEST_F(Registry, AListStartsWithCapacityOneAndGrowsInStepsOfEight) {
    BindingRegistry registry;
    const struct {
        int records;
        int capacity;
    } steps[] = {{1, 1}, {2, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 24}};
    // The counter lives outside the loop, so the steps extend one list and do not start a new one
    // each time.
    int added = 0;
    for (const auto& step : steps) {
        while (added < step.records) {
            ASSERT_EQ(Add(registry, Record(0x800, static_cast<unsigned short>(added))), BindingStored);
            ++added;
        }
        const BindingList& list = FindBindings(registry, 0x800);
        EXPECT_EQ(list.count, step.records);
        EXPECT_EQ(list.capacity, step.capacity) << "after " << step.records << " records";
        EXPECT_EQ(list.growBy, 8);
    }
}

// A bucket is the key modulo the bucket count, so h and h + 53 meet in one bucket while the table
// has 53. The chain has to keep them apart by the full key.
TEST_F(Registry, KeysThatDifferByTheBucketCountShareAChainAndKeepTheirLists) {
    BindingRegistry registry;
    const unsigned long long h = 0x7FF612340010;
    ASSERT_EQ(Add(registry, Record(h, 1)), BindingStored);
    ASSERT_EQ(Add(registry, Record(h + 53, 2)), BindingStored);
    ASSERT_EQ(Add(registry, Record(h + 53, 3)), BindingStored);
    int bucket = static_cast<int>(h % 53);
    EXPECT_EQ(Chain(registry, bucket), (std::vector<unsigned long long>{h + 53, h})) << "the newer node heads the chain";
    EXPECT_EQ(Numbers(registry, h), (std::vector<unsigned short>{1}));
    EXPECT_EQ(Numbers(registry, h + 53), (std::vector<unsigned short>{2, 3}));
    // This removes the head of the chain, so the bucket itself must be relinked to the older node.
    RemoveBindings(registry, h + 53);
    EXPECT_EQ(Chain(registry, bucket), (std::vector<unsigned long long>{h}));
    EXPECT_EQ(Numbers(registry, h), (std::vector<unsigned short>{1}));
}

// The table grows when a new statement would outnumber the buckets: 53 statements fit in 53
// buckets and the 54th brings 97. The keys are 8 apart and 8 shares no factor with 53, so before
// the growth each bucket holds exactly one node.
TEST_F(Registry, The54thStatementRaises53BucketsTo97AndEveryListIsStillFound) {
    BindingRegistry registry;
    const unsigned long long base = 0x10000;
    for (unsigned long long i = 0; i < 53; ++i) {
        ASSERT_EQ(Add(registry, Record(base + i * 8, static_cast<unsigned short>(i))), BindingStored);
    }
    EXPECT_EQ(registry.buckets.count, 53);
    ASSERT_EQ(Add(registry, Record(base + 53 * 8, 53)), BindingStored);
    EXPECT_EQ(registry.buckets.count, 97);
    // A grown table gets storage of exactly its count, unlike the first one with 53 buckets in 56
    // slots.
    EXPECT_EQ(registry.buckets.capacity, 97);
    EXPECT_EQ(registry.entryCount, 54);
    // Growth moves nodes to new buckets, because the modulus changes. Looking up all 54 keys and
    // comparing whole records shows that no list was lost or swapped on the way.
    for (unsigned long long i = 0; i <= 53; ++i) {
        const BindingList& list = FindBindings(registry, base + i * 8);
        ASSERT_EQ(list.count, 1) << i;
        EXPECT_TRUE(SameRecord(list.items[0], Record(base + i * 8, static_cast<unsigned short>(i)))) << i;
    }
    ExpectConsistent(registry);
    // These 44 statements bring the total to 98, one more than 97 buckets take, which forces the
    // next size.
    for (unsigned long long i = 54; i < 98; ++i) {
        ASSERT_EQ(Add(registry, Record(base + i * 8, 1)), BindingStored);
    }
    EXPECT_EQ(registry.buckets.count, 193);
    ExpectConsistent(registry);
}

TEST_F(Registry, RemovalLowersTheEntryCountAndKeepsTheBucketCount) {
    BindingRegistry registry;
    // Removing from a statement that has no records also returns 1, so the result does not tell
    // whether there was something to remove.
    EXPECT_EQ(RemoveBindings(registry, 0x42), 1);
    EXPECT_EQ(registry.entryCount, 0);
    for (unsigned long long i = 1; i <= 60; ++i) ASSERT_EQ(Add(registry, Record(i * 16, 1)), BindingStored);
    ASSERT_EQ(registry.buckets.count, 97);
    for (unsigned long long i = 1; i <= 60; ++i) {
        EXPECT_EQ(RemoveBindings(registry, i * 16), 1);
        EXPECT_EQ(registry.entryCount, static_cast<int>(60 - i));
        // Buckets are never given back on removal: the 60 statements needed 97, and 97 remain even
        // when the last one is gone.
        EXPECT_EQ(registry.buckets.count, 97);
    }
    ExpectConsistent(registry);
}

// 70 statements exceed 53 buckets and ten records exceed a list of eight, so both table and lists
// have grown before they are cleared. The inner scope makes the destructor run before the blocks
// are counted.
TEST_F(Registry, ClearDestroysEveryNodeAndDestructionFreesAllStorage) {
    {
        BindingRegistry registry;
        for (unsigned long long i = 1; i <= 70; ++i) {
            for (unsigned short n = 0; n < 10; ++n) ASSERT_EQ(Add(registry, Record(i, n)), BindingStored);
        }
        Clear(registry);
        EXPECT_EQ(registry.entryCount, 0);
        for (int bucket = 0; bucket < registry.buckets.count; ++bucket) EXPECT_EQ(registry.buckets.items[bucket], nullptr);
        EXPECT_EQ(FindBindings(registry, 5).count, 0);
        // A cleared registry must still accept records. This one also leaves the destructor a node
        // to free.
        ASSERT_EQ(Add(registry, Record(5, 1)), BindingStored);
    }
    EXPECT_EQ(OutstandingBlocks, blocksBefore_);
}

TEST_F(Registry, AnAllocationThatFailsRecordsNothingAndLosesNothing) {
    {
        BindingRegistry registry;
        // This fills the table to its limit, so storing statement 54 has to grow it on top of
        // creating a node and a list.
        for (unsigned long long i = 1; i <= 53; ++i) ASSERT_EQ(Add(registry, Record(i, 1)), BindingStored);
        ASSERT_EQ(Add(registry, Record(1, 2)), BindingStored);  // the list of statement 1 now holds 8
        // Each step of a storing call fails in turn (a new statement's list,
        // the larger table, its node, the node's own list) until none is left.
        long allowed = 0;
        // Round n lets n allocations through and fails the next one, so the point of failure moves
        // on by one until the store succeeds. The limit is lifted straight after the call, because
        // the checks need memory of their own.
        for (;; ++allowed) {
            AllocationsBeforeFailure = allowed;
            int stored = Add(registry, Record(54, 1));
            AllocationsBeforeFailure = -1;
            if (stored == BindingStored) break;
            ASSERT_EQ(stored, BindingOutOfMemory) << allowed;
            EXPECT_EQ(FindBindings(registry, 54).count, 0) << allowed;
            EXPECT_EQ(registry.entryCount, 53) << allowed;
            ExpectConsistent(registry);
        }
        // Rounds 0, 1 and 2 must have failed, which shows that the loop reached several points of
        // failure and not just the first.
        EXPECT_GE(allowed, 3);
        EXPECT_EQ(Numbers(registry, 54), (std::vector<unsigned short>{1}));
        RemoveBindings(registry, 54);
        // Numbers 3 to 8 fill the eight slots that the second record had reserved, so the ninth
        // record is the first to need new storage.
        for (unsigned short n = 3; n <= 8; ++n) ASSERT_EQ(Add(registry, Record(1, n)), BindingStored);
        AllocationsBeforeFailure = 0;
        EXPECT_EQ(Add(registry, Record(1, 9)), BindingOutOfMemory);
        // Replacing needs no memory.
        EXPECT_EQ(Add(registry, Record(1, 5)), BindingStored);
        AllocationsBeforeFailure = -1;
        EXPECT_EQ(Numbers(registry, 1), (std::vector<unsigned short>{1, 2, 3, 4, 5, 6, 7, 8}));
        // The failed append must not have touched its neighbours: statement 1 has its eight
        // records and the other 52 still have one each.
        for (unsigned long long i = 1; i <= 53; ++i) EXPECT_EQ(FindBindings(registry, i).count, i == 1 ? 8 : 1);
        ASSERT_EQ(Add(registry, Record(54, 1)), BindingStored);
        EXPECT_EQ(registry.buckets.count, 97);
    }
    EXPECT_EQ(OutstandingBlocks, blocksBefore_) << "a failed step must free what it had allocated";
}

// With no buckets there is nothing to take a key modulo of, so lookup and removal must cope with a
// count of 0 before the first Add builds the table.
TEST_F(Registry, ARegistryWhoseBucketsCouldNotBeBuiltBuildsThemOnFirstUse) {
    AllocationsBeforeFailure = 0;
    BindingRegistry registry;
    AllocationsBeforeFailure = -1;
    EXPECT_EQ(registry.buckets.count, 0);
    EXPECT_EQ(FindBindings(registry, 9).count, 0);
    EXPECT_EQ(RemoveBindings(registry, 9), 1);
    ASSERT_EQ(Add(registry, Record(9, 1)), BindingStored);
    EXPECT_EQ(registry.buckets.count, 53);
    EXPECT_EQ(Numbers(registry, 9), (std::vector<unsigned short>{1}));
}

// The threads use statements 1000 to 1029, 2000 to 2029 and so on up to 6029. The keys never
// overlap, so a thread knows exactly what it must find, while up to 180 statements share one table
// and force it to grow during the run.
TEST_F(Registry, ThreadsWorkingOnOneRegistryAtOnceLeaveItConsistent) {
    BindingRegistry registry;
    struct Work {
        BindingRegistry* registry;
        unsigned long long firstStatement;
    };
    // Each thread adds, reads and removes records of its own statements
    // while the others grow and shrink the same table.
    auto run = [](void* parameter) -> DWORD {
        Work* work = static_cast<Work*>(parameter);
        for (int round = 0; round < 200; ++round) {
            for (unsigned long long s = 0; s < 30; ++s) {
                unsigned long long statement = work->firstStatement + s;
                for (unsigned short n = 0; n < 3; ++n) Add(*work->registry, Record(statement, n));
                BindingRecord record;
                // The threads read through calls that return copies and counts. FindBindings would
                // hand out a reference into the registry, which another thread's work could change
                // during the read.
                for (int i = 0; CopyBindingAt(*work->registry, statement, i, &record); ++i) {
                    if (record.statement != statement) return 1;
                }
                // The round before removed everything, so exactly the three records just added may
                // be there. The exit code tells the failures apart: 1 is a record of another
                // statement, 2 a wrong count.
                if (CountBindings(*work->registry, statement) != 3) return 2;
            }
            for (unsigned long long s = 0; s < 30; ++s) {
                BindingRecord record;
                // Even statements are emptied record by record and odd ones in one call, so both
                // ways of removing a node run against each other.
                if (s % 2 == 0) {
                    while (TakeFirstBinding(*work->registry, work->firstStatement + s, &record)) {
                    }
                } else {
                    RemoveBindings(*work->registry, work->firstStatement + s);
                }
            }
        }
        return 0;
    };
    const int threadCount = 6;
    // The threads hold pointers into this array and to the registry, so both must outlive them;
    // the wait for all threads further down ensures that.
    Work work[threadCount];
    HANDLE threads[threadCount];
    for (int t = 0; t < threadCount; ++t) {
        work[t] = {&registry, 1000ull * (t + 1)};
        threads[t] = CreateThread(nullptr, 0, run, &work[t], 0, nullptr);
        ASSERT_NE(threads[t], nullptr);
    }
    WaitForMultipleObjects(threadCount, threads, TRUE, INFINITE);
    for (HANDLE thread : threads) {
        // Starting from 99 makes a failed query show up as an error instead of passing for 0.
        DWORD exitCode = 99;
        GetExitCodeThread(thread, &exitCode);
        EXPECT_EQ(exitCode, 0u);
        CloseHandle(thread);
    }
    // Each thread removed all it added, so a count other than 0 means that an update was lost
    // between threads.
    EXPECT_EQ(registry.entryCount, 0);
    ExpectConsistent(registry);
}

// From capacity 16, a request for 13 leaves three slots spare and keeps the storage, while 12
// would leave four and moves to exactly 12. A request below the count cuts elements off, 0 empties
// the array, and a negative one succeeds without changing anything.
TEST(GrowableArrayRules, SetCapacityKeepsStorageThatIsLargeEnoughAndNotTooLarge) {
    const struct {
        int n;
        int capacity;  // after SetCapacity(n) on an array of capacity 16 holding 10
        int count;
    } cases[] = {
        {16, 16, 10}, {13, 16, 10}, {12, 12, 10}, {20, 20, 10}, {4, 4, 4}, {0, 0, 0}, {-3, 16, 10},
    };
    for (const auto& c : cases) {
        GrowableArray<int> array;
        // Writing index 9 sets the count to 10 and puts a marker in the last element, which shows
        // whether the content survives a move. The next call fixes the capacity at 16, whatever
        // the first growth chose.
        ASSERT_TRUE(SetAtGrow(array, 9, 7));
        ASSERT_TRUE(SetCapacity(array, 16));
        ASSERT_TRUE(SetCapacity(array, c.n));
        EXPECT_EQ(array.capacity, c.capacity) << c.n;
        EXPECT_EQ(array.count, c.count) << c.n;
        if (c.count == 10) EXPECT_EQ(array.items[9], 7) << c.n;
        FreeArray(array);
    }
}

TEST(GrowableArrayRules, SetAtGrowRoundsUpToTheGrowthStepAndZeroFillsTheGap) {
    GrowableArray<int> array;
    EXPECT_FALSE(SetAtGrow(array, -1, 5));
    // The count would have to become INT_MAX + 1, which does not fit an int, so the index is
    // refused before anything grows.
    EXPECT_FALSE(SetAtGrow(array, INT_MAX, 5));
    // Index 10 needs 11 elements, and 11 rounded up to a multiple of eight gives 16. The ten
    // skipped elements and the five spare slots must all read 0.
    ASSERT_TRUE(SetAtGrow(array, 10, 5));
    EXPECT_EQ(array.count, 11);
    EXPECT_EQ(array.capacity, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(array.items[i], i == 10 ? 5 : 0) << i;
    ASSERT_TRUE(SetAtGrow(array, 3, 9));
    EXPECT_EQ(array.count, 11);
    // The elements behind index 3 move down by one, so the 5 goes from index 10 to index 9.
    RemoveAt(array, 3);
    EXPECT_EQ(array.count, 10);
    EXPECT_EQ(array.items[9], 5);
    EXPECT_EQ(array.items[10], 0) << "the slot left free is zeroed";
    FreeArray(array);
    EXPECT_EQ(array.items, nullptr);
    EXPECT_EQ(array.capacity, 0);
}

TEST(GrowableArrayRules, AssignCopiesTheElementsIntoStorageOfExactlyTheirCount) {
    GrowableArray<int> source;
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(Append(source, i * 3));
    GrowableArray<int> copy;
    // The target starts with 31 elements, so the assignment has to replace larger storage and not
    // just write into it.
    ASSERT_TRUE(SetAtGrow(copy, 30, 1));
    ASSERT_TRUE(Assign(copy, source));
    EXPECT_EQ(copy.count, 11);
    EXPECT_EQ(copy.capacity, 11);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(copy.items[i], i * 3);
    // Self-assignment must not release the storage it is about to copy from.
    ASSERT_TRUE(Assign(copy, copy));
    EXPECT_EQ(copy.count, 11);
    GrowableArray<int> empty;
    // Assigning an empty array gives up the storage altogether, which is why only source still has
    // to be freed at the end.
    ASSERT_TRUE(Assign(copy, empty));
    EXPECT_EQ(copy.count, 0);
    EXPECT_EQ(copy.items, nullptr);
    FreeArray(source);
}
