// The binding registries: a chained hash table keyed by the raw statement
// handle value, whose nodes own each statement's list of records.
//
// The table never holds more nodes than buckets (an insertion that would
// asks for the next prime first) and never shrinks.  Every public operation
// runs under the registry's lock; the inner operations assume it is held.
#include "binding_registry.h"

#include <new>

// The values must stay in ascending order, since BucketCountFor takes the first that is large
// enough. The last two exceed INT_MAX, and Rehash declines them because the bucket array counts in
// int.
const unsigned int BucketCountTable[BucketCountTableLength] = {
    53,        97,        193,       389,       769,       1543,       3079,       6151,       12289,     24593,
    49157,     98317,     196613,    393241,    786433,    1572869,    3145739,    6291469,    12582917,  25165843,
    50331653,  100663319, 201326611, 402653189, 805306457, 1610612741, 3221225473u, 4294967291u};

// Constructed by the run time when the DLL is loaded, before the attach
// handler starts the bridge, in this order; destroyed after the detach
// handler, in the reverse order.
BindingRegistry ColumnBindings;
BindingRegistry ParameterBindings;

namespace {

// Holds the registry's lock for the enclosing scope, so every return path releases it. A slim
// reader/writer lock cannot be acquired again by the thread that holds it: a public operation that
// called another on the same registry would hang. That is why Lookup, Insert, Remove and Rehash
// take no lock themselves.
class RegistryLock {
public:
    explicit RegistryLock(BindingRegistry& registry) : lock_(registry.lock) { AcquireSRWLockExclusive(&lock_); }
    ~RegistryLock() { ReleaseSRWLockExclusive(&lock_); }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

private:
    SRWLOCK& lock_;
};

unsigned int BucketCount(const BindingRegistry& registry) {
    return static_cast<unsigned int>(registry.buckets.count);
}

// The remainder is taken in 64 bits before narrowing, so the whole handle value counts. Key 1000
// in 53 buckets gives 46 (1000 - 18 * 53). bucketCount must not be zero; callers check that or
// have just grown the table.
unsigned int BucketOf(unsigned long long key, unsigned int bucketCount) {
    return static_cast<unsigned int>(key % bucketCount);
}

// The first table value that is at least minimum, else the last one.
unsigned int BucketCountFor(unsigned int minimum) {
    // A minimum of 53 gives 53, and 54 gives 97.
    for (unsigned int value : BucketCountTable) {
        if (value >= minimum) return value;
    }
    return BucketCountTable[BucketCountTableLength - 1];
}

// The node must already be out of its chain, or its chain about to be dropped, and its next
// pointer must have been read, as Remove and Clear do. The list's array goes first because only
// the node knows where it is.
void DestroyNode(BindingNode* node) {
    FreeArray(node->bindings);
    FreeStorage(node);
}

// The application's indicator may be null: a column bound without one
// receives its value only, and one bound with a null buffer its indicator.
bool IsStorable(const BindingRecord& record) {
    if (record.statement == 0) return false;
    // A column may have length 0, and a carried one needs no server addresses. A parameter,
    // checked below, needs a client value, both server addresses and a length above 0.
    if (record.column) {
        return (record.clientValue != nullptr || record.clientIndicator != nullptr) && record.length >= 0 &&
               (record.carried || (record.serverValue != 0 && record.serverIndicator != 0));
    }
    return record.clientValue != nullptr && record.serverValue != 0 && record.length > 0 &&
           record.serverIndicator != 0;
}

// Returns -1 when the number is absent. The first match is enough, because AddBinding replaces a
// record with the same number and so keeps numbers unique within a list.
int IndexOfNumber(const BindingList& list, unsigned short number) {
    for (int index = 0; index < list.count; ++index) {
        if (list.items[index].number == number) return index;
    }
    return -1;
}

// Takes the record at index out of the node's list; a node left empty goes.
void TakeAt(BindingRegistry& registry, BindingNode* node, int index, BindingRecord* taken) {
    *taken = node->bindings.items[index];
    RemoveAt(node->bindings, index);
    // This frees the node, so callers must not touch it after TakeAt returns. It also keeps a
    // statement without records from occupying a node and counting towards the next growth.
    if (node->bindings.count == 0) Remove(registry, node->key);
}

}  // namespace

BindingRegistry::BindingRegistry() {
    // 53 buckets in storage rounded up to 56.  Should even this fail, the
    // table stays without buckets and the first insertion builds them.
    SetAtGrow(buckets, static_cast<int>(BucketCountFor(1)) - 1, static_cast<BindingNode*>(nullptr));
}

// Clear reaches the nodes through the buckets, so it has to run before the bucket array is freed.
// No lock is taken: no other thread may be using the registry by now.
BindingRegistry::~BindingRegistry() {
    Clear(*this);
    FreeArray(buckets);
    FreeArray(emptyBindingList);
}

// The caller holds the lock, and the node returned may be used only as long as it does, since
// another thread could remove it afterwards.
BindingNode* Lookup(BindingRegistry& registry, unsigned long long key) {
    unsigned int bucketCount = BucketCount(registry);
    // Without buckets the remainder in BucketOf would divide by zero.
    if (bucketCount == 0) return nullptr;
    for (BindingNode* node = registry.buckets.items[BucketOf(key, bucketCount)]; node != nullptr; node = node->next) {
        if (node->key == key) return node;
    }
    return nullptr;
}

// Grows the table to at least minimum buckets. The nodes are relinked, not copied, and the new
// array is the only allocation, so a false return leaves the old table whole and usable. With 53
// nodes in 53 buckets, the next insertion asks for 54 and gets 97.
bool Rehash(BindingRegistry& registry, unsigned int minimum) {
    unsigned int oldCount = BucketCount(registry);
    if (minimum <= oldCount) return true;
    unsigned int newCount = BucketCountFor(minimum);
    if (newCount <= oldCount) return true;
    if (newCount > static_cast<unsigned int>(INT_MAX)) return false;
    // The loop below reads heads[target] before anything has been stored there, so these entries
    // have to start out null.
    BindingNode** heads = static_cast<BindingNode**>(AllocateStorage(newCount, sizeof(BindingNode*)));
    if (heads == nullptr) return false;
    for (unsigned int bucket = 0; bucket < oldCount; ++bucket) {
        BindingNode* node = registry.buckets.items[bucket];
        while (node != nullptr) {
            // Relinking overwrites node->next, so the rest of the old chain is remembered first.
            BindingNode* next = node->next;
            unsigned int target = BucketOf(node->key, newCount);
            node->next = heads[target];
            heads[target] = node;
            node = next;
        }
    }
    FreeStorage(registry.buckets.items);
    registry.buckets.items = heads;
    registry.buckets.count = static_cast<int>(newCount);
    registry.buckets.capacity = static_cast<int>(newCount);
    return true;
}

// Does not look for an existing node with the key; AddBinding calls it only after Lookup found
// none. The list is copied into the node, and the caller still owns and frees its own.
bool Insert(BindingRegistry& registry, unsigned long long key, const BindingList& list) {
    if (!Rehash(registry, static_cast<unsigned int>(registry.entryCount) + 1)) return false;
    void* storage = AllocateStorage(1, sizeof(BindingNode));
    if (storage == nullptr) return false;
    BindingNode* node = new (storage) BindingNode{nullptr, key, BindingList()};
    if (!Assign(node->bindings, list)) {
        FreeStorage(node);
        return false;
    }
    // The bucket is worked out only now because Rehash may have changed the count the remainder
    // depends on.
    unsigned int bucket = BucketOf(key, BucketCount(registry));
    node->next = registry.buckets.items[bucket];
    registry.buckets.items[bucket] = node;
    ++registry.entryCount;
    return true;
}

int Remove(BindingRegistry& registry, unsigned long long key) {
    unsigned int bucketCount = BucketCount(registry);
    if (bucketCount == 0) return 0;
    // link points at whichever pointer leads to the current node, the bucket head or a
    // predecessor's next, so unlinking is the same for both. The key is passed by value, so TakeAt
    // can hand over node->key although the node is freed here.
    BindingNode** link = &registry.buckets.items[BucketOf(key, bucketCount)];
    int removed = 0;
    while (*link != nullptr) {
        BindingNode* node = *link;
        if (node->key == key) {
            *link = node->next;
            DestroyNode(node);
            --registry.entryCount;
            ++removed;
        } else {
            link = &node->next;
        }
    }
    return removed;
}

void Clear(BindingRegistry& registry) {
    for (int bucket = 0; bucket < registry.buckets.count; ++bucket) {
        BindingNode* node = registry.buckets.items[bucket];
        while (node != nullptr) {
            BindingNode* next = node->next;
            DestroyNode(node);
            node = next;
        }
        // The buckets themselves stay, so a cleared registry can take insertions at once.
        registry.buckets.items[bucket] = nullptr;
    }
    registry.entryCount = 0;
}

// Stores a record under its statement and number. displaced receives the record it replaced, or
// stays blank when the number was new or nothing was stored.
int AddBinding(BindingRegistry& registry, const BindingRecord& record, BindingRecord* displaced) {
    *displaced = BindingRecord();
    if (!IsStorable(record)) return BindingRefused;
    RegistryLock hold(registry);
    BindingNode* node = Lookup(registry, record.statement);
    if (node != nullptr) {
        // A replacement keeps its position in the list, so the order TakeFirstBinding and
        // CopyBindingAt see does not change when a number is bound again.
        int index = IndexOfNumber(node->bindings, record.number);
        if (index >= 0) {
            *displaced = node->bindings.items[index];
            node->bindings.items[index] = record;
            return BindingStored;
        }
        return Append(node->bindings, record) ? BindingStored : BindingOutOfMemory;
    }
    BindingList single;
    if (!Append(single, record)) return BindingOutOfMemory;
    bool inserted = Insert(registry, record.statement, single);
    FreeArray(single);
    return inserted ? BindingStored : BindingOutOfMemory;
}

// Overwrites an existing record and never adds one: false means the statement or the number is no
// longer there. The record is not put through IsStorable.
bool UpdateBinding(BindingRegistry& registry, const BindingRecord& record) {
    RegistryLock hold(registry);
    BindingNode* node = Lookup(registry, record.statement);
    if (node == nullptr) return false;
    int index = IndexOfNumber(node->bindings, record.number);
    if (index < 0) return false;
    node->bindings.items[index] = record;
    return true;
}

bool RemoveBinding(BindingRegistry& registry, unsigned long long statement, unsigned short number,
                   BindingRecord* removed) {
    *removed = BindingRecord();
    RegistryLock hold(registry);
    BindingNode* node = Lookup(registry, statement);
    if (node == nullptr) return false;
    int index = IndexOfNumber(node->bindings, number);
    if (index < 0) return false;
    TakeAt(registry, node, index, removed);
    return true;
}

// Taking the first record moves the next one to index 0, so repeated calls empty the list until
// one returns false. Finding and removing happen under one lock, so two threads cannot be given
// the same record.
bool TakeFirstBinding(BindingRegistry& registry, unsigned long long statement, BindingRecord* taken) {
    *taken = BindingRecord();
    RegistryLock hold(registry);
    BindingNode* node = Lookup(registry, statement);
    if (node == nullptr || node->bindings.count == 0) return false;
    TakeAt(registry, node, 0, taken);
    return true;
}

const BindingList& FindBindings(BindingRegistry& registry, unsigned long long statement) {
    RegistryLock hold(registry);
    BindingNode* node = Lookup(registry, statement);
    return node != nullptr ? node->bindings : registry.emptyBindingList;
}

int CountBindings(BindingRegistry& registry, unsigned long long statement) {
    RegistryLock hold(registry);
    BindingNode* node = Lookup(registry, statement);
    return node != nullptr ? node->bindings.count : 0;
}

// Copies the record out under the lock, so the caller's copy stays valid whatever happens to the
// list. An index at or past the count returns false, which also ends a walk whose list has shrunk
// since CountBindings was called.
bool CopyBindingAt(BindingRegistry& registry, unsigned long long statement, int index, BindingRecord* record) {
    RegistryLock hold(registry);
    BindingNode* node = Lookup(registry, statement);
    if (node == nullptr || index < 0 || index >= node->bindings.count) return false;
    *record = node->bindings.items[index];
    return true;
}

int RemoveBindings(BindingRegistry& registry, unsigned long long statement) {
    RegistryLock hold(registry);
    while (Lookup(registry, statement) != nullptr) Remove(registry, statement);
    // The answer is 1 whether or not the statement had records. They are dropped without being
    // handed back, unlike with TakeFirstBinding.
    return 1;
}
