// The import slots of a module rewritten to counting trampolines.
//
// A trampoline is 17 bytes of x64 code and two data words:
//   mov r11, [rip + counter]       4C 8B 1D <rel32>
//   lock inc qword ptr [r11]       F0 49 FF 03
//   jmp qword ptr [rip + target]   FF 25 <rel32>
// r11 is a scratch register at every call of the x64 convention and carries
// no argument; nothing else changes, so the real function receives its
// arguments (variadic ones included) exactly as the stub passed them.
#include "remote_call_counter.h"

#include <string.h>

namespace {

struct Trampoline {
    unsigned char code[24];
    volatile long long* counter;
    void* target;
};

volatile long long* SharedCounter = nullptr;

// Writes the trampoline's code for its own counter and target fields.
void BuildTrampoline(Trampoline* t, void* target) {
    t->target = target;
    unsigned char* code = t->code;
    size_t i = 0;
    code[i++] = 0x4C; code[i++] = 0x8B; code[i++] = 0x1D;
    int counterDisp = static_cast<int>(reinterpret_cast<unsigned char*>(&t->counter) - (code + i + 4));
    memcpy(code + i, &counterDisp, 4);
    i += 4;
    code[i++] = 0xF0; code[i++] = 0x49; code[i++] = 0xFF; code[i++] = 0x03;
    code[i++] = 0xFF; code[i++] = 0x25;
    int targetDisp = static_cast<int>(reinterpret_cast<unsigned char*>(&t->target) - (code + i + 4));
    memcpy(code + i, &targetDisp, 4);
}

bool IsStubEntry(const char* name) {
    return strncmp(name, "NdrClientCall", 13) == 0 || strncmp(name, "NdrAsyncClientCall", 18) == 0 ||
           strncmp(name, "Ndr64AsyncClientCall", 20) == 0;
}

// The modules' counts of calls over the shared-memory channel, which goes
// by no stub: each counter as the module exports it and its value when
// counting began.
struct ChannelCounter {
    volatile LONG* calls;
    LONG base;
};
ChannelCounter ChannelCounters[8];
int ChannelCounterCount = 0;

void CountChannelCalls(HMODULE module) {
    auto* calls = reinterpret_cast<volatile LONG*>(GetProcAddress(module, "ChannelCalls"));
    if (calls == nullptr || ChannelCounterCount == 8) return;
    ChannelCounters[ChannelCounterCount++] = {calls, *calls};
}

}  // namespace

bool CountRemoteCalls(HMODULE module) {
    if (module == nullptr) return false;
    CountChannelCalls(module);
    unsigned char* base = reinterpret_cast<unsigned char*>(module);
    IMAGE_DOS_HEADER* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    IMAGE_NT_HEADERS* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return false;
    if (SharedCounter == nullptr) {
        SharedCounter = static_cast<volatile long long*>(
            VirtualAlloc(nullptr, sizeof(long long), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (SharedCounter == nullptr) return false;
    }
    bool found = false;
    for (IMAGE_IMPORT_DESCRIPTOR* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        if (_stricmp(reinterpret_cast<const char*>(base + import->Name), "rpcrt4.dll") != 0) continue;
        IMAGE_THUNK_DATA* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (import->OriginalFirstThunk != 0 ? import->OriginalFirstThunk : import->FirstThunk));
        IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (!IsStubEntry(reinterpret_cast<const char*>(byName->Name))) continue;
            Trampoline* t = static_cast<Trampoline*>(
                VirtualAlloc(nullptr, sizeof(Trampoline), MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
            if (t == nullptr) return false;
            t->counter = SharedCounter;
            BuildTrampoline(t, reinterpret_cast<void*>(slots->u1.Function));
            DWORD previous = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &previous)) {
                return false;
            }
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(t->code);
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), previous, &previous);
            found = true;
        }
    }
    FlushInstructionCache(GetCurrentProcess(), nullptr, 0);
    return found;
}

long long RemoteCallCount() {
    long long count = SharedCounter != nullptr ? *SharedCounter : 0;
    for (int i = 0; i < ChannelCounterCount; ++i) count += *ChannelCounters[i].calls - ChannelCounters[i].base;
    return count;
}
