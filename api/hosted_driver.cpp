/*
 * Picks one of two driver names from the name asked for or the file's extension, and hands back
 * the constants themselves, so their addresses identify the choice.
 */
#include "hosted_driver.h"

#include <wchar.h>

const wchar_t JetDriverName[] = L"Microsoft Access Driver (*.mdb)";
const wchar_t EngineDriverName[] = L"Microsoft Access Driver (*.mdb, *.accdb)";
const wchar_t EngineDriverSource[] = L"the Microsoft Access Database Engine redistributable, 32-bit";

namespace {

bool EndsWith(const wchar_t* text, const wchar_t* suffix) {
    size_t length = wcslen(text);
    size_t suffixLength = wcslen(suffix);
    // The length test comes first: "a.mdb" (5) against ".accdb" (6) would otherwise start the
    // comparison before the text.
    return length >= suffixLength && _wcsicmp(text + length - suffixLength, suffix) == 0;
}

// A file only the engine's driver opens.
bool NeedsEngine(const wchar_t* databasePath) {
    return EndsWith(databasePath, L".accdb") || EndsWith(databasePath, L".accde");
}

}  // namespace

const wchar_t* ChooseHostedDriver(const wchar_t* requested, const wchar_t* databasePath) {
    if (requested[0] != L'\0') {
        // The path is not consulted here: Jet's name asked for with an .accdb file still returns
        // Jet's.
        if (_wcsicmp(requested, JetDriverName) == 0) return JetDriverName;
        if (_wcsicmp(requested, EngineDriverName) == 0) return EngineDriverName;
        return nullptr;
    }
    return NeedsEngine(databasePath) ? EngineDriverName : JetDriverName;
}

const wchar_t* OtherHostedDriver(const wchar_t* chosen, const wchar_t* databasePath) {
    // Compares addresses, not text, so chosen must be a pointer from ChooseHostedDriver; an equal
    // copy of Jet's name would be taken for the engine's.
    if (chosen == JetDriverName) return EngineDriverName;
    return NeedsEngine(databasePath) ? nullptr : JetDriverName;
}
