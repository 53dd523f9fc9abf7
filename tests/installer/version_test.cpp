// The shipped files carry the project's one version: the DLL, the server
// and the installer each have a version resource whose fixed version and
// whose "FileVersion" and "ProductVersion" texts are the version that the
// build was configured with (LUMETRA_VERSION, "major.minor.patch").
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_folder.h"

namespace {

// Compares the version resources of three built files with the version held in an environment
// variable. The test reads that version, splits it into numbers for the fixed block, then loads
// one file's resource at a time into a buffer and looks up the named texts in it. A variable that
// is unset, or whose value has 64 characters or more, gives an empty string here, which the test
// rejects before it opens a file.
std::wstring ExpectedVersion() {
    wchar_t value[64] = L"";
    DWORD length = GetEnvironmentVariableW(L"LUMETRA_VERSION", value, 64);
    return std::wstring(value, length < 64 ? length : 0);
}

// VerQueryValueW hands back pointers into the resource buffer, so the text is copied into the
// returned string. A failed lookup comes back as a bracketed text, which matches no expected value
// and shows in the failure output.
std::wstring VersionText(const std::vector<unsigned char>& resource, const wchar_t* name) {
    // The texts of the first translation the file declares.
    struct Translation {
        WORD language;
        WORD codePage;
    }* translations = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(resource.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                        &size) ||
        size < sizeof(Translation)) {
        return L"(no translation)";
    }
    wchar_t path[128];
    // The block is named by language and code page, four hex digits each: 0x0409 and 0x04b0 give
    // \StringFileInfo\040904b0\FileVersion.
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language, translations[0].codePage, name);
    wchar_t* text = nullptr;
    if (!VerQueryValueW(resource.data(), path, reinterpret_cast<void**>(&text), &size) || text == nullptr) {
        return L"(none)";
    }
    return text;
}

TEST(Version, TheDllTheServerAndTheInstallerCarryTheProjectVersion) {
    std::wstring version = ExpectedVersion();
    ASSERT_FALSE(version.empty());
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(3, swscanf(version.c_str(), L"%u.%u.%u", &major, &minor, &patch));
    for (const wchar_t* variable : {L"LUMETRA_DRIVER_DLL", L"LUMETRA_SERVER", L"LUMETRA_INSTALLER"}) {
        std::wstring file = BuildFile(variable);
        SCOPED_TRACE(testing::Message() << std::string(file.begin(), file.end()));
        DWORD handle = 0;
        DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
        ASSERT_NE(0u, size) << "no version resource (error " << GetLastError() << ")";
        std::vector<unsigned char> resource(size);
        ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, resource.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT fixedSize = 0;
        ASSERT_TRUE(VerQueryValueW(resource.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
        // The major number is the high word: version 2.5.7 must read 0x00020005 here and
        // 0x00070000 in the lower half, whose last part stays 0.
        EXPECT_EQ(MAKELONG(minor, major), fixed->dwFileVersionMS);
        EXPECT_EQ(MAKELONG(0, patch), fixed->dwFileVersionLS);
        EXPECT_EQ(MAKELONG(minor, major), fixed->dwProductVersionMS);
        EXPECT_EQ(MAKELONG(0, patch), fixed->dwProductVersionLS);
        EXPECT_EQ(version, VersionText(resource, L"FileVersion"));
        EXPECT_EQ(version, VersionText(resource, L"ProductVersion"));
        EXPECT_EQ(L"Lumetra ODBC", VersionText(resource, L"ProductName"));
    }
}

}  // namespace
